#include "engine_module.h"

#include "engine_module_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>
#include <QMoveEvent>
#include <QTimer>

#include <cstdio>

namespace kestrava {

namespace {

// A window that has been shown but not drawn this long starts its view all
// the same.
constexpr int kStartUndrawnAfterMs = 500;

using CreateHost = BrowserHost* (*)(QWidget* parent);

// The module sits beside the program in the build (bin/), and where it is
// installed otherwise; both folders are known when the program is built
// (engine_module_folders.h), relative to the program's own folder.
QStringList moduleCandidates()
{
    const QDir here(QCoreApplication::applicationDirPath());
    QStringList candidates;
    for (const char* folder : kEngineModuleFolders)
        candidates << QDir::cleanPath(here.filePath(QString::fromUtf8(folder) + QLatin1Char('/')
                                                    + QString::fromUtf8(kEngineModuleName)));
    candidates.removeDuplicates();
    return candidates;
}

// Loads the module once, for every window; its code stays for as long as
// the program runs (GTK cannot be unloaded). Null, with the reason, when it
// cannot be loaded.
CreateHost engineModule(QString* why)
{
    static CreateHost create = nullptr;
    static QString failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        const QStringList candidates = moduleCandidates();
        QString path = candidates.constLast();
        for (const QString& candidate : candidates) {
            if (QFileInfo::exists(candidate)) {
                path = candidate;
                break;
            }
        }
        // Every symbol is resolved as it loads: a module built against
        // another program (one that lacks something it calls) is refused
        // here, with the reason, instead of ending the program at its first
        // call.
        auto* library = new QLibrary(path);
        library->setLoadHints(QLibrary::PreventUnloadHint | QLibrary::ResolveAllSymbolsHint);
        if (library->load())
            create = reinterpret_cast<CreateHost>(library->resolve("kestrava_webkit_create_host"));
        if (!create)
            failure = library->errorString();
    }
    if (why)
        *why = failure;
    return create;
}

} // namespace

EngineModuleHost::EngineModuleHost(QWidget* parent) : BrowserHost(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void EngineModuleHost::navigate(const QUrl& address)
{
    if (m_engine) {
        m_engine->navigate(address);
        return;
    }
    m_pending = address;
    m_pendingOpening = !window()->isVisible();
}

void EngineModuleHost::start()
{
    if (m_engine || m_failure || m_discarded)
        return;
    // The engine's settings in its processes' environment: made before the
    // application object in the program, here for a test that did not.
    prepareApplication();
    QString why;
    const CreateHost create = engineModule(&why);
    if (!create) {
        cannotStart(why);
        return;
    }
    m_engine = create(this);
    m_engine->setGeometry(rect());
    m_engine->loadBegun = [this] {
        if (loadBegun)
            loadBegun();
    };
    m_engine->loadEnded = [this] {
        if (loadEnded)
            loadEnded();
    };
    m_engine->contextMenuShown = [this](const QStringList& offered) {
        if (contextMenuShown)
            contextMenuShown(offered);
    };
    setFocusProxy(m_engine);
    m_engine->show();
    if (!m_pending.isEmpty() && m_pendingOpening)
        m_engine->navigateOpening(std::exchange(m_pending, QUrl()));
    else if (!m_pending.isEmpty())
        m_engine->navigate(std::exchange(m_pending, QUrl()));
    m_engine->start();
}

// Said once on standard error, and in the view, in the user's words.
void EngineModuleHost::cannotStart(const QString& why)
{
    static bool said = false;
    if (!said) {
        said = true;
        std::fprintf(stderr, "kestrava: the page view cannot start: %s\n", qPrintable(why));
    }
    m_failure = new QLabel(QStringLiteral("网页组件无法加载，请重新安装 Kestrava。"), this);
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setWordWrap(true);
    m_failure->setGeometry(rect());
    m_failure->show();
}

void EngineModuleHost::discard()
{
    m_discarded = true;
    m_pending.clear();
    if (m_engine)
        m_engine->discard();
}

bool EngineModuleHost::started() const
{
    return m_engine && m_engine->started();
}

bool EngineModuleHost::loading() const
{
    return m_engine && m_engine->loading();
}

QUrl EngineModuleHost::url() const
{
    return m_engine ? m_engine->url() : QUrl();
}

QString EngineModuleHost::title() const
{
    return m_engine ? m_engine->title() : QString();
}

void EngineModuleHost::runScript(const QString& script, std::function<void(const QVariant&)> done)
{
    if (m_engine) {
        m_engine->runScript(script, std::move(done));
        return;
    }
    QTimer::singleShot(0, this, [done = std::move(done)] { done({}); });
}

qint64 EngineModuleHost::pageProcessId() const
{
    return m_engine ? m_engine->pageProcessId() : 0;
}

QWidget* EngineModuleHost::pageWidget() const
{
    return m_engine ? m_engine->pageWidget() : nullptr;
}

BrowserNotice* EngineModuleHost::notice() const
{
    return m_engine ? m_engine->notice() : nullptr;
}

QWidget* EngineModuleHost::fullScreenWindow() const
{
    return m_engine ? m_engine->fullScreenWindow() : nullptr;
}

void EngineModuleHost::resizeEvent(QResizeEvent* event)
{
    BrowserHost::resizeEvent(event);
    if (m_engine)
        m_engine->setGeometry(rect());
    if (m_failure)
        m_failure->setGeometry(rect());
}

// The engine's host follows where this one lies in its window (a host
// brought into the window's client area shows its page from then on).
void EngineModuleHost::moveEvent(QMoveEvent* event)
{
    BrowserHost::moveEvent(event);
    if (m_engine) {
        QMoveEvent moved(m_engine->pos(), m_engine->pos());
        QCoreApplication::sendEvent(m_engine, &moved);
    }
}

void EngineModuleHost::showEvent(QShowEvent* event)
{
    BrowserHost::showEvent(event);
    if (!m_engine && !m_discarded)
        QTimer::singleShot(kStartUndrawnAfterMs, this, [this] { start(); });
}

} // namespace kestrava
