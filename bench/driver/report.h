#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace kestrava::bench {

// Everything one run measured, as the measuring code wrote it down.
struct Measurements {
    QJsonArray program;    // Outside::programRound(), one per round
    QJsonArray bareWindow; // Outside::bareWindowRound()
    QJsonArray bareView;   // Outside::bareViewRound()
    QJsonObject windows;   // kestrava-bench-windows --mode windows
    QJsonObject switches;  // kestrava-bench-windows --mode switches
    QJsonObject bareSwitches; // kestrava-bench-windows --mode switches-bare
    QStringList conditions; // when and on what it ran
};

// The results table (Markdown): figure, program, baseline, ratio, goal, verdict.
QString resultsTable(const Measurements& m);
// The tick intervals of the program's four slides, one gnuplot data block per
// slide and a column per round, and the script that draws them.
QString tickData(const Measurements& m);
QString tickPlotScript(const QString& dataFile, const QString& pngFile, int rounds);

} // namespace kestrava::bench
