#include "page_driver.h"

#include "browser_host.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <memory>
#include <optional>

namespace kestrava::testing {

namespace {

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

int xButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::RightButton:
        return 3;
    case Qt::MiddleButton:
        return 2;
    default:
        return 1;
    }
}

// The page's window in front and active, as the user's window manager makes
// a window they click or type in.
QWidget* bringPageForward(BrowserHost* host)
{
    QWidget* page = host ? host->pageWidget() : nullptr;
    if (!page || !page->isVisible())
        return nullptr;
    QWidget* window = page->window();
    window->raise();
    window->activateWindow();
    // The requests reach the X server before xdotool's.
    QCoreApplication::processEvents();
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    return page;
}

bool clickAt(BrowserHost* host, const QPoint& at, Qt::MouseButton button, int clicks)
{
    QPointer<QWidget> page = bringPageForward(host);
    if (!page)
        return false;
    // The X server takes xdotool's move and clicks in order: the clicks land
    // where the pointer was moved. (Waiting for the move with --sync hangs
    // for seconds when the pointer is there already.)
    const QPoint x = xScreenPoint(page, at);
    QStringList arguments = {QStringLiteral("mousemove"), QString::number(x.x()), QString::number(x.y()),
                             QStringLiteral("click")};
    if (clicks > 1)
        arguments << QStringLiteral("--repeat") << QString::number(clicks) << QStringLiteral("--delay")
                  << QStringLiteral("80");
    arguments << QString::number(xButton(button));
    return xdotool(arguments);
}

} // namespace

QVariant evaluate(BrowserHost* host, const QString& script, int timeoutMs)
{
    if (!host)
        return {};
    // The page answers a script it never ran when it goes, maybe after this
    // function has given up waiting: the result outlives the call.
    auto result = std::make_shared<std::optional<QVariant>>();
    host->runScript(script, [result](const QVariant& value) { *result = value; });
    const QDeadlineTimer deadline(timeoutMs);
    while (!*result && !deadline.hasExpired())
        QTest::qWait(10);
    return result->value_or(QVariant());
}

QString pageText(BrowserHost* host, int timeoutMs)
{
    if (!host || !host->started())
        return {};
    return evaluate(host, QStringLiteral("document.body ? document.body.innerText : ''"), timeoutMs).toString();
}

QPoint centreOf(BrowserHost* host, const QString& selector)
{
    const QVariantList box = evaluate(host, QStringLiteral("(function () { var e = document.querySelector('%1');"
                                                           "  if (!e) return [];"
                                                           "  var r = e.getBoundingClientRect();"
                                                           "  return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                                                .arg(selector))
                                 .toList();
    return box.size() == 2 ? QPoint(qRound(box[0].toDouble()), qRound(box[1].toDouble())) : QPoint(-1, -1);
}

QPoint xScreenPoint(const QWidget* widget, const QPoint& at)
{
    const QPoint global = widget->mapToGlobal(at);
    const QScreen* screen = widget->screen();
    // Qt keeps a screen's top left corner where the X server has it and
    // scales what lies beyond it.
    const QPoint origin = screen->geometry().topLeft();
    return origin + (QPointF(global - origin) * screen->devicePixelRatio()).toPoint();
}

bool clickInPage(BrowserHost* host, const QPoint& at, Qt::MouseButton button)
{
    return clickAt(host, at, button, 1);
}

bool doubleClickInPage(BrowserHost* host, const QPoint& at, Qt::MouseButton button)
{
    return clickAt(host, at, button, 2);
}

bool pressKeyInPage(BrowserHost* host, const QString& key)
{
    QPointer<QWidget> page = bringPageForward(host);
    if (!page)
        return false;
    const QDeadlineTimer deadline(15000);
    while (!page->isActiveWindow() && !deadline.hasExpired())
        QTest::qWait(20);
    if (!page || !page->isActiveWindow())
        return false;
    page->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    return pressKey(key);
}

bool pressKey(const QString& key)
{
    return xdotool({QStringLiteral("key"), key});
}

} // namespace kestrava::testing
