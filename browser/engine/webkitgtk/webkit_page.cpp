#include "webkit_page.h"

#include "browser_platform.h"
#include "playback_watch.h"
#include "site_rules.h"
#include "webkit_engine.h"

#include <QApplication>
#include <QHash>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QPalette>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <memory>

namespace kestrava {

namespace {

using namespace site_rules;

// What the context menu may offer, by the names the host reports.
constexpr std::array<std::pair<WebKitContextMenuAction, const char*>, 10> kOffered = {{
    {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, "back"},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, "forward"},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, "reload"},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "cut"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "copy"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "paste"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "paste"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "cut"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "select-all"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, "copy-link"},
}};

const char* offeredName(WebKitContextMenuItem* item)
{
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    for (const auto& [offered, name] : kOffered)
        if (offered == action)
            return name;
    return nullptr;
}

QVariant toVariant(JSCValue* value)
{
    if (!value || jsc_value_is_undefined(value))
        return {};
    if (jsc_value_is_null(value))
        return QVariant::fromValue(nullptr);
    char* json = jsc_value_to_json(value, 0);
    if (!json)
        return {};
    // Wrapped, so that a bare number or string parses too.
    const QByteArray wrapped = QByteArray("[") + json + "]";
    g_free(json);
    const QVariantList list = QJsonDocument::fromJson(wrapped).toVariant().toList();
    return list.isEmpty() ? QVariant() : list.first();
}

bool isFormPost(WebKitNavigationAction* action)
{
    const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
    return type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED || type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
}

// What the view says when a page would send a form off the site.
const QString kFormRefused = QStringLiteral("此网页想把表单发送到其他网站（%1），已被阻止。");

#define kPlaybackChannelLiteral "playback"
constexpr const char* kPlaybackChannel = kPlaybackChannelLiteral;
constexpr const char* kWorld = "kestrava";

const QUrl& blankPage()
{
    static const QUrl blank(QStringLiteral("about:blank"));
    return blank;
}

// The web process each page has found to be its own: a page never takes
// another page's.
QHash<qint64, const WebKitPage*>& claimedProcesses()
{
    static QHash<qint64, const WebKitPage*> claimed;
    return claimed;
}

Cause causeOf(WebKitNavigationAction* action)
{
    if (webkit_navigation_action_is_redirect(action))
        return Cause::Redirect;
    switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return Cause::Link;
    default:
        return Cause::Script;
    }
}

QUrl requestedUrl(WebKitNavigationAction* action)
{
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    return request ? QUrl(QString::fromUtf8(webkit_uri_request_get_uri(request))) : QUrl();
}

} // namespace

