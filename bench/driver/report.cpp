#include "report.h"

#include "stats.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace kestrava::bench {

namespace {

const char* const kSlides[] = {"list hide", "list show", "toolbar hide", "toolbar show"};
const char* const kResizes[] = {"view widen", "view narrow"};

std::vector<double> values(const QJsonArray& rounds, const char* key)
{
    std::vector<double> v;
    for (const auto& round : rounds)
        if (round.toObject().contains(QLatin1String(key)))
            v.push_back(round.toObject().value(QLatin1String(key)).toDouble());
    return v;
}

std::vector<double> pooled(const QJsonObject& windows, const char* name, const char* key)
{
    std::vector<double> v;
    for (const auto& run : windows.value(QLatin1String("slides")).toArray()) {
        const QJsonObject o = run.toObject();
        if (o.value(QLatin1String("name")).toString() == QLatin1String(name))
            for (const auto& x : o.value(QLatin1String(key)).toArray())
                v.push_back(x.toDouble());
    }
    return v;
}

QString number(double value, int decimals)
{
    return QLocale(QLocale::English).toString(value, 'f', decimals);
}

// "52 ms (48–60)": the median, then the smallest and largest round.
QString spread(const std::vector<double>& v, const QString& unit, int decimals)
{
    if (v.empty())
        return QStringLiteral("—");
    const Summary s = summarise(v);
    return QStringLiteral("%1 %2 (%3–%4)").arg(number(s.median, decimals), unit, number(s.min, decimals), number(s.max, decimals));
}

QString ratioOf(const std::vector<double>& program, const std::vector<double>& baseline)
{
    if (program.empty() || baseline.empty() || summarise(baseline).median <= 0)
        return QStringLiteral("—");
    return number(summarise(program).median / summarise(baseline).median, 2) + QStringLiteral(" ×");
}

double ratioValue(const std::vector<double>& program, const std::vector<double>& baseline)
{
    if (program.empty() || baseline.empty() || summarise(baseline).median <= 0)
        return NAN;
    return summarise(program).median / summarise(baseline).median;
}

QString verdict(bool measured, bool met)
{
    if (!measured)
        return QStringLiteral("not measured");
    return met ? QStringLiteral("met") : QStringLiteral("**missed**");
}

struct Row {
    QString figure, program, baseline, ratio, goal, verdict;
};

QString table(const std::vector<Row>& rows)
{
    QString out = QStringLiteral("| figure | program | baseline | ratio | goal | verdict |\n|---|---|---|---|---|---|\n");
    for (const Row& r : rows)
        out += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |\n").arg(r.figure, r.program, r.baseline, r.ratio, r.goal, r.verdict);
    return out;
}

} // namespace

