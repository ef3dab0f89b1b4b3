/*
 * Turns the benchmark's collected measurements into a Markdown report, plus the gnuplot data and
 * script that plot the slide-tick intervals. resultsTable reads each figure from the per-round
 * JSON objects and reduces it with summarise to a median and range. Where there is a baseline it
 * computes the program/baseline ratio of medians and compares that, or a raw median, against a
 * fixed goal to give a verdict. tickData and tickPlotScript must agree: the data file holds one
 * gnuplot block per entry of kSlides, in that order, and the script addresses them by index.
 */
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

// The order here is the block order of tickData's output and the index order used by
// tickPlotScript, so reordering one without the other mislabels the plots.
const char* const kSlides[] = {"list hide", "list show", "toolbar hide", "toolbar show"};
const char* const kResizes[] = {"view widen", "view narrow"};

// Takes the key's value from every round that has it; rounds without it are skipped, so the result
// can be shorter than the round count, which the exit row relies on.
std::vector<double> values(const QJsonArray& rounds, const char* key)
{
    std::vector<double> v;
    for (const auto& round : rounds)
        if (round.toObject().contains(QLatin1String(key)))
            v.push_back(round.toObject().value(QLatin1String(key)).toDouble());
    return v;
}

// Concatenates the named array from every "slides" entry whose name matches, so all rounds of one
// slide are pooled into a single sample.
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
    // Formats with the English locale, so the decimal separator is '.' whatever the system locale.
    return QLocale(QLocale::English).toString(value, 'f', decimals);
}

// "52 ms (48–60)": the median, then the smallest and largest round.
QString spread(const std::vector<double>& v, const QString& unit, int decimals)
{
    // No rounds give an em dash, which noted and joined treat as "no figure".
    if (v.empty())
        return QStringLiteral("—");
    const Summary s = summarise(v);
    return QStringLiteral("%1 %2 (%3–%4)").arg(number(s.median, decimals), unit, number(s.min, decimals), number(s.max, decimals));
}

QString ratioOf(const std::vector<double>& program, const std::vector<double>& baseline)
{
    // An empty side or a baseline median of zero or below gives no ratio instead of a division by
    // zero; e.g. medians 60 and 48 give "1.25 ×".
    if (program.empty() || baseline.empty() || summarise(baseline).median <= 0)
        return QStringLiteral("—");
    return number(summarise(program).median / summarise(baseline).median, 2) + QStringLiteral(" ×");
}

// Same test as ratioOf, but NaN stands for "no ratio"; callers pass !isnan(r) as the measured
// flag, so a missing baseline reads "not measured" and not "missed".
double ratioValue(const std::vector<double>& program, const std::vector<double>& baseline)
{
    if (program.empty() || baseline.empty() || summarise(baseline).median <= 0)
        return NAN;
    return summarise(program).median / summarise(baseline).median;
}

// The bold marks a missed goal in the rendered Markdown.
QString verdict(bool measured, bool met)
{
    if (!measured)
        return QStringLiteral("not measured");
    return met ? QStringLiteral("met") : QStringLiteral("**missed**");
}

// One table row; the fields are in the column order of table's header.
struct Row {
    QString figure, webkit, qtwebengine, baseline, ratio, goal, verdict;
};

QString table(const std::vector<Row>& rows)
{
    QString out = QStringLiteral("| figure | program on WebKitGTK (default) | program on Qt WebEngine | baseline | ratio | goal | verdict |\n"
                                 "|---|---|---|---|---|---|---|\n");
    // Each field goes into its own column, in the header's order.
    for (const Row& r : rows)
        out += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 |\n").arg(r.figure, r.webkit, r.qtwebengine, r.baseline, r.ratio, r.goal, r.verdict);
    return out;
}

// "bare WebKitGTK view: 52 ms (48–60)", nothing when that baseline was not run.
QString baseline(const QString& name, const QJsonArray& rounds, const char* key, const QString& unit, int decimals)
{
    // The empty string, unlike spread's em dash, lets joined drop a baseline that has no rounds.
    const auto v = values(rounds, key);
    return v.empty() ? QString() : name + QStringLiteral(": ") + spread(v, unit, decimals);
}

// Drops empty parts and separates the rest with "; "; when nothing is left the cell gets an em
// dash.
QString joined(const QStringList& parts)
{
    QStringList kept;
    for (const QString& p : parts)
        if (!p.isEmpty())
            kept << p;
    return kept.isEmpty() ? QStringLiteral("—") : kept.join(QStringLiteral("; "));
}