WebKitPage::WebKitPage(QWidget* parent) : QWidget(parent)
{
    // A native window of its own, for the plug's X window to sit in, and
    // nothing more: Qt would otherwise make every ancestor native, and with
    // them every control of the window beside them.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    setFocusPolicy(Qt::StrongFocus);
    m_made = webkit::processClockNow();

    // Whether a video plays in the page, told by a script of the program's
    // own in a world of its own, which the page's scripts cannot reach.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_in_world(content, kPlaybackChannel, kWorld);
    g_signal_connect(content, "script-message-received::" kPlaybackChannelLiteral,
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
                         auto* page = static_cast<WebKitPage*>(self);
                         const bool playing = jsc_value_to_boolean(webkit_javascript_result_get_js_value(result));
                         if (playing != page->m_playing) {
                             page->m_playing = playing;
                             if (playing)
                                 page->findPicture();
                             if (page->onPlaying)
                                 page->onPlaying(playing);
                         }
                     }),
                     this);
    const QByteArray watchSource =
        playbackWatchScript(QStringLiteral("window.webkit.messageHandlers.playback.postMessage(playing)")).toUtf8();
    WebKitUserScript* watch = webkit_user_script_new_for_world(
        watchSource.constData(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(content, watch);
    webkit_user_script_unref(watch);
    m_content = content;

    // The channel pages start their player themselves, with its sound.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    m_settings = webkit::newSettings();
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit::context(), "settings",
                                          m_settings, "website-policies", policies, "user-content-manager",
                                          content, nullptr));
    g_object_unref(policies);
    webkit_web_view_set_zoom_level(m_view, webkit::pageZoom());
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(decidePolicy), this);
    g_signal_connect(m_view, "script-dialog", G_CALLBACK(scriptDialog), this);
    g_signal_connect(m_view, "context-menu", G_CALLBACK(contextMenu), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(loadChanged), this);
    // A move within the document (a fragment, the history API) changes the
    // address with no load.
    g_signal_connect(m_view, "notify::uri", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer self) {
                         const char* uri = webkit_web_view_get_uri(view);
                         if (uri && !webkit_web_view_is_loading(view))
                             static_cast<WebKitPage*>(self)->m_shownUrl = QUrl(QString::fromUtf8(uri));
                     }),
                     this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(processTerminated), this);
    g_signal_connect(m_view, "enter-fullscreen", G_CALLBACK(fullScreenEntered), this);
    g_signal_connect(m_view, "leave-fullscreen", G_CALLBACK(fullScreenLeft), this);
    // Nothing of the user's machine or person is handed to a page.
    g_signal_connect(m_view, "permission-request",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer) -> gboolean {
                         webkit_permission_request_deny(request);
                         return TRUE;
                     }),
                     nullptr);
    // A page never opens a file chooser: GTK's would be a modal window
    // that holds up the program until it is closed, and nothing on the
    // channel site takes a file. The page is told no file was chosen, and
    // the view says so.
    g_signal_connect(m_view, "run-file-chooser",
                     G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* request, gpointer self) -> gboolean {
                         webkit_file_chooser_request_cancel(request);
                         auto* page = static_cast<WebKitPage*>(self);
                         page->raiseDialog(ScriptDialog::Kind::Alert, site_rules::kNoFileChoosers);
                         return TRUE;
                     }),
                     this);
    // A page never prints: GTK's print window would hold up the program
    // until it was answered, and would come again at each call. The
    // engine's own handler (the window) never runs, and the view says so.
    g_signal_connect(m_view, "print",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer self) -> gboolean {
                         static_cast<WebKitPage*>(self)->raiseDialog(ScriptDialog::Kind::Alert,
                                                                     site_rules::kNoPrinting);
                         return TRUE;
                     }),
                     this);
    // No view offers the page a new window: a window the page opens (a link
    // with a target, decided on in decidePolicy, or window.open, here) loads
    // in this view when the user asked for it and it is on the site, is
    // handed out off the site, and is not opened at all otherwise.
    g_signal_connect(m_view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer self) -> GtkWidget* {
                         static_cast<WebKitPage*>(self)->openWindowHere(action);
                         return nullptr;
                     }),
                     this);
    // The engine's own pages for a failed load are shown as they are; a
    // certificate the engine does not trust is never waved through.
    g_signal_connect(m_view, "load-failed-with-tls-errors",
                     G_CALLBACK(+[](WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer)
                                    -> gboolean { return FALSE; }),
                     nullptr);

    // The plug's X window goes into this widget before GTK maps it, so that
    // the window manager never sees it as a window of its own.
    unsigned long xWindow = 0;
    m_plug = webkit::makePlug(GTK_WIDGET(m_view), &xWindow);
    // The page holds the plug and the view until it goes, and lets go of
    // them should GTK destroy them first (the plug's X window destroyed
    // under it).
    g_object_ref(m_plug);
    g_object_ref(m_view);
    g_signal_connect(m_plug, "destroy", G_CALLBACK(gtkObjectDestroyed), &m_gtkHold);
    g_signal_connect(m_view, "destroy", G_CALLBACK(gtkObjectDestroyed), &m_gtkHold);
    m_plugWindow = QWindow::fromWinId(WId(xWindow));
    m_container = QWidget::createWindowContainer(m_plugWindow, this);
    m_container->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_container);
    m_container->setGeometry(rect());
    m_container->winId();
    // Qt has taken the plug's X window in on a connection of its own: the
    // X server must have done so before GTK maps it, or the window manager
    // would take it for a new window of the program's.
    platform::syncWithDisplay();
    sizePlug();
    gtk_widget_show_all(m_plug);
    // GTK's plug is told it is embedded, and in what, as an embedder tells
    // it; from then on it hears of the window's activation and of the
    // keyboard (tellPlugOfFocus), and asks for the keyboard itself
    // (nativeEventFilter).
    webkit::tellPlug(m_plug, webkit::XEmbedMessage::EmbeddedNotify);
    m_container->installEventFilter(this);
    qApp->installNativeEventFilter(this);
    tellPlugOfFocus();

    // A click in the page is a click in GTK's window, which no one makes
    // the keyboard's: the page takes it here, and its window is activated.
    g_signal_connect(m_view, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         auto* page = static_cast<WebKitPage*>(self);
                         QTimer::singleShot(0, page, [page] { page->takeKeyboard(); });
                         page->findPicture();
                         return FALSE;
                     }),
                     this);

    m_notice = new BrowserNotice(this);
    m_watchedWindow = window();
    m_watchedWindow->installEventFilter(this);
    m_notice->setAttribute(Qt::WA_DontCreateNativeAncestors);
    m_notice->setAttribute(Qt::WA_NativeWindow);
    // The native windows inside the program's window are parts of it, not
    // windows of their own: they do not carry the program's name, which
    // Qt would give a window without a title.
    for (QWidget* part : {static_cast<QWidget*>(this), m_container, static_cast<QWidget*>(m_notice)})
        if (QWindow* handle = part->windowHandle())
            handle->setTitle(QStringLiteral("page view"));
}

