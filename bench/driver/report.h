#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace kestrava::bench {

// What one build of the program measured.
struct EngineRuns {
    QJsonArray rounds;   // Outside::programRound(), one per round
    QJsonArray play;     // Outside::programPlayRound()
    QJsonObject windows; // kestrava-bench-windows --mode windows, every round
};

// Everything one run measured, as the measuring code wrote it down.
struct Measurements {
    EngineRuns webkit;      // the program built on WebKitGTK (the default)
    EngineRuns qtwebengine; // the program built on Qt WebEngine
    QJsonArray bareWindow;  // Outside::bareWindowRound()
    QJsonArray bareWebkitView;      // Outside::bareViewRound(), kestrava-bare-webkit-view
    QJsonArray bareWebkitViewNever; // the same with --compositing never
    QJsonArray bareView;            // the same, kestrava-bare-view (Qt WebEngine)
    QJsonArray bareWebkitPlay;      // Outside::barePlayRound(), kestrava-bare-webkit-view
    QJsonArray bareWebkitPlayNever; // the same with --compositing never
    QJsonArray bareViewPlay;        // the same, kestrava-bare-view
    QJsonObject switches;     // kestrava-bench-windows --mode switches
    QJsonObject bareSwitches; // kestrava-bench-windows --mode switches-bare
    QString switchesEngine;   // the build the switches ran in
    QString playClip;         // the file the channel page played
    QStringList conditions;   // when and on what it ran
};

// The results table (Markdown): figure, the program on each engine,
// baseline, ratio, goal, verdict.
QString resultsTable(const Measurements& m);
// The tick intervals of the program's four slides, one gnuplot data block per
// slide and a column per round, and the script that draws them.
QString tickData(const Measurements& m);
QString tickPlotScript(const QString& dataFile, const QString& pngFile, int rounds);

} // namespace kestrava::bench
