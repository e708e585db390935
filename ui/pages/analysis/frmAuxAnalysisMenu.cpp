/*
 * Shows a menu of analysis tools and opens the page behind the chosen button. The tables pair a
 * caption with a page name, and a button's index in its control array is its row in the table. A
 * click turns the index into a page name through TransTarget or PlotTarget and passes it to Open.
 * RefreshButtons uses the same functions, so a button is enabled according to the very page it
 * would open.
 */
#include "ui/pages/analysis/frmAuxAnalysisMenu.h"

#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/pages/analysis/modAnalysisPages.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/shell/modFileUtils.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>

namespace {

struct Tool {
    const char* caption;
    const char* page;
};
// The row order sets both the button's place and its index. The page text must equal the name
// under which the page is registered, or the button stays grey.
const Tool kTrans[] = {
    {"Rjc Determination (JEDEC 51-14)", "frmAuxRjcJEDEC"},
    {"Heating Curve Plot Comparison", "frmAuxHeatingComparison"},
    {"Structure Function Plot Comparison", "frmAuxStructureFunctionComparison"},
    {"RC Model Simulation", "frmAuxRcModelFileSimulation"},
    {"Compact RC Model Generation", "frmAuxCompactRCModelGeneration"},
    {"Thermal Waveform Simulation", "frmAuxWaveFormSimulation"},
    {"Power Cycle Wizard", "frmAuxPwrCycWizard"},
    {"GaN MOSFET Test Wizard", "frmAuxGanWiz"},
};
const Tool kPlot[] = {
    {"SOA Plot", "frmAuxSOAplot"},
    {"Steady State Power Derating Plot", "frmAuxPowerDerating"},
    {"Junction Calibration Plot", "frmAuxViewGraphJcnCalib"},
    {"Resistance Comparison Plot", "frmAuxResistanceComparison"},
    {"Resistance Network Computing", "frmAuxResistanceNetworkComputing"},
};
const Tool kThermocouple = {"Thermocouple Logging", "frmAuxThermocoupleLogging"};

constexpr int kButtonWidth = 4400;
constexpr int kButtonHeight = 600;
// Height 600 plus a gap of 160. The eighth row starts at 400 + 7 * 760 = 5720 and ends at 6320,
// inside the 6600 of its frame; a ninth would end at 7080 and need a taller frame.
constexpr int kButtonStep = 760;

}  // namespace

frmAuxAnalysisMenu::frmAuxAnalysisMenu(QWidget* parent)
    : AnalysisPage(QStringLiteral("frmAuxAnalysisMenu"), QStringLiteral("Analysis Utilities"), 10800, 7200, parent) {
    // A second pointer to the base class's banner label, not a new label; the next line changes
    // that label's object name.
    Label1 = LabelBanner;
    Label1->setObjectName(QStringLiteral("Label1"));
    // Turns off F2 and F4 here, so the menu is left through the banner buttons.
    SetHandlesKeys(false);

    FrameCurrentCal = modPageFrame::AddFrame(FrameMain, QStringLiteral("FrameCurrentCal"),
                                             QStringLiteral("Transient Analysis"), 0, 200, 5200, 6600);
    FrameVoltageCal = modPageFrame::AddFrame(FrameMain, QStringLiteral("FrameVoltageCal"),
                                             QStringLiteral("Plotting Utilities"), 5600, 200, 5200, 4400);
    Frame1 = modPageFrame::AddFrame(FrameMain, QStringLiteral("Frame1"), QStringLiteral("Thermocouple Data "), 5600,
                                    5000, 5200, 1800);
    auto add = [](QGroupBox* frame, const Tool& t, int row) {
        auto* b = new SonicClickButton(QString(), QString::fromLatin1(t.caption), frame);
        Twips::Move(b, 400, 400 + row * kButtonStep, kButtonWidth, kButtonHeight);
        return b;
    };
    for (int i = 0; i < int(std::size(kTrans)); ++i) SonicClickTransAnalysis.Add(i, add(FrameCurrentCal, kTrans[i], i));
    for (int i = 0; i < int(std::size(kPlot)); ++i) SonicClickPlotAnalysis.Add(i, add(FrameVoltageCal, kPlot[i], i));
    SonicClickThermocoupleLogging = add(Frame1, kThermocouple, 0);
    SonicClickThermocoupleLogging->setObjectName(QStringLiteral("SonicClickThermocoupleLogging"));
    // The helper put this button at row 0, top 400; alone in its frame, it is moved down to 700.
    Twips::SetTop(SonicClickThermocoupleLogging, 700);

    SonicClickTransAnalysis.On(&SonicClickButton::Click, [this](int i) { Open(TransTarget(i)); });
    SonicClickPlotAnalysis.On(&SonicClickButton::Click, [this](int i) { Open(PlotTarget(i)); });
    connect(SonicClickThermocoupleLogging, &SonicClickButton::Click, this, [this] { Open(ThermocoupleTarget()); });
}

QString frmAuxAnalysisMenu::TransTarget(int index) {
    // An index outside the table gives an empty name instead of a read past its end.
    if (index < 0 || index >= int(std::size(kTrans))) return QString();
    return QString::fromLatin1(kTrans[index].page);
}

QString frmAuxAnalysisMenu::PlotTarget(int index) {
    if (index < 0 || index >= int(std::size(kPlot))) return QString();
    return QString::fromLatin1(kPlot[index].page);
}

QString frmAuxAnalysisMenu::ThermocoupleTarget() { return QString::fromLatin1(kThermocouple.page); }

void frmAuxAnalysisMenu::RefreshButtons() {
    for (int i = 0; i < SonicClickTransAnalysis.Count(); ++i)
        ToggleEnabled(SonicClickTransAnalysis(i), modAnalysisPages::HasPage(TransTarget(i)));
    for (int i = 0; i < SonicClickPlotAnalysis.Count(); ++i)
        ToggleEnabled(SonicClickPlotAnalysis(i), modAnalysisPages::HasPage(PlotTarget(i)));
    ToggleEnabled(SonicClickThermocoupleLogging, modAnalysisPages::HasPage(ThermocoupleTarget()));
}

void frmAuxAnalysisMenu::LoadPage() { RefreshButtons(); }

// Checked again on activation, so that a page registered since the load gets its button enabled.
void frmAuxAnalysisMenu::ActivatePage() { RefreshButtons(); }

// Called from click handlers. Exceptions are caught and reported here because they must not pass
// through Qt's event loop.
void frmAuxAnalysisMenu::Open(const QString& pageName) {
    try {
        modAnalysisPages::GoToPage(this, pageName);
    } catch (...) {
        modFileUtils::ErrorMsg(0, QStringLiteral("frmAuxAnalysisMenu.Open"), QString());
    }
}