WebKitPage::~WebKitPage()
{
    qApp->removeNativeEventFilter(this);
    end();
    m_container->hide();
    m_destroying = true;
    // Destroying the plug destroys the view in it: each lets go of the
    // page's reference as it goes (gtkObjectDestroyed).
    if (m_plug)
        webkit::destroyPlug(m_plug);
    g_object_unref(m_content);
    g_object_unref(m_settings);
    // The sandbox's folders of the ended processes are tidied once they
    // are gone, a moment later.
    static bool tidyDue = false;
    if (!std::exchange(tidyDue, true))
        QTimer::singleShot(1000, qApp, [] {
            tidyDue = false;
            webkit::tidySandboxFolders(false);
        });
}

void WebKitPage::gtkObjectDestroyed(GtkWidget* object, gpointer hold)
{
    WebKitPage* page = static_cast<GtkHold*>(hold)->page;
    if (object == page->m_plug)
        page->m_plug = nullptr;
    else if (object == GTK_WIDGET(page->m_view))
        page->m_view = nullptr;
    else
        return;
    g_signal_handlers_disconnect_by_data(object, hold);
    g_object_unref(object);
    if (!page->m_destroying)
        page->gtkGone();
}

// GTK destroyed the page's plug or view on its own (its X window was
// destroyed by someone else): the page has nothing left to show. It ends,
// and says so as a page whose process ended does, so that its host loads
// the address again in a new page.
void WebKitPage::gtkGone()
{
    if (m_ended)
        return;
    m_ended = true;
    answerPendingScripts();
    if (m_view) {
        g_signal_handlers_disconnect_by_data(m_view, this);
        webkit_web_view_terminate_web_process(m_view);
    }
    g_signal_handlers_disconnect_by_data(m_content, this);
    m_notice->clear();
    QTimer::singleShot(0, this, [this] {
        if (m_playing && onPlaying)
            onPlaying(false);
        m_playing = false;
        if (auto ended = std::exchange(onProcessEnded, nullptr))
            ended(Ended::Crashed);
        onPlaying = nullptr;
        onLoadStarted = onLoadCommitted = onLoadFinished = nullptr;
        onFullScreen = nullptr;
        beforeDialog = nullptr;
        onContextMenu = nullptr;
    });
}

void WebKitPage::end()
{
    if (m_ended || !m_view)
        return;
    m_ended = true;
    if (m_processId > 0 && claimedProcesses().value(m_processId) == this)
        claimedProcesses().remove(m_processId);
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_signal_handlers_disconnect_by_data(m_content, this);
    if (m_playing && onPlaying)
        onPlaying(false);
    m_playing = false;
    onPlaying = nullptr;
    onLoadStarted = onLoadCommitted = onLoadFinished = nullptr;
    onFullScreen = nullptr;
    onProcessEnded = nullptr;
    beforeDialog = nullptr;
    onContextMenu = nullptr;
    m_notice->clear();
    answerPendingScripts();
    webkit_web_view_set_is_muted(m_view, TRUE);
    webkit_web_view_terminate_web_process(m_view);
}

bool WebKitPage::startBlank()
{
    loadBlank();
    return false;
}

void WebKitPage::setUnseen(bool unseen)
{
    setQuiet(unseen);
    setMuted(unseen);
}

bool WebKitPage::ping(std::function<void()> answered)
{
    runScript(QStringLiteral("0"), [answered = std::move(answered)](const QVariant&) { answered(); });
    return true;
}

void WebKitPage::sayOverMemoryLimit()
{
    m_notice->add({ScriptDialog::Kind::Alert, QStringLiteral("Kestrava"),
                   QStringLiteral("此网页占用的内存超过了 %1 MB，已被关闭。双击频道可重新打开。")
                       .arg(webkit::memoryLimitMiB())});
}

// Every page has a web process of its own, which goes with it.
void WebKitPage::end(bool)
{
    end();
}

void WebKitPage::showGone()
{
    m_container->hide();
    setAutoFillBackground(true);
    QPalette blank = palette();
    blank.setColor(QPalette::Window, Qt::white);
    setPalette(blank);
    update();
}

