/*
 * Drives the main window's controls with Qt test input and reads back the web engine host and form
 * state. Each wait spins the event loop in short qWait steps against a deadline, so timers and the
 * browser keep running meanwhile. The end-of-slide checks compare control positions in twips with
 * fixed figures and, on a mismatch, write every value seen into why.
 */
#include "main_window_driver.h"

#include "browser_host.h"
#include "page_driver.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QListWidget>
#include <QTest>
#include <QWindow>

using namespace kestrava;

namespace kestrava::testing {

void click(Image& image)
{
    QWidget* widget = image.widget();
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void doubleClickRow(Form2& form, int row)
{
    // The cast assumes List1's widget is a QListWidget.
    auto* list = static_cast<QListWidget*>(form.List1.widget());
    // Scrolling first keeps visualItemRect on the visible part of the viewport, so the clicks land
    // on the row.
    list->scrollToItem(list->item(row));
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

ShownPage shownPage(const WebBrowser& browser)
{
    BrowserHost* host = browser.host();
    // With no host, or an engine not yet started, the result is a default ShownPage with an empty
    // url.
    if (!host || !host->started())
        return {};
    return {host->url(), host->title(), host->loading()};
}

QString describe(const ShownPage& page)
{
    return QStringLiteral("%1 \"%2\"%3").arg(page.url.toString(), page.title,
                                             page.loading ? QStringLiteral(", still loading") : QString());
}

bool waitForPage(const WebBrowser& browser, const QString& path, const QString& title, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const ShownPage page = shownPage(browser);
        // Only the url's path is compared, so host and query do not matter; an empty title accepts
        // any title.
        if (!page.loading && page.url.path() == path && (title.isEmpty() || page.title == title))
            return true;
        // The deadline is checked after a look at the page, so a zero timeout still checks once.
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
}

QString pageText(const WebBrowser& browser)
{
    return pageText(browser.host());
}

bool slidesAtRest(const Form2& form)
{
    return !form.Timer1.Enabled.value() && !form.Timer2.Enabled.value();
}

bool waitForSlidesToRest(const Form2& form, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!slidesAtRest(form)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

bool panelAtAnEnd(const Form2& form, QString* why)
{
    const double handle = form.Image10.Left;
    // Shown: handle at 2430 puts List1 at 25 and the browser at 2600, 6135 wide. Hidden: handle at
    // 25 puts List1 at -2380 and the browser at 195, 8540 wide. In both cases the browser's right
    // edge is at 8735.
    const bool shown = form.PanelState == 1 && handle == 2430;
    const bool hidden = form.PanelState == 3 && handle == 25;
    const bool inStep = form.List1.Left == handle - 2405 && form.WebBrowser1.Left == handle + 170
        && double(form.WebBrowser1.Left) + double(form.WebBrowser1.Width) == 8735;
    if ((shown || hidden) && inStep && !form.Timer1.Enabled.value())
        return true;
    *why = QStringLiteral("list panel: PanelState %1, Timer1 %2, Image10.Left %3, List1.Left %4, browser Left %5 Width %6")
               .arg(form.PanelState)
               .arg(form.Timer1.Enabled.value() ? "running" : "stopped")
               .arg(handle)
               .arg(double(form.List1.Left))
               .arg(double(form.WebBrowser1.Left))
               .arg(double(form.WebBrowser1.Width));
    return false;
}

bool toolbarAtAnEnd(const Form2& form, QString* why)
{
    const double left = form.Image7.Left;
    // Shown: where the load left it, or 99 twips right of it after a show.
    const bool shown = form.ToolbarState == 1 && (left == 5040 || left == 5139) && form.Image11.Visible.value()
        && !form.Image12.Visible.value() && form.WebBrowser1.Height == 4095;
    const bool hidden = form.ToolbarState == 3 && left == 9000 && !form.Image11.Visible.value()
        && form.Image12.Visible.value() && form.WebBrowser1.Height == 4745;
    const bool inStep = form.Image8.Left == left + 1200 && form.Image9.Left == left + 2400 && form.Image11.Left == left - 360;
    if ((shown || hidden) && inStep && !form.Timer2.Enabled.value())
        return true;
    *why = QStringLiteral("toolbar: ToolbarState %1, Timer2 %2, Image7.Left %3, Image8 %4, Image9 %5, Image11 %6, "
                          "Image11 %7, Image12 %8, browser Height %9")
               .arg(form.ToolbarState)
               .arg(form.Timer2.Enabled.value() ? "running" : "stopped")
               .arg(left)
               .arg(double(form.Image8.Left))
               .arg(double(form.Image9.Left))
               .arg(double(form.Image11.Left))
               .arg(form.Image11.Visible.value() ? "visible" : "hidden")
               .arg(form.Image12.Visible.value() ? "visible" : "hidden")
               .arg(double(form.WebBrowser1.Height));
    return false;
}

QStringList visibleWindowTitles()
{
    QStringList titles;
    // Invisible windows and Qt::Desktop windows are left out; sorting makes the list independent
    // of window order.
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->type() != Qt::Desktop)
            titles << window->title();
    titles.sort();
    return titles;
}

} // namespace kestrava::testing
