// What the test areas' graph pages share: the banner with the page's title
// and its Help and Back buttons, the status bar, the four charts laid out
// two by two below the banner, one chart enlarged over the others and put
// back, and the busy flags that turn a nested drawing or view change away.
// What each page shows, its graph buttons, keys and tool tips stay its own.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/graphing/GraphBanner.h"

#include <QList>
#include <QString>

#include <array>

class ChartControl;
class Form;
class QWidget;
class StatusBar;

namespace modGraphPage {

// The banner of a graph page: the title, Help ("?") and Back (left arrow)
// with their tool tips, both 50 x 36 at the banner's top 6. The page's Save
// is one of its own graph buttons, so the banner has none (SaveBtn null).
GraphBanner AddBanner(QWidget* page, const QString& title);
// The status bar with its panels "Status Messages", "Current Date" and
// "Time of Day".
StatusBar* AddStatusBar(QWidget* page);

// The page's Load layout: fitted to the screen, its caption set, the banner
// across the page, the status bar at its foot with the panels at 70 %, 15 %
// and 15 % of its width, the banner buttons right-aligned in `order` (as
// RightAlignButtons takes them), and the four charts two by two below the
// banner, each half the width and half the height left there (to the nearest
// unit, a half to the even one). Gives the charts' top, the banner's height.
int LayoutPage(Form* page, QWidget* bannerBar, StatusBar* status, const QList<QWidget*>& order,
               const ControlArray<ChartControl>& charts);

// A chart's place on the page: left, top, width, height.
using ChartPlace = std::array<int, 4>;
// Puts chart over the page's chart area (from top down to the page's foot,
// the page's width) in front of the others; its place is kept in saved.
void EnlargeChart(QWidget* page, ChartControl* chart, int top, ChartPlace& saved);
// Puts chart back in the place EnlargeChart kept.
void RestoreChart(ChartControl* chart, const ChartPlace& saved);

// Sets a busy flag for a scope and clears it on every way out, errors too.
class BusyScope {
public:
    explicit BusyScope(bool& flag) : mFlag(flag) { mFlag = true; }
    ~BusyScope() { mFlag = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& mFlag;
};

}  // namespace modGraphPage