QString resultsTable(const Measurements& m)
{
    std::vector<Row> rows;
    const QString ms = QStringLiteral("ms");

    // 1. First frame of the splash window.
    {
        const auto program = values(m.program, "splashPaintedMs");
        const auto bare = values(m.bareWindow, "paintedMs");
        const double r = ratioValue(program, bare);
        rows.push_back({QStringLiteral("1. exec → splash window mapped and painted"), spread(program, ms, 0),
                        QStringLiteral("bare-window: ") + spread(bare, ms, 0), ratioOf(program, bare),
                        QStringLiteral("≤ 1.25 ×"), verdict(!std::isnan(r), r <= 1.25)});
        rows.push_back({QStringLiteral("1a. exec → splash window mapped (information)"), spread(values(m.program, "splashMappedMs"), ms, 0),
                        QStringLiteral("bare-window: ") + spread(values(m.bareWindow, "mappedMs"), ms, 0),
                        ratioOf(values(m.program, "splashMappedMs"), values(m.bareWindow, "mappedMs")), QStringLiteral("—"), QStringLiteral("—")});
    }
    // 2. The hand-over.
    {
        const auto program = values(m.program, "mainMappedMs");
        const bool measured = !program.empty();
        rows.push_back({QStringLiteral("2. exec → main window mapped (hand-over)"), spread(program, ms, 0), QStringLiteral("—"),
                        QStringLiteral("—"), QStringLiteral("4,000 ms + a little (≤ 4,250 ms)"),
                        verdict(measured, measured && summarise(program).median <= 4250 && summarise(program).min >= 4000)});
        std::vector<double> handOver;
        for (const auto& round : m.program) {
            const QJsonObject o = round.toObject();
            if (o.contains(QLatin1String("mainMappedMs")) && o.contains(QLatin1String("splashMappedMs")))
                handOver.push_back(o.value(QLatin1String("mainMappedMs")).toDouble() - o.value(QLatin1String("splashMappedMs")).toDouble());
        }
        rows.push_back({QStringLiteral("2a. splash window mapped → main window mapped (information)"), spread(handOver, ms, 0),
                        QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—")});
        rows.push_back({QStringLiteral("2b. exec → main window's landing page loaded (information)"), spread(values(m.program, "mainLoadedMs"), ms, 0),
                        QStringLiteral("bare-view: ") + spread(values(m.bareView, "loadedMs"), ms, 0) + QStringLiteral(", mapped ")
                            + spread(values(m.bareView, "mappedMs"), ms, 0),
                        QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—")});
    }
    // 3. Steady memory.
    {
        const auto program = values(m.program, "pssMiB");
        const auto bare = values(m.bareView, "pssMiB");
        const double r = ratioValue(program, bare);
        const auto procs = [](const QJsonArray& a) {
            const auto v = values(a, "processes");
            const auto uss = values(a, "ussMiB");
            return v.empty() ? QString()
                             : QStringLiteral(", %1 processes; private %2 MiB").arg(summarise(v).median).arg(number(summarise(uss).median, 1));
        };
        rows.push_back({QStringLiteral("3. steady memory: PSS of the process tree, 5 s after the landing page loaded"),
                        spread(program, QStringLiteral("MiB"), 1) + procs(m.program),
                        QStringLiteral("bare-view: ") + spread(bare, QStringLiteral("MiB"), 1) + procs(m.bareView),
                        ratioOf(program, bare), QStringLiteral("≤ 1.10 ×"), verdict(!std::isnan(r), r <= 1.10)});
    }
    // 4. Slide cadence and the interface's work per tick.
    {
        for (const char* slide : kSlides) {
            const auto intervals = pooled(m.windows, slide, "intervals");
            const Summary s = summarise(intervals);
            const bool measured = !intervals.empty();
            rows.push_back({QStringLiteral("4. %1: tick interval median / p95 / max (%2 intervals)").arg(QLatin1String(slide)).arg(s.count),
                            measured ? QStringLiteral("%1 / %2 / %3 ms").arg(number(s.median, 1), number(s.p95, 1), number(s.max, 1)) : QStringLiteral("—"),
                            QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("median 15 ± 1 ms, p95 ≤ 20 ms"),
                            verdict(measured, std::abs(s.median - 15) <= 1 && s.p95 <= 20)});
        }
        std::vector<double> bare;
        for (const char* resize : kResizes) {
            const auto ui = pooled(m.windows, resize, "ui");
            bare.insert(bare.end(), ui.begin(), ui.end());
        }
        std::vector<double> bareHandler;
        for (const char* resize : kResizes) {
            const auto h = pooled(m.windows, resize, "handler");
            bareHandler.insert(bareHandler.end(), h.begin(), h.end());
        }
        const Summary b = summarise(bare);
        for (const char* slide : kSlides) {
            const auto ui = pooled(m.windows, slide, "ui");
            const Summary s = summarise(ui);
            const double r = ratioValue(ui, bare);
            rows.push_back({QStringLiteral("4. %1: interface time per tick, median / p95 (in the tick itself)").arg(QLatin1String(slide)),
                            ui.empty() ? QStringLiteral("—")
                                       : QStringLiteral("%1 / %2 ms (%3)").arg(number(s.median, 2), number(s.p95, 2),
                                                                             number(summarise(pooled(m.windows, slide, "handler")).median, 2)),
                            QStringLiteral("bare-view resize step: %1 / %2 ms (%3)").arg(number(b.median, 2), number(b.p95, 2), number(summarise(bareHandler).median, 2)),
                            ratioOf(ui, bare), QStringLiteral("≤ 1.0 ×"), verdict(!std::isnan(r), r <= 1.0)});
        }
    }
    // 5. Double-click to request.
    {
        std::vector<double> program, bare;
        for (const auto& c : m.windows.value(QLatin1String("clicks")).toArray()) {
            program.push_back(c.toObject().value(QLatin1String("program")).toDouble());
            bare.push_back(c.toObject().value(QLatin1String("bare")).toDouble());
        }
        const double r = ratioValue(program, bare);
        rows.push_back({QStringLiteral("5. double-click on a channel → request at the site (%1 trials)").arg(program.size()),
                        spread(program, ms, 1), QStringLiteral("bare-view load() → request: ") + spread(bare, ms, 1),
                        ratioOf(program, bare), QStringLiteral("≤ 1.2 ×"), verdict(!std::isnan(r), r <= 1.2)});
    }
    // 5a. Double-click to the new channel's first frame.
    {
        std::vector<double> program, bare;
        for (const auto& c : m.windows.value(QLatin1String("clicks")).toArray()) {
            const QJsonObject o = c.toObject();
            if (o.contains(QLatin1String("programFrame")))
                program.push_back(o.value(QLatin1String("programFrame")).toDouble());
            if (o.contains(QLatin1String("bareFrame")))
                bare.push_back(o.value(QLatin1String("bareFrame")).toDouble());
        }
        rows.push_back({QStringLiteral("5a. double-click on a channel → the new channel's first frame on the screen (%1 trials)").arg(program.size()),
                        spread(program, ms, 0), QStringLiteral("bare-view load() → first frame: ") + spread(bare, ms, 0),
                        ratioOf(program, bare), QStringLiteral("—"), QStringLiteral("—")});
    }
    // 6. Idle CPU.
    {
        const auto program = values(m.program, "idleCpuPercent");
        const auto bare = values(m.bareView, "idleCpuPercent");
        rows.push_back({QStringLiteral("6. idle CPU at rest over 10 s, % of one core"), spread(program, QStringLiteral("%"), 3),
                        QStringLiteral("bare-view: ") + spread(bare, QStringLiteral("%"), 3), ratioOf(program, bare),
                        QStringLiteral("≤ 0.2 %"), verdict(!program.empty(), !program.empty() && summarise(program).median <= 0.2)});
    }
    // 7. Exit.
    {
        const auto program = values(m.program, "exitMs");
        const bool allGone = int(program.size()) == m.program.size();
        rows.push_back({QStringLiteral("7. exit button → last process of the tree gone"), spread(program, ms, 0)
                            + (allGone ? QString() : QStringLiteral(", %1 rounds left processes behind").arg(m.program.size() - program.size())),
                        QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("≤ 200 ms"),
                        verdict(!program.empty(), allGone && summarise(program).median <= 200)});
    }
    // 8. Memory after many switches.
    {
        const auto growth = [](const QJsonObject& run, double* percent) {
            const double before = run.value(QLatin1String("beforeMiB")).toDouble();
            const double after = run.value(QLatin1String("afterMiB")).toDouble();
            if (before <= 0 || after <= 0)
                return QStringLiteral("—");
            *percent = (after / before - 1) * 100;
            return QStringLiteral("%1 % (%2 → %3 MiB)").arg(number(*percent, 1), number(before, 1), number(after, 1));
        };
        double program = NAN, bare = NAN;
        const QString programText = growth(m.switches, &program);
        const QString bareText = growth(m.bareSwitches, &bare);
        const int n = m.switches.value(QLatin1String("switches")).toInt();
        rows.push_back({QStringLiteral("8. %1 channel switches → PSS growth (at rest, after every channel once)").arg(n), programText,
                        QStringLiteral("bare-view, %1 × load(): ").arg(m.bareSwitches.value(QLatin1String("switches")).toInt()) + bareText,
                        QStringLiteral("—"), QStringLiteral("≤ 10 %"), verdict(!std::isnan(program), program <= 10)});
    }

    QString out = QStringLiteral("| | |\n|---|---|\n");
    for (const QString& line : m.conditions)
        out += QStringLiteral("| %1 |\n").arg(line);
    out += QStringLiteral("\n") + table(rows);
    return out;
}

QString tickData(const Measurements& m)
{
    QString out;
    for (const char* slide : kSlides) {
        std::vector<std::vector<double>> rounds;
        for (const auto& run : m.windows.value(QLatin1String("slides")).toArray()) {
            const QJsonObject o = run.toObject();
            if (o.value(QLatin1String("name")).toString() != QLatin1String(slide))
                continue;
            std::vector<double> intervals;
            for (const auto& x : o.value(QLatin1String("intervals")).toArray())
                intervals.push_back(x.toDouble());
            rounds.push_back(intervals);
        }
        size_t longest = 0;
        for (const auto& r : rounds)
            longest = std::max(longest, r.size());
        out += QStringLiteral("# %1: tick, then the interval before it in each round (ms)\n").arg(QLatin1String(slide));
        for (size_t i = 0; i < longest; ++i) {
            out += QString::number(i + 2);
            for (const auto& r : rounds)
                out += QLatin1Char(' ') + (i < r.size() ? number(r[i], 3) : QStringLiteral("NaN"));
            out += QLatin1Char('\n');
        }
        out += QStringLiteral("\n\n");
    }
    return out;
}

QString tickPlotScript(const QString& dataFile, const QString& pngFile, int rounds)
{
    QString s = QStringLiteral(
        "set terminal pngcairo size 1200,800 font 'Noto Sans,10'\n"
        "set output '%2'\n"
        "set multiplot layout 2,2 title 'Interval between slide ticks (ms), every round (longer ones drawn at 40); goal: median 15 ± 1, p95 ≤ 20'\n"
        "set grid\n"
        "set xlabel 'tick'\n"
        "set ylabel 'ms since the previous tick'\n"
        "set yrange [0:40]\n"
        "set key off\n").arg(pngFile);
    int block = 0;
    for (const char* slide : kSlides) {
        s += QStringLiteral("set title '%1'\n"
                            "plot for [c=2:%4] '%2' index %3 using 1:(column(c) > 40 ? 40 : column(c)) with linespoints pt 7 ps 0.4, 15 lc rgb 'black' dt 2, 20 lc rgb 'red' dt 3\n")
                 .arg(QLatin1String(slide), dataFile)
                 .arg(block++)
                 .arg(rounds + 1);
    }
    s += QStringLiteral("unset multiplot\n");
    return s;
}

} // namespace kestrava::bench
