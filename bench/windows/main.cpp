// kestrava-bench-windows: the figures that need the program's own windows in
// this process, with the real web engine and the demo site's real server on
// a free loopback port.
//
//   kestrava-bench-windows --mode windows  --rounds N [--round R] --out FILE.json
//       slides (list panel and toolbar, out and back) against the bare page
//       view's own resize step; double-click on a channel against the bare
//       view's load(); program and baseline alternating, N rounds numbered
//       from R (1 unless given; the round picks the channels timed).
//   kestrava-bench-windows --mode switches --switches N --out FILE.json
//       N channel switches by double-click and what the process tree weighs
//       before and after.
//   kestrava-bench-windows --mode switches-bare --switches N --out FILE.json
//       the same with the bare view's load(), the baseline.

#include "bare_view.h"
#include "bench_application.h"
#include "clock.h"
#include "demo_site.h"
#include "channel_table.h"
#include "main_window.h"
#include "processes.h"
#include "request_log.h"
#include "site_root_for_tests.h"

#include "application.h"

#include <QEventLoop>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <cmath>

#include <unistd.h>

using namespace kestrava;
using namespace kestrava::bench;

namespace {

// The program's timers tick at this period at the fastest; the bare view's
// resize steps are driven at the same pace.
constexpr int kTickMs = 15;
// The list slide moves the page view by this much a tick, and takes this
// many ticks to go all the way.
constexpr double kPanelStepTwips = 65;
constexpr int kPanelTicks = 38;
// Where the two windows sit, clear of each other on a 1280 x 800 screen.
const QPoint kProgramAt(0, 429);
const QPoint kBareAt(660, 0);

BenchApplication* g_app = nullptr;

// Runs the event loop until the condition holds. No test-library waits here:
// QTest::qWait sleeps the thread between batches of events, which would hold
// back the very timers being measured.
template <class Condition>
bool spinUntil(Condition condition, int timeoutMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return condition();
}

void spinFor(int ms)
{
    const double until = nowMs() + ms;
    spinUntil([&] { return nowMs() >= until; }, ms + 1000);
}

// What a page view shows on the screen now, read back from the X server.
QImage onScreen(QWidget* view)
{
    const QPoint at = view->mapToGlobal(QPoint(0, 0));
    return view->screen()->grabWindow(0, at.x(), at.y(), view->width(), view->height()).toImage().convertToFormat(QImage::Format_RGB32);
}

// One colour nearly everywhere: a page view with nothing drawn in it.
bool isBlank(const QImage& image)
{
    QHash<QRgb, int> colours;
    int samples = 0, commonest = 0;
    for (int y = 2; y < image.height(); y += 6)
        for (int x = 2; x < image.width(); x += 6, ++samples)
            commonest = std::max(commonest, ++colours[image.pixel(x, y) & 0xf0f0f0]);
    return samples > 0 && commonest * 100 >= samples * 97;
}

// Whether `now` shows a page other than `before`: a good part of the view
// has changed, and it is not a blank (one colour nearly everywhere).
bool showsAnotherPage(const QImage& before, const QImage& now)
{
    if (now.isNull() || now.size() != before.size() || isBlank(now))
        return false;
    int samples = 0, changed = 0;
    for (int y = 2; y < now.height(); y += 6)
        for (int x = 2; x < now.width(); x += 6) {
            const QRgb a = before.pixel(x, y), b = now.pixel(x, y);
            ++samples;
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 48)
                ++changed;
        }
    return samples > 0 && changed * 20 > samples;
}

[[noreturn]] void fail(const QString& why)
{
    qCritical("kestrava-bench-windows: %s", qPrintable(why));
    std::_Exit(1);
}

// One slide or resize run: when each tick began, and how long the interface
// was busy from each tick to the next (the last one: for one period).
struct Ticks {
    QString name;
    QString who;
    int round = 0;
    std::vector<double> at{};
    std::vector<double> busyAt{};
    std::vector<double> handler{}; // time inside the tick's own work
    double busyAfterLast = 0;
    bool done = false;

