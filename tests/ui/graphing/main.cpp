/*
 * Runs the graphing test suites one after another in one process and turns their summed failures
 * into the exit code, 0 or 1.
 */
#include "tests/ui/graphing/GraphTestUtil.h"

#include <QApplication>

int main(int argc, char** argv) {
  // Has to precede QApplication, which picks its platform plugin when constructed; a platform
  // already set is kept.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  int failures = 0;
  failures += RunChartControlTests(argc, argv);
  failures += RunGraphSetupTests(argc, argv);
  failures += RunColorSchemeTests(argc, argv);
  failures += RunGraphHelperTests(argc, argv);
  failures += RunGraphEventTests(argc, argv);
  failures += RunGraphSampleTests(argc, argv);
  failures += RunGraphDataFileTests(argc, argv);
  failures += RunPlotBuilderTests(argc, argv);
  failures += RunGraphWindowTests(argc, argv);
  failures += RunGraphFileFuzzInputTests(argc, argv);
  return failures == 0 ? 0 : 1;
}
