// "Junction Calibration - Graph": the points (Vj against Tj) of the chosen
// channels with the fitted line and its results (graph type 30). Filled by
// the run page and the calibration file viewer; point tips, a legend that
// moves on a click, and pictures saved into the calibration folder.
#pragma once

#include "common/Variant.h"
#include "ui/forms/Form.h"

#include <memory>

class ChartControl;
class QFrame;
class QLabel;
class SonicClickButton;
class StatusBar;
class clsGrInfo;

class frmJunctionCalibGraphT : public Form {
    Q_OBJECT
public:
    static frmJunctionCalibGraphT& Instance();
    explicit frmJunctionCalibGraphT(QWidget* parent = nullptr);
    ~frmJunctionCalibGraphT() override;

    void SaveBmpName(const QString& name) { mSaveBmpName = name; }
    QString SaveBmpNameValue() const { return mSaveBmpName; }
    // selChs 1..8, grData (channel, part) as the engine gives it, the channel
    // with the largest Vj and an optional name for the title.
    void UpdateData(const Variant& selChs, const Variant& grData, int nMaxPlot, const Variant& name = Variant());
    bool GrSaved() const { return mGrSaved; }
    void SetGrSaved(bool saved) { mGrSaved = saved; }
    void ToggleEnabled(SonicClickButton* button, bool enabled) override;

    // The chart's request for a point's tip text.
    void PointTipText(int index, QString& text) const;
    void LegendClick();
    void SaveClick();
    void Back();

    ChartControl* TChart1 = nullptr;
    QLabel* LabelBanner = nullptr;
    SonicClickButton* SonicClickSaveBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
    SonicClickButton* SonicClickBackArrowBtn = nullptr;
    StatusBar* Status = nullptr;
    int LegendPos() const { return mLegendPos; }
    int ColorScheme() const { return mColorScheme; }
    QString TitleSuffix() const { return mTitleSuffix; }
    const QStringList& SavedPictures() const { return mSavedPictures; }

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

private:
    void DrawCalibGraph();
    void SaveGraphPicture(int imgType, bool useNeg);

    QFrame* mShapeBannerBar = nullptr;
    QString mSaveBmpName;
    Variant mSelChs;
    Variant mGrData;
    int mGraphType = 0;
    int mMaxPlotCh = 0;
    QString mTitleSuffix;
    std::unique_ptr<clsGrInfo> mGrInfo;
    int mColorScheme = 4;
    int mLegendPos = 0;
    bool mActivated = false;
    bool mGrSaved = false;
    QStringList mSavedPictures;
};