    // Called at the start of every tick.
    void tick()
    {
        at.push_back(nowMs());
        busyAt.push_back(g_app->busyMs());
    }
    // Called when a tick's own work is done (the paints it causes come later).
    void worked() { handler.push_back(nowMs() - at.back()); }
    // The tick's own work ends with the event that delivered it.
    void workedWhenEventIsDone()
    {
        g_app->whenThisEventIsDone([this] { worked(); });
    }
    // Called when the last tick has done its work.
    void last()
    {
        QTimer::singleShot(kTickMs, Qt::PreciseTimer, [this] {
            busyAfterLast = g_app->busyMs();
            done = true;
        });
    }
    QJsonObject json() const
    {
        QJsonArray intervals, ui, times, work;
        for (double h : handler)
            work.append(h);
        for (size_t i = 0; i < at.size(); ++i) {
            times.append(at[i] - at[0]);
            if (i > 0)
                intervals.append(at[i] - at[i - 1]);
            const double next = i + 1 < at.size() ? busyAt[i + 1] : busyAfterLast;
            ui.append(next - busyAt[i]);
        }
        return {{"name", name}, {"who", who}, {"round", round}, {"times", times}, {"intervals", intervals}, {"ui", ui}, {"handler", work}};
    }
};

class WindowsBench {
public:
    WindowsBench()
    {
        if (!m_site.start())
            fail(QStringLiteral("the demo site did not start"));
        setSiteRootForTesting(m_site.root());
        m_log = std::make_unique<RequestLog>(m_site.logFile().toStdString());
        if (!m_log->start())
            fail(QStringLiteral("cannot follow the request log"));
    }

    Form2& showProgram()
    {
        Form2& form = Show<Form2>();
        form.WebBrowser1.onDownloadComplete = [this] { ++m_programLoads; };
        form.window()->move(kProgramAt);
        if (!spinUntil([&] { return m_programLoads > 0; }, 30000))
            fail(QStringLiteral("the main window's landing page did not load"));
        return form;
    }

    BareView& showBare()
    {
        m_bare = std::make_unique<BareView>(landing());
        QObject::connect(m_bare->view(), &QWebEngineView::loadFinished, [this] { ++m_bareLoads; });
        m_bare->move(kBareAt);
        m_bare->show();
        if (!spinUntil([&] { return m_bareLoads > 0; }, 30000))
            fail(QStringLiteral("the bare view's landing page did not load"));
        return *m_bare;
    }

    QUrl landing() const { return m_site.url(QStringLiteral("/tv/full.html")); }

    // ------------------------------------------------------------ slides

    // Clicks the control that starts a slide and records every tick of it.
    Ticks slide(Timer& timer, std::function<void()> step, QWidget* button, const QString& name, int round)
    {
        Ticks ticks{name, QStringLiteral("program"), round};
        auto original = timer.onTimer;
        timer.onTimer = [&] {
            ticks.tick();
            step();
            ticks.workedWhenEventIsDone();
            if (!timer.Enabled)
                ticks.last();
        };
        QTest::mouseClick(button, Qt::LeftButton);
        if (!spinUntil([&] { return ticks.done; }, 10000))
            fail(name + QStringLiteral(" did not end"));
        timer.onTimer = original;
        return ticks;
    }