void WebKitPage::loadSiteAddress(const QUrl& address)
{
    if (m_ended)
        return;
    m_site = address;
    m_programAddress = address;
    m_programDocument = address;
    m_programLoadPending = url().isEmpty() || url() == blankPage();
    webkit_web_view_load_uri(m_view, address.toEncoded().constData());
}

void WebKitPage::loadBlank()
{
    if (m_ended)
        return;
    m_programAddress = blankPage();
    m_programDocument = blankPage();
    // Nothing plays in a blank document.
    m_playing = false;
    webkit_web_view_load_uri(m_view, "about:blank");
}

void WebKitPage::whenDrawn(std::function<void()> done)
{
    if (m_ended)
        return;
    // The engine notes the first frame it draws with some of the
    // document's content in it (text, an image) as the document's first
    // contentful paint: the answer comes once that frame has gone to the
    // screen.
    static const char kDrawn[] =
        "await new Promise(drawn => {"
        "  if (performance.getEntriesByName('first-contentful-paint').length) return drawn();"
        "  new PerformanceObserver((list, observer) => { observer.disconnect(); drawn(); })"
        "    .observe({type: 'paint', buffered: true});"
        "});"
        "return true;";
    runOwnAsync(kDrawn, false, std::move(done));
}

void WebKitPage::warmUpMedia(std::function<void()> done)
{
    if (m_ended)
        return;
    // The player is there once the media source has opened; a second at
    // most, should it not.
    static const char kMedia[] =
        "const video = document.createElement('video');"
        "video.muted = true;"
        "const source = new MediaSource();"
        "await new Promise(started => {"
        "  source.addEventListener('sourceopen', started, {once: true});"
        "  setTimeout(started, 1000);"
        "  video.src = URL.createObjectURL(source);"
        "});"
        "return true;";
    runOwnAsync(kMedia, true, std::move(done));
}

void WebKitPage::runOwnAsync(const char* body, bool evenOnError, std::function<void()> done)
{
    struct Pending {
        QPointer<WebKitPage> page;
        bool evenOnError;
        std::function<void()> done;
    };
    auto* pending = new Pending{this, evenOnError, std::move(done)};
    webkit_web_view_call_async_javascript_function(
        m_view, body, -1, nullptr, kWorld, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (value)
                g_object_unref(value);
            const bool failed = error != nullptr;
            if (error)
                g_error_free(error);
            if (failed && !pending->evenOnError)
                return;
            // Called from the event loop: the answer may come while the
            // engine is in the middle of something of the page's.
            if (pending->page && !pending->page->m_ended)
                QTimer::singleShot(0, pending->page.data(), [page = pending->page, done = std::move(pending->done)] {
                    if (page && !page->m_ended)
                        done();
                });
        },
        pending);
}

// The address of the document the page shows: the engine's own address
// of the page changes as soon as a load is asked for.
QUrl WebKitPage::url() const
{
    return m_shownUrl;
}

QString WebKitPage::title() const
{
    const char* title = m_view ? webkit_web_view_get_title(m_view) : nullptr;
    return title ? QString::fromUtf8(title) : QString();
}

// Each script's caller hears exactly once: the engine's answer, or "no
// answer" once the page ends or goes before the engine has answered (the
// engine answers a page it has let go of late or never). Either comes on a
// later turn of the event loop.
struct WebKitPage::PendingScript {
    std::function<void(const QVariant&)> done;
    void answer(const QVariant& value)
    {
        if (auto call = std::exchange(done, nullptr))
            QTimer::singleShot(0, qApp, [call = std::move(call), value] { call(value); });
    }
};

void WebKitPage::runScript(const QString& script, std::function<void(const QVariant&)> done)
{
    runScriptIn(script, std::move(done), nullptr);
}

void WebKitPage::runScriptIn(const QString& script, std::function<void(const QVariant&)> done, const char* world)
{
    auto pending = std::make_shared<PendingScript>(PendingScript{std::move(done)});
    if (m_ended) {
        pending->answer({});
        return;
    }
    std::erase_if(m_pendingScripts, [](const auto& script) { return !script->done; });
    m_pendingScripts.push_back(pending);
    const QByteArray source = script.toUtf8();
    webkit_web_view_evaluate_javascript(
        m_view, source.constData(), source.size(), world, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::weak_ptr<PendingScript>> pending(static_cast<std::weak_ptr<PendingScript>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
            const QVariant answer = error ? QVariant() : toVariant(value);
            if (error)
                g_error_free(error);
            if (value)
                g_object_unref(value);
            if (const auto script = pending->lock())
                script->answer(answer);
        },
        new std::weak_ptr<PendingScript>(pending));
}

