#pragma once
// Shared bits of the graphing tests: each test class has a runner called by main.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

int RunChartControlTests(int argc, char** argv);
int RunGraphSetupTests(int argc, char** argv);
int RunColorSchemeTests(int argc, char** argv);
int RunGraphHelperTests(int argc, char** argv);
int RunGraphEventTests(int argc, char** argv);
int RunGraphSampleTests(int argc, char** argv);
int RunGraphDataFileTests(int argc, char** argv);
int RunPlotBuilderTests(int argc, char** argv);
int RunGraphWindowTests(int argc, char** argv);
int RunGraphFileFuzzInputTests(int argc, char** argv);

inline QString Deg() { return QStringLiteral("\u00BA"); }
