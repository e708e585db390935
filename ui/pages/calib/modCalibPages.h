// What the instrument calibration pages share: colours as the pages give
// them, the bounded waits for the engine, the reading of an operator's number
// and the registration of the hub with the main page. The pages that the hub
// opens for the thermocouple and calibrator commands are looked up by name,
// so they join the hub when they are built.
#pragma once

#include "common/Variant.h"
#include "common/VariantAccess.h"

#include <QString>
#include <QStringList>

#include <functional>

class Form;
class QWidget;

namespace modCalibPages {

constexpr short kHelpTopic = 10;
// Colours (0xBBGGRR).
constexpr int kGrey = 0x808080;
constexpr int kGreen = 0x00FF00;
constexpr int kRed = 0x0000FF;
constexpr int kDarkGreen = 0x008000;
constexpr int kLightYellow = 0xC0FFFF;
constexpr int kLightGrey = 0xC0C0C0;
constexpr int kGoodCell = 0x80FF80;

void SetBackColor(QWidget* w, int vbColor);
void SetForeColor(QWidget* w, int vbColor);
int BackColorOf(const QWidget* w);   // -1 when never set
int ForeColorOf(const QWidget* w);

// Turns the event loop (server events included) until done() or `seconds`
// of real time have passed: the server is a peer process, awaited in real
// time also on the virtual clock. True when done() came true.
bool WaitUntil(const std::function<bool()>& done, double seconds);

// The leading decimal number of an operator's text (leading blanks skipped;
// "1.25 V" gives 1.25). False when the text does not begin with a number.
bool LeadingNumber(const QString& text, double& value);

// Element i of a one-dimensional array, Empty outside it or for a non-array.
using VariantAccess::ElementOf;

// The system parameter at a SysParamConst index of gSysParams (0 when absent).
double SysParam(int index);
// The booster is the active power accessory (kSp_PwrAccType 1).
bool BoosterActive();

// Pages opened by name ("frmInstCalibTc", "frmInstCalibCalibrator"): the
// factory of a page that is part of the program.
using PageFactory = std::function<Form*()>;
void SetPageFactory(const QString& pageName, PageFactory factory);
Form* Page(const QString& pageName);
// The names that have a factory, sorted.
QStringList PageNames();

// Makes the hub, the wind-tunnel and the checkout pages reachable from the
// main page and the thermocouple page from the hub; Unregister removes them
// (tests).
void RegisterPages();
void UnregisterPages();

}  // namespace modCalibPages