    // The bare view's page view moved and resized as the list slide moves
    // and resizes the program's: the same rectangle, the same step, the same
    // pace, on a timer of the same kind.
    Ticks resize(QWidget* view, const QRect& from, int direction, const QString& name, int round)
    {
        Ticks ticks{name, QStringLiteral("bare-view"), round};
        double left = toTwips(from.left());
        double width = toTwips(from.width());
        int steps = 0;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(kTickMs);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ticks.tick();
            left -= direction * kPanelStepTwips;
            width += direction * kPanelStepTwips;
            const int x = toPixels(left);
            view->setGeometry(x, from.top(), toPixels(left + width) - x, from.height());
            ticks.worked();
            if (++steps == kPanelTicks) {
                timer.stop();
                ticks.last();
            }
        });
        timer.start();
        if (!spinUntil([&] { return ticks.done; }, 10000))
            fail(name + QStringLiteral(" did not end"));
        return ticks;
    }

    // --------------------------------------------------------- navigation

    static QString pathPattern(const QString& path)
    {
        return QStringLiteral("^") + QRegularExpression::escape(path) + QStringLiteral("$");
    }

    // Double-clicks a row of the channel list: the first click selects it,
    // the double-click is timed to the moment the site has the request.
    // How long from a start to the request at the site, and to the first
    // frame of the new page on the screen (NaN when not watched).
    struct Navigation {
        double requestMs = 0;
        double frameMs = NAN;
        int blankFrames = 0; // blank views seen on the way
    };

    // Double-clicks a row of the channel list: the first click selects it,
    // the double-click is timed to the moment the site has the request and
    // (when `timed`) to the first frame on the screen that shows another
    // page than the one before.
    Navigation doubleClickRow(Form2& form, int row, const QString& path, bool timed)
    {
        auto* list = static_cast<QListWidget*>(form.List1.widget());
        list->scrollToItem(list->item(row));
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        if (timed)
            spinFor(300);
        QWidget* view = form.WebBrowser1.widget();
        const QImage before = timed ? onScreen(view) : QImage();
        const size_t from = m_log->size();
        const int loads = m_programLoads;
        const double start = nowMs();
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        return navigated(path, from, start, [&] { return m_programLoads > loads; }, timed ? view : nullptr, before);
    }

    Navigation bareLoad(const QString& path, bool timed = false)
    {
        QWidget* view = m_bare->view();
        const QImage before = timed ? onScreen(view) : QImage();
        const size_t from = m_log->size();
        const int loads = m_bareLoads;
        const double start = nowMs();
        m_bare->view()->load(m_site.url(path));
        return navigated(path, from, start, [&] { return m_bareLoads > loads; }, timed ? view : nullptr, before);
    }

    template <class Loaded>
    Navigation navigated(const QString& path, size_t from, double start, Loaded loaded, QWidget* view, const QImage& before)
    {
        Navigation result;
        std::optional<RequestLog::Line> line;
        const auto watch = [&] {
            if (!line)
                line = m_log->find(pathPattern(path).toStdString(), from);
            if (view && std::isnan(result.frameMs)) {
                const QImage now = onScreen(view);
                if (showsAnotherPage(before, now))
                    result.frameMs = nowMs() - start;
                else if (isBlank(now))
                    ++result.blankFrames;
            }
            return line.has_value() && (!view || !std::isnan(result.frameMs));
        };
        if (!spinUntil(watch, 15000))
            fail(line ? QStringLiteral("%1 never showed").arg(path) : QStringLiteral("no request for %1").arg(path));
        if (!spinUntil(loaded, 15000))
            fail(QStringLiteral("%1 did not finish loading").arg(path));
        result.requestMs = line->seenAt - start;
        return result;
    }

    // Back to the landing page, so that no clip plays while the next trial
    // is timed.
    void programBackToLanding(Form2& form)
    {
        const int loads = m_programLoads;
        form.WebBrowser1.Navigate(landing().toString());
        spinUntil([&] { return m_programLoads > loads; }, 15000);
    }
    void bareBackToLanding()
    {
        const int loads = m_bareLoads;
        m_bare->view()->load(landing());
        spinUntil([&] { return m_bareLoads > loads; }, 15000);
    }

    double treeMiB() const { return processes::pssMiB(processes::tree(getpid(), "kestrava-site")); }
    double treeUssMiB() const { return processes::ussMiB(processes::tree(getpid(), "kestrava-site")); }
    // Each process of the tree: what it is and its PSS in MiB.
    QJsonArray treeDetail() const
    {
        QJsonArray detail;
        for (pid_t pid : processes::tree(getpid(), "kestrava-site"))
            detail.append(QJsonObject{{"role", QString::fromStdString(processes::role(pid))}, {"mib", processes::pssKiB(pid) / 1024.0}});
        return detail;
    }

private:
    DemoSite m_site;
    std::unique_ptr<RequestLog> m_log;
    std::unique_ptr<BareView> m_bare;
    int m_programLoads = 0;
    int m_bareLoads = 0;
};

// Rows of the channel list timed by double-click, and how many are timed
// in each round (each against the bare view's load() of the same page).
const int kTimedRows[] = {0, 6, 13, 25, 3, 19};
constexpr int kClickTrials = 4;

// The page a row of the channel list opens, as the site sees it.
QString channelPath(int row)
{
    return QUrl(*channelAddress(QStringLiteral("http://127.0.0.1"), row)).path();
}