void WebKitPage::answerPendingScripts()
{
    for (const auto& pending : std::exchange(m_pendingScripts, {}))
        pending->answer({});
}

// Each page starts its process as it first loads, which it does as soon as
// it is made: the page's process is the oldest one started since the page
// was made that no other page has found to be its own (a page made later,
// such as the one made ready for the next address, has a younger one).
// Looked for only when asked (tests, the benchmark): it reads all of /proc.
qint64 WebKitPage::processId()
{
    if (m_ended || m_processGone)
        return 0;
    const QList<webkit::Process> now = webkit::webProcesses();
    if (m_processId > 0) {
        if (std::any_of(now.cbegin(), now.cend(), [this](const webkit::Process& p) { return p.pid == m_processId; }))
            return m_processId;
        if (claimedProcesses().value(m_processId) == this)
            claimedProcesses().remove(m_processId);
        m_processId = 0;
        m_processGone = true;
        return 0;
    }
    for (const auto& [pid, started] : now) {
        if (started < m_made)
            continue;
        const WebKitPage* owner = claimedProcesses().value(pid);
        if (owner && owner != this)
            continue;
        m_processId = pid;
        claimedProcesses().insert(pid, this);
        break;
    }
    return m_processId;
}

void WebKitPage::setMuted(bool muted)
{
    if (!m_ended)
        webkit_web_view_set_is_muted(m_view, muted);
}

void WebKitPage::composite()
{
    if (!m_ended)
        webkit_settings_set_hardware_acceleration_policy(m_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
}

void WebKitPage::leaveFullScreen()
{
    if (!m_ended)
        runScript(QStringLiteral("document.fullscreenElement ? (document.exitFullscreen(), true) : false"),
                  [](const QVariant&) {});
}

void WebKitPage::whenOutOfFullScreen(std::function<void()> done)
{
    if (m_ended)
        return;
    static const char kOut[] =
        "if (document.fullscreenElement)"
        "  await new Promise(out => document.addEventListener('fullscreenchange', function changed() {"
        "    if (document.fullscreenElement) return;"
        "    document.removeEventListener('fullscreenchange', changed);"
        "    out();"
        "  }));"
        "for (let frame = 0; frame < 6; ++frame)"
        "  await new Promise(drawn => requestAnimationFrame(drawn));"
        "return true;";
    runOwnAsync(kOut, false, std::move(done));
}

// CSS pixels are the widget's: the page's zoom makes up what GTK's scale
// leaves of Qt's.
void WebKitPage::findPicture()
{
    if (m_ended || m_fullScreen)
        return;
    static const QString kLargest = QStringLiteral(
        "(() => {"
        "  let best = null, area = 0;"
        "  for (const video of document.querySelectorAll('video')) {"
        "    const box = video.getBoundingClientRect();"
        "    if (box.width * box.height > area) { area = box.width * box.height; best = box; }"
        "  }"
        "  return best ? [best.x, best.y, best.width, best.height] : [];"
        "})()");
    // The answer may come once the page has gone.
    runScriptIn(kLargest, [page = QPointer<WebKitPage>(this)](const QVariant& box) {
        if (!page || page->m_fullScreen)
            return;
        const QVariantList sides = box.toList();
        page->m_picture = sides.size() != 4 ? QRect()
                                            : QRectF(sides[0].toDouble(), sides[1].toDouble(), sides[2].toDouble(),
                                                     sides[3].toDouble())
                                                  .toAlignedRect()
                                                  .intersected(page->rect());
    }, kWorld);
}

// GTK draws the view into an image of our own, clear to begin with: the
// corners and the middle stay clear where the engine has no frame of the
// view's present size.
bool WebKitPage::drawsWholeView() const
{
    if (m_ended || !m_view || !gtk_widget_get_mapped(GTK_WIDGET(m_view)))
        return false;
    GtkAllocation allocation;
    gtk_widget_get_allocation(GTK_WIDGET(m_view), &allocation);
    const QSize device = (QSizeF(size()) * devicePixelRatioF()).toSize();
    const int scale = webkit::deviceScale();
    if (std::abs(allocation.width * scale - device.width()) > scale ||
        std::abs(allocation.height * scale - device.height()) > scale || allocation.width < 8 || allocation.height < 8)
        return false;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, allocation.width, allocation.height);
    cairo_t* painter = cairo_create(image);
    gtk_widget_draw(GTK_WIDGET(m_view), painter);
    cairo_destroy(painter);
    cairo_surface_flush(image);
    const unsigned char* pixels = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    const int right = allocation.width - 3;
    const int bottom = allocation.height - 3;
    bool whole = cairo_surface_status(image) == CAIRO_STATUS_SUCCESS;
    for (auto [x, y] : {std::pair{2, 2}, {right, 2}, {2, bottom}, {right, bottom}, {right / 2, bottom / 2}}) {
        if (!whole)
            break;
        const auto pixel = *reinterpret_cast<const quint32*>(pixels + y * stride + x * 4);
        whole = (pixel >> 24) != 0;
    }
    cairo_surface_destroy(image);
    return whole;
}