// The first error each round of a run wrote down, when any round has one.
QString errors(const QJsonArray& rounds)
{
    // Each distinct message is listed once, in the order first seen, however many rounds repeat
    // it.
    QStringList seen;
    for (const auto& round : rounds) {
        const QString e = round.toObject().value(QLatin1String("error")).toString();
        if (!e.isEmpty() && !seen.contains(e))
            seen << e;
    }
    // The leading space and parentheses let the result be appended straight after a figure, or
    // after nothing.
    return seen.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(seen.join(QStringLiteral("; ")));
}

// Unlike values, an entry whose key holds a non-number is skipped instead of being read as 0.
std::vector<double> clickValues(const QJsonObject& windows, const char* key)
{
    std::vector<double> v;
    for (const auto& c : windows.value(QLatin1String("clicks")).toArray()) {
        const QJsonObject o = c.toObject();
        if (o.contains(QLatin1String(key)) && o.value(QLatin1String(key)).isDouble())
            v.push_back(o.value(QLatin1String(key)).toDouble());
    }
    return v;
}

// A figure with what it is, unless there is no figure.
QString noted(const QString& figure, const QString& note)
{
    // An em dash stays bare, so a note never trails a missing figure.
    return figure == QStringLiteral("—") ? figure : figure + QLatin1Char(' ') + note;
}

const QString kBareWebkit = QStringLiteral("bare WebKitGTK view");
const QString kBareWebkitNever = QStringLiteral("bare WebKitGTK view, compositing never (information)");
const QString kBareView = QStringLiteral("bare Qt WebEngine view");

} // namespace