QJsonObject runWindows(WindowsBench& bench, int firstRound, int rounds)
{
    Form2& form = bench.showProgram();
    BareView& bare = bench.showBare();
    spinFor(1500);

    // The bare view's page view takes the program's page view's rectangle,
    // so that both resize the same area.
    QWidget* program = form.WebBrowser1.widget();
    const QRect viewRect = program->geometry();
    bare.view()->setGeometry(viewRect);
    spinFor(500);

    QJsonArray slides, clicks;
    for (int round = firstRound; round < firstRound + rounds; ++round) {
        const auto panel = [&] { form.Timer1_Timer(); };
        const auto toolbar = [&] { form.Timer2_Timer(); };
        slides.append(bench.slide(form.Timer1, panel, form.Image10.widget(), QStringLiteral("list hide"), round).json());
        spinFor(300);
        slides.append(bench.resize(bare.view(), viewRect, 1, QStringLiteral("view widen"), round).json());
        spinFor(300);
        slides.append(bench.slide(form.Timer1, panel, form.Image10.widget(), QStringLiteral("list show"), round).json());
        spinFor(300);
        slides.append(bench.resize(bare.view(), bare.view()->geometry(), -1, QStringLiteral("view narrow"), round).json());
        spinFor(300);
        slides.append(bench.slide(form.Timer2, toolbar, form.Image11.widget(), QStringLiteral("toolbar hide"), round).json());
        spinFor(300);
        slides.append(bench.slide(form.Timer2, toolbar, form.Image12.widget(), QStringLiteral("toolbar show"), round).json());
        spinFor(300);
        bare.view()->setGeometry(viewRect);

        for (int trial = 0; trial < kClickTrials; ++trial) {
            const int row = kTimedRows[(round * kClickTrials + trial) % std::size(kTimedRows)];
            const QString path = channelPath(row);
            const auto program = bench.doubleClickRow(form, row, path, true);
            bench.programBackToLanding(form);
            spinFor(500);
            const auto bare = bench.bareLoad(path, true);
            bench.bareBackToLanding();
            spinFor(500);
            clicks.append(QJsonObject{{"round", round}, {"path", path}, {"program", program.requestMs}, {"bare", bare.requestMs},
                                      {"programFrame", program.frameMs}, {"bareFrame", bare.frameMs},
                                      {"programBlank", program.blankFrames}, {"bareBlank", bare.blankFrames}});
        }
    }
    return {{"slides", slides}, {"clicks", clicks}};
}

// The program's channel list double-clicked, or (bare) the bare view's
// load() called, for each channel in turn.
QJsonObject runSwitches(WindowsBench& bench, int switches, bool bare)
{
    Form2* form = bare ? nullptr : &bench.showProgram();
    if (bare)
        bench.showBare();
    QJsonArray samples, durations;
    int done = 0;
    const auto switchOnce = [&] {
        const int row = done % kChannelCount;
        const double start = nowMs();
        if (bare)
            bench.bareLoad(channelPath(row));
        else
            bench.doubleClickRow(*form, row, channelPath(row), false);
        durations.append(nowMs() - start);
        ++done;
    };
    const auto sample = [&](const char* when) {
        samples.append(QJsonObject{{"switches", done}, {"when", when}, {"mib", bench.treeMiB()}, {"ussMiB", bench.treeUssMiB()}, {"processes", bench.treeDetail()}});
    };

    // Every channel once before the first figure is taken, so that what the
    // first visit to a page sets up once is not counted as growth; then the
    // figures are taken at rest, each after the same pause.
    for (int i = 0; i < kChannelCount; ++i)
        switchOnce();
    spinFor(5000);
    const double before = bench.treeMiB();
    sample("rest");
    const int first = done;
    while (done - first < switches) {
        switchOnce();
        if ((done - first) % 50 == 0)
            sample("moving");
    }
    spinFor(5000);
    const double after = bench.treeMiB();
    sample("rest");
    return {{"switches", switches}, {"beforeMiB", before}, {"afterMiB", after}, {"samples", samples}, {"durations", durations}};
}

} // namespace

int main(int argc, char** argv)
{
    QString mode, out;
    int rounds = 5, firstRound = 1, switches = 500;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (name == QLatin1String("--mode"))
            mode = value;
        else if (name == QLatin1String("--out"))
            out = value;
        else if (name == QLatin1String("--rounds"))
            rounds = value.toInt();
        else if (name == QLatin1String("--round"))
            firstRound = value.toInt();
        else if (name == QLatin1String("--switches"))
            switches = value.toInt();
    }
    const QStringList modes{QStringLiteral("windows"), QStringLiteral("switches"), QStringLiteral("switches-bare")};
    if (!modes.contains(mode) || out.isEmpty()) {
        qCritical("usage: kestrava-bench-windows --mode windows|switches|switches-bare --out FILE [--rounds N] [--round R] [--switches N]");
        return 2;
    }

    prepareApplication();
    int appArgc = 1;
    char name[] = "kestrava-bench-windows";
    char* appArgv[] = {name, nullptr};
    BenchApplication app(appArgc, appArgv);
    g_app = &app;
    setUpApplication(app);

    QJsonObject result;
    {
        WindowsBench bench;
        // The windows end nothing here: the bench decides when it is done.
        // They go before the bench's site does.
        Forms forms([] {});
        if (mode == QLatin1String("windows"))
            result = runWindows(bench, firstRound, rounds);
        else
            result = runSwitches(bench, switches, mode == QLatin1String("switches-bare"));
    }
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(result).toJson()) < 0)
        fail(QStringLiteral("cannot write %1").arg(out));
    return 0;
}