void WebKitPage::takeKeyboard()
{
    if (m_ended || !isVisible() || !isEnabled())
        return;
    QWidget* top = window();
    if (top->isActiveWindow() && m_container->hasFocus())
        return;
    // Qt hands the X focus on to the plug as the page's container takes the
    // focus in an active window, and as the window becomes active again.
    m_container->setFocus(Qt::MouseFocusReason);
    if (!top->isActiveWindow())
        top->activateWindow();
    // The X focus moves on its own time; GTK is told once it has.
    QTimer::singleShot(100, this, [this] { tellPlugOfFocus(); });
}

// Qt passes no keys to a window it holds for someone else: whenever the
// window becomes the active one again while the page has the focus, the X
// focus goes on to the plug.
void WebKitPage::handKeyboardToPlug()
{
    if (!m_ended && m_plugWindow && m_container->hasFocus() && window()->isActiveWindow())
        m_plugWindow->requestActivate();
}

bool WebKitPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window() && event->type() == QEvent::WindowActivate)
        QTimer::singleShot(0, this, [this] { handKeyboardToPlug(); });
    switch (event->type()) {
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (watched == window() || watched == m_container)
            tellPlugOfFocus();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// As GTK's own socket does: the plug's window is active with the program's
// window, and the page has the keyboard while its container has the focus
// in the active window.
void WebKitPage::tellPlugOfFocus()
{
    if (m_ended || !m_plug)
        return;
    // Some window managers hand the X focus over without the toolkit taking
    // its window for the active one: where the keys go, the page is told it
    // has them.
    const bool keys = webkit::plugHasInputFocus(m_plug);
    const bool active = window()->isActiveWindow() || keys;
    const bool focused = (active && m_container->hasFocus()) || keys;
    if (active != m_plugActive) {
        m_plugActive = active;
        webkit::tellPlug(m_plug, active ? webkit::XEmbedMessage::WindowActivate
                                        : webkit::XEmbedMessage::WindowDeactivate);
    }
    if (focused != m_plugFocused) {
        m_plugFocused = focused;
        webkit::tellPlug(m_plug, focused ? webkit::XEmbedMessage::KeyboardIn : webkit::XEmbedMessage::KeyboardOut);
    }
}

// What the plug asks of the window it lies in: the keyboard (a field of the
// page focused by a click or a script), or the next or previous control
// once Tab leaves the page's last field or Shift+Tab its first.
bool WebKitPage::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (m_ended || type != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
    if (client->format != 32 || WId(client->window) != m_container->internalWinId())
        return false;
    const webkit::XEmbedRequest request = webkit::plugRequest(client->type, long(client->data.data32[1]));
    switch (request) {
    case webkit::XEmbedRequest::Focus:
        QTimer::singleShot(0, this, [this] { takeKeyboard(); });
        return true;
    case webkit::XEmbedRequest::FocusNext:
    case webkit::XEmbedRequest::FocusPrevious:
        QTimer::singleShot(0, this, [this, next = request == webkit::XEmbedRequest::FocusNext] {
            if (m_ended || !m_container->hasFocus())
                return;
            QKeyEvent tab(QEvent::KeyPress, next ? Qt::Key_Tab : Qt::Key_Backtab,
                          next ? Qt::NoModifier : Qt::ShiftModifier);
            QCoreApplication::sendEvent(m_container, &tab);
        });
        return true;
    case webkit::XEmbedRequest::Nothing:
        break;
    }
    return false;
}

void WebKitPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
}

void WebKitPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_container->setGeometry(rect());
    sizePlug();
}

// GTK is told the plug's size in its own pixels: the device pixels Qt gives
// the widget, over GTK's scale.
void WebKitPage::sizePlug()
{
    if (!m_plug)
        return;
    const qreal ratio = devicePixelRatioF();
    const int scale = webkit::deviceScale();
    const int plugWidth = std::max(1, int(std::lround(width() * ratio / scale)));
    const int plugHeight = std::max(1, int(std::lround(height() * ratio / scale)));
    // GTK asks the X server for it later, from its own loop.
    gtk_window_resize(GTK_WINDOW(m_plug), plugWidth, plugHeight);
}

// ------------------------------------------------------------ the engine's questions