QString resultsTable(const Measurements& m)
{
    std::vector<Row> rows;
    const QString ms = QStringLiteral("ms");
    const QString mib = QStringLiteral("MiB");
    const QString percent = QStringLiteral("%");
    const QJsonArray& wk = m.webkit.rounds;
    const QJsonArray& qt = m.qtwebengine.rounds;
    // Yields the WebKitGTK build's cell and the Qt WebEngine build's cell for one key.
    const auto both = [](const QJsonArray& w, const QJsonArray& q, const char* key, const QString& unit, int decimals) {
        return std::pair{spread(values(w, key), unit, decimals), spread(values(q, key), unit, decimals)};
    };

    // 1. First frame of the splash window.
    {
        // Only the WebKitGTK build's rounds enter the ratio and verdict; the Qt WebEngine column
        // is shown beside it.
        const auto program = values(wk, "splashPaintedMs");
        const auto bare = values(m.bareWindow, "paintedMs");
        // E.g. a program median of 60 ms against a bare-window median of 50 ms gives 1.2, within
        // the 1.25 goal.
        const double r = ratioValue(program, bare);
        const auto [w, q] = both(wk, qt, "splashPaintedMs", ms, 0);
        rows.push_back({QStringLiteral("1. exec → splash window mapped and painted"), w + errors(wk), q + errors(qt),
                        QStringLiteral("bare-window: ") + spread(bare, ms, 0), ratioOf(program, bare),
                        QStringLiteral("≤ 1.25 ×"), verdict(!std::isnan(r), r <= 1.25)});
        const auto [wm, qm] = both(wk, qt, "splashMappedMs", ms, 0);
        rows.push_back({QStringLiteral("1a. exec → splash window mapped (information)"), wm, qm,
                        QStringLiteral("bare-window: ") + spread(values(m.bareWindow, "mappedMs"), ms, 0),
                        ratioOf(values(wk, "splashMappedMs"), values(m.bareWindow, "mappedMs")), QStringLiteral("—"), QStringLiteral("—")});
    }
    // 2. The hand-over.
    {
        // The verdict needs the median no later than 4,250 ms and no round earlier than 4,000 ms;
        // rounds of 3,990, 4,100 and 4,200 ms miss on the minimum.
        const auto program = values(wk, "mainMappedMs");
        const bool measured = !program.empty();
        const auto [w, q] = both(wk, qt, "mainMappedMs", ms, 0);
        rows.push_back({QStringLiteral("2. exec → main window mapped (hand-over)"), w, q, QStringLiteral("—"),
                        QStringLiteral("—"), QStringLiteral("4,000 ms + a little (≤ 4,250 ms)"),
                        verdict(measured, measured && summarise(program).median <= 4250 && summarise(program).min >= 4000)});
        // Per round, and only where both moments were recorded: e.g. main mapped at 4,100 ms and
        // splash at 300 ms give 3,800 ms.
        const auto handOver = [](const QJsonArray& rounds) {
            std::vector<double> v;
            for (const auto& round : rounds) {
                const QJsonObject o = round.toObject();
                if (o.contains(QLatin1String("mainMappedMs")) && o.contains(QLatin1String("splashMappedMs")))
                    v.push_back(o.value(QLatin1String("mainMappedMs")).toDouble() - o.value(QLatin1String("splashMappedMs")).toDouble());
            }
            return v;
        };
        rows.push_back({QStringLiteral("2a. splash window mapped → main window mapped (information)"), spread(handOver(wk), ms, 0),
                        spread(handOver(qt), ms, 0), QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—")});
        // A baseline without loadedMs yields empty and is dropped by joined; otherwise the mapped
        // figure, possibly an em dash, is appended.
        const auto loadedAndMapped = [&](const QString& name, const QJsonArray& rounds) {
            const QString loaded = baseline(name, rounds, "loadedMs", ms, 0);
            return loaded.isEmpty() ? loaded : loaded + QStringLiteral(", mapped ") + spread(values(rounds, "mappedMs"), ms, 0);
        };
        const auto [wl, ql] = both(wk, qt, "mainLoadedMs", ms, 0);
        rows.push_back({QStringLiteral("2b. exec → main window's landing page loaded (information)"), wl, ql,
                        joined({loadedAndMapped(kBareWebkit, m.bareWebkitView), loadedAndMapped(kBareView, m.bareView)}),
                        QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—")});
    }
    // 3. Steady memory: the WebKitGTK build against the bare WebKitGTK view;
    // the Qt WebEngine build beside it, against its own bare view.
    {
        // PSS range, then median process count and median private memory; with no PSS at all, only
        // an em dash and any round errors.
        const auto weight = [](const QJsonArray& a) {
            const auto pss = values(a, "pssMiB");
            const auto procs = values(a, "processes");
            const auto uss = values(a, "ussMiB");
            if (pss.empty())
                return QStringLiteral("—") + errors(a);
            return spread(pss, QStringLiteral("MiB"), 1)
                + QStringLiteral(", %1 processes; private %2 MiB").arg(summarise(procs).median).arg(number(summarise(uss).median, 1));
        };
        const auto program = values(wk, "pssMiB");
        const auto bare = values(m.bareWebkitView, "pssMiB");
        const double r = ratioValue(program, bare);
        QString qtCell = weight(qt);
        // The Qt WebEngine build's own ratio against its bare view is added only when both sides
        // have PSS figures, and it plays no part in the verdict.
        if (!values(qt, "pssMiB").empty() && !values(m.bareView, "pssMiB").empty())
            qtCell += QStringLiteral("; %1 the bare Qt WebEngine view").arg(ratioOf(values(qt, "pssMiB"), values(m.bareView, "pssMiB")));
        const auto named = [&](const QString& name, const QJsonArray& a) { return a.isEmpty() ? QString() : name + QStringLiteral(": ") + weight(a); };
        rows.push_back({QStringLiteral("3. steady memory: PSS of the process tree, 5 s after the landing page loaded"), weight(wk), qtCell,
                        joined({named(kBareWebkit, m.bareWebkitView), named(kBareWebkitNever, m.bareWebkitViewNever), named(kBareView, m.bareView)}),
                        noted(ratioOf(program, bare), QStringLiteral("(WebKitGTK build / bare WebKitGTK view)")), QStringLiteral("≤ 1.10 ×"),
                        verdict(!std::isnan(r), r <= 1.10)});
    }
    // The in-process baselines (the bare Qt WebEngine view resized and
    // loading beside the program) are those of the WebKitGTK build's runs,
    // or of the other build's when those did not run.
    const QJsonObject& bareRuns = m.webkit.windows.contains(QLatin1String("clicks")) ? m.webkit.windows : m.qtwebengine.windows;
    // 4. Slide cadence and the interface's work per tick.
    {
        const QJsonObject& ww = m.webkit.windows;
        const QJsonObject& qw = m.qtwebengine.windows;
        // The cell reads median / p95 / max of all pooled intervals, with the number of intervals.
        const auto cadence = [](const QJsonObject& windows, const char* slide) {
            const auto intervals = pooled(windows, slide, "intervals");
            const Summary s = summarise(intervals);
            return intervals.empty() ? QStringLiteral("—")
                                     : QStringLiteral("%1 / %2 / %3 ms (%4 intervals)").arg(number(s.median, 1), number(s.p95, 1), number(s.max, 1)).arg(s.count);
        };
        for (const char* slide : kSlides) {
            const auto intervals = pooled(ww, slide, "intervals");
            const Summary s = summarise(intervals);
            const bool measured = !intervals.empty();
            // Met when the median is within 1 ms of 15 and p95 is at most 20: median 15.6 and p95
            // 19 pass, median 16.2 does not.
            rows.push_back({QStringLiteral("4. %1: tick interval median / p95 / max").arg(QLatin1String(slide)), cadence(ww, slide), cadence(qw, slide),
                            QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("median 15 ± 1 ms, p95 ≤ 20 ms"),
                            verdict(measured, std::abs(s.median - 15) <= 1 && s.p95 <= 20)});
        }
        // Both resize directions are pooled into one sample of the bare view's per-step work.
        const auto resizeStep = [](const QJsonObject& windows, const char* key) {
            std::vector<double> v;
            for (const char* resize : kResizes) {
                const auto x = pooled(windows, resize, key);
                v.insert(v.end(), x.begin(), x.end());
            }
            return v;
        };
        const auto bare = resizeStep(bareRuns, "ui");
        const Summary b = summarise(bare);
        // Median and p95 of the interface time, with the handler's median in parentheses.
        const auto perTick = [](const QJsonObject& windows, const char* slide) {
            const auto ui = pooled(windows, slide, "ui");
            const Summary s = summarise(ui);
            return ui.empty() ? QStringLiteral("—")
                              : QStringLiteral("%1 / %2 ms (%3)").arg(number(s.median, 2), number(s.p95, 2),
                                                                      number(summarise(pooled(windows, slide, "handler")).median, 2));
        };
        for (const char* slide : kSlides) {
            const auto ui = pooled(ww, slide, "ui");
            // Every slide is compared with the same pooled resize-step median; the goal is no more
            // than the bare view's work per step.
            const double r = ratioValue(ui, bare);
            rows.push_back({QStringLiteral("4. %1: interface time per tick, median / p95 (in the tick itself)").arg(QLatin1String(slide)),
                            perTick(ww, slide), perTick(qw, slide),
                            bare.empty() ? QStringLiteral("—")
                                         : QStringLiteral("bare Qt WebEngine view's resize step: %1 / %2 ms (%3)")
                                               .arg(number(b.median, 2), number(b.p95, 2), number(summarise(resizeStep(bareRuns, "handler")).median, 2)),
                            ratioOf(ui, bare), QStringLiteral("≤ 1.0 ×"), verdict(!std::isnan(r), r <= 1.0)});
        }
    }
    // 5. Double-click to request.
    {
        // The click trials' "program" times against the bare view's "bare" times from the same
        // window runs.
        const auto program = clickValues(m.webkit.windows, "program");
        const auto bare = clickValues(bareRuns, "bare");
        const auto qtProgram = clickValues(m.qtwebengine.windows, "program");
        const double r = ratioValue(program, bare);
        const auto trials = [](const std::vector<double>& v) { return v.empty() ? QString() : QStringLiteral(" (%1 trials)").arg(v.size()); };
        rows.push_back({QStringLiteral("5. double-click on a channel → request at the site"), spread(program, ms, 1) + trials(program),
                        spread(qtProgram, ms, 1) + trials(qtProgram),
                        QStringLiteral("bare Qt WebEngine view's load() → request: ") + spread(bare, ms, 1),
                        ratioOf(program, bare), QStringLiteral("≤ 1.2 ×"), verdict(!std::isnan(r), r <= 1.2)});
    }
    // 5a. Double-click to the new channel's first frame: the default engine
    // against the other.
    {
        const auto program = clickValues(m.webkit.windows, "programFrame");
        const auto qtProgram = clickValues(m.qtwebengine.windows, "programFrame");
        const auto bare = clickValues(bareRuns, "bareFrame");
        // The ratio here is between the two builds; the bare view's frame time is shown only as
        // information.
        const double r = ratioValue(program, qtProgram);
        const auto trials = [](const std::vector<double>& v) { return v.empty() ? QString() : QStringLiteral(" (%1 trials)").arg(v.size()); };
        rows.push_back({QStringLiteral("5a. double-click on a channel → the new channel's first frame on the screen"),
                        spread(program, ms, 0) + trials(program), spread(qtProgram, ms, 0) + trials(qtProgram),
                        QStringLiteral("bare Qt WebEngine view's load() → first frame: ") + spread(bare, ms, 0),
                        noted(ratioOf(program, qtProgram), QStringLiteral("(WebKitGTK build / Qt WebEngine build)")),
                        QStringLiteral("WebKitGTK build ≤ Qt WebEngine build"), verdict(!std::isnan(r), r <= 1.0)});
    }
    // 6. Idle CPU.
    {
        // The ratio is against the bare WebKitGTK view, but the verdict is the absolute WebKitGTK
        // median of at most 0.2 % of a core.
        const auto program = values(wk, "idleCpuPercent");
        const auto bare = values(m.bareWebkitView, "idleCpuPercent");
        const auto [w, q] = both(wk, qt, "idleCpuPercent", percent, 3);
        rows.push_back({QStringLiteral("6. idle CPU at rest over 10 s, % of one core"), w, q,
                        joined({baseline(kBareWebkit, m.bareWebkitView, "idleCpuPercent", percent, 3),
                                baseline(kBareWebkitNever, m.bareWebkitViewNever, "idleCpuPercent", percent, 3),
                                baseline(kBareView, m.bareView, "idleCpuPercent", percent, 3)}),
                        ratioOf(program, bare), QStringLiteral("≤ 0.2 %"),
                        verdict(!program.empty(), !program.empty() && summarise(program).median <= 0.2)});
    }
    // 7. Exit.
    {
        // Any round without exitMs, whatever stopped it from being recorded, counts as one that
        // left processes behind; no rounds at all give an em dash.
        const auto exit = [](const QJsonArray& rounds) {
            const auto v = values(rounds, "exitMs");
            if (rounds.isEmpty())
                return QStringLiteral("—");
            const bool allGone = int(v.size()) == rounds.size();
            return spread(v, QStringLiteral("ms"), 0)
                + (allGone ? QString() : QStringLiteral(", %1 rounds left processes behind").arg(rounds.size() - v.size()));
        };
        const auto program = values(wk, "exitMs");
        // The verdict needs every WebKitGTK round to have an exit time, as well as a median of at
        // most 200 ms.
        const bool allGone = int(program.size()) == wk.size();
        rows.push_back({QStringLiteral("7. exit button → last process of the tree gone"), exit(wk), exit(qt),
                        QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("≤ 200 ms"),
                        verdict(!program.empty(), allGone && summarise(program).median <= 200)});
    }
    // 8. Memory after many switches, in the first build only.
    {
        // Growth is written to *percent only when both readings are positive, so the NaN set below
        // survives a missing reading and the verdict reads "not measured"; e.g. 200 → 214 MiB
        // gives 7.0 %.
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
        // The heading uses the larger of the two switch counts.
        const int n = std::max(m.switches.value(QLatin1String("switches")).toInt(), m.bareSwitches.value(QLatin1String("switches")).toInt());
        // Any engine name other than "qtwebengine", an empty one included, puts the figure in the
        // WebKitGTK column.
        const bool onWebkit = m.switchesEngine != QLatin1String("qtwebengine");
        rows.push_back({QStringLiteral("8. %1 channel switches → PSS growth (at rest, after every channel once)").arg(n),
                        onWebkit ? programText : QStringLiteral("—"), onWebkit ? QStringLiteral("—") : programText,
                        QStringLiteral("bare Qt WebEngine view, %1 × load(): ").arg(m.bareSwitches.value(QLatin1String("switches")).toInt()) + bareText,
                        QStringLiteral("—"), QStringLiteral("≤ 10 %"), verdict(!std::isnan(program), program <= 10)});
    }
    // 9. CPU while a channel plays: the default engine should be the lower.
    {
        const QJsonArray& wp = m.webkit.play;
        const QJsonArray& qp = m.qtwebengine.play;
        const auto program = values(wp, "playCpuPercent");
        const auto qtProgram = values(qp, "playCpuPercent");
        // E.g. 12 % against 15 % gives 0.8, so the WebKitGTK build is the lower.
        const double r = ratioValue(program, qtProgram);
        QString lower = QStringLiteral("—");
        // No ratio but figures on one side gives "not measured"; no figures on either side leaves
        // the em dash.
        if (!std::isnan(r))
            lower = r <= 1.0 ? QStringLiteral("met: WebKitGTK build the lower") : QStringLiteral("**missed**: Qt WebEngine build the lower");
        else if (!program.empty() || !qtProgram.empty())
            lower = QStringLiteral("not measured");
        rows.push_back({QStringLiteral("9. CPU while a channel plays its clip (%1) over 10 s, % of one core").arg(m.playClip.isEmpty() ? QStringLiteral("—") : m.playClip),
                        spread(program, percent, 1) + errors(wp), spread(qtProgram, percent, 1) + errors(qp),
                        noted(joined({baseline(kBareWebkit, m.bareWebkitPlay, "playCpuPercent", percent, 1) + errors(m.bareWebkitPlay),
                                      baseline(kBareWebkitNever, m.bareWebkitPlayNever, "playCpuPercent", percent, 1) + errors(m.bareWebkitPlayNever),
                                      baseline(kBareView, m.bareViewPlay, "playCpuPercent", percent, 1) + errors(m.bareViewPlay)}),
                              QStringLiteral("(information)")),
                        noted(ratioOf(program, qtProgram), QStringLiteral("(WebKitGTK build / Qt WebEngine build)")),
                        QStringLiteral("the default build the lower of the two (≤ 1.0 ×)"), lower});
        const auto [w, q] = both(wp, qp, "playPssMiB", mib, 1);
        rows.push_back({QStringLiteral("9a. PSS of the process tree while the channel plays (information)"), w, q,
                        joined({baseline(kBareWebkit, m.bareWebkitPlay, "playPssMiB", mib, 1),
                                baseline(kBareWebkitNever, m.bareWebkitPlayNever, "playPssMiB", mib, 1),
                                baseline(kBareView, m.bareViewPlay, "playPssMiB", mib, 1)}),
                        QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—")});
    }

    // The run's conditions come first, one cell per line under an empty two-column header, then a
    // blank line and the results table.
    QString out = QStringLiteral("| | |\n|---|---|\n");
    for (const QString& line : m.conditions)
        out += QStringLiteral("| %1 |\n").arg(line);
    out += QStringLiteral("\n") + table(rows);
    return out;
}

QString tickData(const Measurements& m)
{
    // The default build's slides (the Qt WebEngine build's when it ran alone).
    const QJsonObject& windows = m.webkit.windows.isEmpty() ? m.qtwebengine.windows : m.webkit.windows;
    QString out;
    for (const char* slide : kSlides) {
        // One vector of intervals per round of this slide, in round order; each becomes one data
        // column.
        std::vector<std::vector<double>> rounds;
        for (const auto& run : windows.value(QLatin1String("slides")).toArray()) {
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
            // Rows are numbered from 2: interval i is the one before tick i + 2, as the first tick
            // has no interval before it.
            out += QString::number(i + 2);
            for (const auto& r : rounds)
                out += QLatin1Char(' ') + (i < r.size() ? number(r[i], 3) : QStringLiteral("NaN"));
            out += QLatin1Char('\n');
        }
        // Two blank lines end a gnuplot data block, which is what the script's "index" selects.
        out += QStringLiteral("\n\n");
    }
    return out;
}

QString tickPlotScript(const QString& dataFile, const QString& pngFile, int rounds)
{
    // The only marker here is %2, so the first arg fills it with the output file.
    QString s = QStringLiteral(
        "set terminal pngcairo size 1200,800 font 'Noto Sans,10'\n"
        "set output '%2'\n"
        "set multiplot layout 2,2 title 'Interval between slide ticks (ms), every round (longer ones drawn at 40); goal: median 15 ± 1, p95 ≤ 20'\n"
        "set grid\n"
        "set xlabel 'tick'\n"
        "set ylabel 'ms since the previous tick'\n"
        "set yrange [0:40]\n"
        "set key off\n").arg(pngFile);
    // Counts the data blocks in kSlides order, matching tickData's output.
    int block = 0;
    for (const char* slide : kSlides) {
        // Columns 2 to rounds + 1 are plotted, one line per round, so `rounds` must be the number
        // of round columns tickData wrote; values above 40 are drawn at 40 to stay inside the y
        // range, and the dashed lines mark the 15 ms target and the 20 ms p95 limit.
        s += QStringLiteral("set title '%1'\n"
                            "plot for [c=2:%4] '%2' index %3 using 1:(column(c) > 40 ? 40 : column(c)) with linespoints pt 7 ps 0.4, 15 lc rgb 'black' dt 2, 20 lc rgb 'red' dt 3\n")
                 .arg(QLatin1String(slide), dataFile)
                 .arg(block++)
                 .arg(rounds + 1);
    }
    // The 2 × 2 layout has one panel for each of the four slides.
    s += QStringLiteral("unset multiplot\n");
    return s;
}

} // namespace kestrava::bench
