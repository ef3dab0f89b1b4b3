/*
 * Hosts a BrowserPage on the shared profile and lays its script dialogs over it in a
 * BrowserNotice. When the notice is full, the page stops raising dialogs until its next load, and
 * that load clears the notice. Each widget the engine adds is filtered, so input marks the page's
 * user-input clock and paints reach the host. Context menus are cut down to a fixed list of
 * actions, and their names are reported to the host.
 */
#include "qt_browser_view.h"

#include <QPalette>

#include "browser_notice.h"
#include "qt_browser_page.h"
#include "qt_browser_profile.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <array>

namespace kestrava {

namespace {

// What the context menu may offer, whenever the page's standard menu has it.
constexpr std::array kOffered = {
    QWebEnginePage::Back,     QWebEnginePage::Forward, QWebEnginePage::Reload,
    QWebEnginePage::Undo,     QWebEnginePage::Redo,    QWebEnginePage::Cut,
    QWebEnginePage::Copy,     QWebEnginePage::Paste,   QWebEnginePage::PasteAndMatchStyle,
    QWebEnginePage::SelectAll, QWebEnginePage::CopyLinkToClipboard, QWebEnginePage::ExitFullScreen,
};

// The engine-neutral names of the entries, as the host reports them.
constexpr std::array<std::pair<QWebEnginePage::WebAction, const char*>, 12> kNames = {{
    {QWebEnginePage::Back, "back"},
    {QWebEnginePage::Forward, "forward"},
    {QWebEnginePage::Reload, "reload"},
    {QWebEnginePage::Undo, "undo"},
    {QWebEnginePage::Redo, "redo"},
    {QWebEnginePage::Cut, "cut"},
    {QWebEnginePage::Copy, "copy"},
    {QWebEnginePage::Paste, "paste"},
    {QWebEnginePage::PasteAndMatchStyle, "paste"},
    {QWebEnginePage::SelectAll, "select-all"},
    {QWebEnginePage::CopyLinkToClipboard, "copy-link"},
    {QWebEnginePage::ExitFullScreen, "exit-full-screen"},
}};

// Names each entry from kNames, using "other" when none matches and dropping repeats. Back, Copy,
// Paste, PasteAndMatchStyle and an unknown entry give back, copy, paste, other.
QStringList namesOf(const QWebEnginePage& page, const QMenu& menu)
{
    QStringList names;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            continue;
        QString name = QStringLiteral("other");
        for (const auto& [webAction, actionName] : kNames)
            if (page.action(webAction) == action)
                name = QLatin1String(actionName);
        if (!names.contains(name))
            names << name;
    }
    return names;
}

bool offered(const QWebEnginePage& page, const QAction* action)
{
    return std::any_of(kOffered.begin(), kOffered.end(),
                       [&](QWebEnginePage::WebAction a) { return page.action(a) == action; });
}

// Separators only between groups: none first, last or twice in a row.
void tidySeparators(QMenu& menu)
{
    // actions() returns a copy, so entries can be removed while looping over it. For example, sep,
    // Copy, sep, sep, Paste, sep loses the first and fourth in the loop and the last after it,
    // leaving Copy, sep, Paste.
    QAction* previous = nullptr;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator() && (!previous || previous->isSeparator()))
            menu.removeAction(action);
        else
            previous = action;
    }
    if (previous && previous->isSeparator())
        menu.removeAction(previous);
}

} // namespace

BrowserView::BrowserView(QWidget* parent)
    : QWebEngineView(parent), m_page(new BrowserPage(browserProfile(), this)), m_notice(new BrowserNotice(this))
{
    setPage(m_page);
    // Returning false tells the page there is no room, and the page then raises no more dialogs
    // until its next load.
    m_page->onDialog = [this](const ScriptDialog& dialog) {
        if (m_notice->add(dialog))
            return true;
        m_notice->markSuppressed();
        return false;
    };
    // A new document takes the old one's dialogs down.
    connect(m_page, &QWebEnginePage::loadStarted, m_notice, &BrowserNotice::clear);
}

void BrowserView::showGone()
{
    // Hides every direct child except the notice, the engine's surface among them, and fills the
    // view white, while the notice stays up.
    for (QWidget* part : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (part != m_notice)
            part->hide();
    setAutoFillBackground(true);
    QPalette blank = palette();
    blank.setColor(QPalette::Window, Qt::white);
    setPalette(blank);
    update();
}

QMenu* BrowserView::createContextMenu()
{
    QMenu* menu = createStandardContextMenu();
    // Separators stay in here and are tidied afterwards, since removing entries leaves them
    // stranded.
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && !offered(*m_page, action))
            menu->removeAction(action);
    tidySeparators(*menu);
    return menu;
}

// The page's surface is a child widget the engine puts in place (and may
// replace); the user's clicks and keys go there.
void BrowserView::childEvent(QChildEvent* event)
{
    QWebEngineView::childEvent(event);
    // The notice gets no filter, so clicks on it do not count as input to the page.
    if (event->added() && event->child()->isWidgetType() && event->child() != m_notice)
        event->child()->installEventFilter(this);
}

bool BrowserView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint:
        // Reported from the event loop, after the paint has been handled. The callback is checked
        // again there because the host may have cleared it meanwhile. Each paint queues one call.
        if (onSurfacePainted)
            QTimer::singleShot(0, this, [this] {
                if (onSurfacePainted)
                    onSurfacePainted();
            });
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::TouchBegin:
    case QEvent::TouchEnd:
        // Lets the page tell a link the user just clicked from one a script follows.
        m_page->noteUserInput();
        break;
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

void BrowserView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createContextMenu();
    // The host hears the entry names even when none remain and no menu appears.
    if (onContextMenu)
        onContextMenu(namesOf(*m_page, *menu));
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

} // namespace kestrava