gboolean WebKitPage::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self)
{
    auto* page = static_cast<WebKitPage*>(self);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        return page->decideNavigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        return page->decideNewWindow(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        return page->decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    }
    return FALSE;
}

// The program's own addresses are loaded as asked; anything else the page
// may show only if it is on the site, and the site's redirects are
// followed. The engine asks the same question for the frames within the
// page without saying which frame it is about, so an off-site address a
// script (or a meta refresh) sends a frame to is let through here and
// judged by the answer it brings (decideResponse): only the page's own
// document is held to the site, and the request has left by then. Only
// while the program's address loads into a blank page, which has no frames,
// is every question the page's own: the site's redirect off the site is
// refused then, before it leaves. A link the user clicks off the site is
// handed out at once.
bool WebKitPage::decideNavigation(WebKitNavigationPolicyDecision* decision)
{
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    const QUrl target = requestedUrl(action);
    Cause cause = causeOf(action);
    if (!m_programAddress.isEmpty() && target == m_programAddress) {
        m_programAddress.clear();
        cause = Cause::Program;
    }
    // The site sends the program's address off the site: refused before
    // the request leaves (the page's blank document has no frames that
    // could be asking), and the view says why.
    if (cause == Cause::Redirect && m_programLoadPending && isWeb(target) && !sameOrigin(target, m_site)) {
        raiseDialog(ScriptDialog::Kind::Alert, kRedirectedOffSite.arg(target.host()));
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return TRUE;
    }
    // What a page's form holds goes to the site and nowhere else.
    if (cause != Cause::Program && isFormPost(action) && !sameOrigin(target, m_site)) {
        raiseDialog(ScriptDialog::Kind::Alert, kFormRefused.arg(target.host()));
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return TRUE;
    }
    const Verdict verdict = judge(m_site, target, cause, webkit_navigation_action_is_user_gesture(action));
    if (verdict == Verdict::Load)
        return FALSE;
    if (verdict == Verdict::HandOut) {
        handOut(target, url(), [this](const ScriptDialog& ask) { return m_notice->add(ask); });
    } else if (isWeb(target) && cause != Cause::Redirect) {
        return FALSE;
    }
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
}

bool WebKitPage::decideResponse(WebKitResponsePolicyDecision* decision)
{
    // What the engine cannot show would be a download: refused.
    bool refuse = !webkit_response_policy_decision_is_mime_type_supported(decision);
    // The page's own document comes from the site (after the site's own
    // redirects) or is the program's own address.
    if (webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
        WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
        const QUrl address(QString::fromUtf8(request ? webkit_uri_request_get_uri(request) : ""));
        if (!sameOrigin(address, m_site) && address != m_programDocument)
            refuse = true;
    }
    if (!refuse)
        return FALSE;
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
}

// A window the user asked for loads here when it is on the site, or is
// handed out; one a script opens by itself is not opened at all.
bool WebKitPage::decideNewWindow(WebKitNavigationPolicyDecision* decision)
{
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    openWindowHere(action);
    return TRUE;
}

void WebKitPage::openWindowHere(WebKitNavigationAction* action)
{
    const QUrl target = requestedUrl(action);
    // A form sent off the site into a new window is refused as in the page
    // itself: it is never handed to the desktop's browser.
    if (isFormPost(action) && !sameOrigin(target, m_site)) {
        raiseDialog(ScriptDialog::Kind::Alert, kFormRefused.arg(target.host()));
        return;
    }
    const Verdict verdict = judgeNewWindow(m_site, target, webkit_navigation_action_is_user_gesture(action));
    if (verdict == Verdict::HandOut)
        handOut(target, url(), [this](const ScriptDialog& ask) { return m_notice->add(ask); });
    else if (verdict == Verdict::Load)
        // Loaded from the event loop: the engine is still deciding about the
        // window it was asked for.
        QTimer::singleShot(0, this, [this, target] {
            if (!m_ended)
                webkit_web_view_load_uri(m_view, target.toEncoded().constData());
        });
}

void WebKitPage::raiseDialog(ScriptDialog::Kind kind, const QString& message)
{
    if (m_dialogsSuppressed || m_quiet)
        return;
    if (beforeDialog)
        beforeDialog();
    if (!m_notice->add({kind, dialogSite(url()), message})) {
        m_notice->markSuppressed();
        m_dialogsSuppressed = true;
    }
}

