// "Analysis Utilities": one button per analysis tool. Each button opens its
// page by name through the page registry; a tool whose page is not part of
// the program stays greyed. The states are refreshed at every activation.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/pages/analysis/AnalysisPage.h"

#include <QString>

class QGroupBox;
class QLabel;
class SonicClickButton;

class frmAuxAnalysisMenu : public AnalysisPage {
    Q_OBJECT
public:
    explicit frmAuxAnalysisMenu(QWidget* parent = nullptr);

    // The page each button opens.
    static QString TransTarget(int index);
    static QString PlotTarget(int index);
    static QString ThermocoupleTarget();
    // Greys the buttons whose pages are not registered.
    void RefreshButtons();

    QLabel* Label1 = nullptr;
    QGroupBox* FrameCurrentCal = nullptr;
    QGroupBox* FrameVoltageCal = nullptr;
    QGroupBox* Frame1 = nullptr;
    ControlArray<SonicClickButton> SonicClickTransAnalysis{QStringLiteral("SonicClickTransAnalysis")};
    ControlArray<SonicClickButton> SonicClickPlotAnalysis{QStringLiteral("SonicClickPlotAnalysis")};
    SonicClickButton* SonicClickThermocoupleLogging = nullptr;

protected:
    void LoadPage() override;
    void ActivatePage() override;

private:
    void Open(const QString& pageName);
};