// The page's question waits for the user, and nothing else does: the engine
// lets the answer come later. It is answered cancel should the page go, the
// program switch channels or end first, or the page ask faster than the
// user reads.
void WebKitPage::askUser(WebKitScriptDialog* dialog, const QString& message)
{
    const bool prompt = webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_PROMPT;
    if (prompt)
        webkit_script_dialog_prompt_set_text(dialog, nullptr);
    else
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    if (m_dialogsSuppressed || m_quiet || m_ended)
        return;
    if (beforeDialog)
        beforeDialog();
    webkit_script_dialog_ref(dialog);
    auto answered = [dialog, prompt](bool ok, const QString& text) {
        if (prompt && ok)
            webkit_script_dialog_prompt_set_text(dialog, text.toUtf8().constData());
        else if (!prompt)
            webkit_script_dialog_confirm_set_confirmed(dialog, ok);
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
    };
    const ScriptDialog question{prompt ? ScriptDialog::Kind::Prompt : ScriptDialog::Kind::Confirm, dialogSite(url()),
                                message, {}, {},
                                prompt ? QString::fromUtf8(webkit_script_dialog_prompt_get_default_text(dialog))
                                       : QString(),
                                answered};
    if (!m_notice->add(question)) {
        m_notice->markSuppressed();
        m_dialogsSuppressed = true;
    }
}

gboolean WebKitPage::scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self)
{
    auto* page = static_cast<WebKitPage*>(self);
    const QString message = QString::fromUtf8(webkit_script_dialog_get_message(dialog));
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        page->raiseDialog(ScriptDialog::Kind::Alert, message);
        break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        page->askUser(dialog, message);
        break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        // The user's choice to leave a page is final.
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        break;
    }
    return TRUE;
}

// Only what keeps the user on the page: going back and forward, reloading
// and the clipboard. Nothing saves, downloads, inspects or opens a window.
gboolean WebKitPage::contextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                 gpointer self)
{
    auto* page = static_cast<WebKitPage*>(self);
    QStringList names;
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    bool lastWasSeparator = true;
    for (GList* it = items; it; it = it->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
        if (webkit_context_menu_item_is_separator(item)) {
            if (lastWasSeparator)
                webkit_context_menu_remove(menu, item);
            lastWasSeparator = true;
            continue;
        }
        const char* name = offeredName(item);
        if (!name) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        lastWasSeparator = false;
        if (!names.contains(QLatin1String(name)))
            names << QLatin1String(name);
    }
    g_list_free(items);
    if (WebKitContextMenuItem* last = webkit_context_menu_last(menu))
        if (webkit_context_menu_item_is_separator(last))
            webkit_context_menu_remove(menu, last);
    if (page->onContextMenu)
        page->onContextMenu(names);
    return webkit_context_menu_get_n_items(menu) == 0;
}

void WebKitPage::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self)
{
    auto* page = static_cast<WebKitPage*>(self);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        // A new document starts with a clean slate.
        page->m_dialogsSuppressed = false;
        page->m_notice->clear();
        if (page->onLoadStarted)
            page->onLoadStarted();
        break;
    case WEBKIT_LOAD_COMMITTED:
        // A document committed has a live process behind it, and plays
        // nothing until its own watch says so.
        page->m_processGone = false;
        page->m_programLoadPending = false;
        if (std::exchange(page->m_playing, false) && page->onPlaying)
            page->onPlaying(false);
        if (const char* uri = webkit_web_view_get_uri(page->m_view))
            page->m_shownUrl = QUrl(QString::fromUtf8(uri));
        if (page->onLoadCommitted)
            page->onLoadCommitted();
        break;
    case WEBKIT_LOAD_FINISHED:
        page->m_programLoadPending = false;
        if (page->onLoadFinished)
            page->onLoadFinished();
        break;
    case WEBKIT_LOAD_REDIRECTED:
        break;
    }
}

void WebKitPage::processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self)
{
    auto* page = static_cast<WebKitPage*>(self);
    if (page->m_processId > 0 && claimedProcesses().value(page->m_processId) == page)
        claimedProcesses().remove(page->m_processId);
    page->m_processId = 0;
    page->m_processGone = true;
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !page->onProcessEnded)
        return;
    page->onProcessEnded(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? Ended::OverMemoryLimit
                                                                             : Ended::Crashed);
}

gboolean WebKitPage::fullScreenEntered(WebKitWebView*, gpointer self)
{
    auto* page = static_cast<WebKitPage*>(self);
    // A page full screen draws its video only composited, from now on.
    page->composite();
    page->m_fullScreen = true;
    if (page->onFullScreen)
        page->onFullScreen(true);
    return TRUE;
}

gboolean WebKitPage::fullScreenLeft(WebKitWebView*, gpointer self)
{
    auto* page = static_cast<WebKitPage*>(self);
    page->m_fullScreen = false;
    if (page->onFullScreen)
        page->onFullScreen(false);
    return TRUE;
}

} // namespace kestrava
