// "Graph Plotting Legends": the legends of up to five resistance comparison
// curves, proposed by the page and edited by the operator.
#pragma once

#include "common/Variant.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

#include <QStringList>

class QLabel;
class SonicClickButton;
class TextBox;

// The legends pass in and out through mLegends, so the caller has to call SetGraphLegends before
// the form fills its boxes from them.
class frmAuxResistanceComparisonLegends : public Form {
    Q_OBJECT
public:
    static frmAuxResistanceComparisonLegends& Instance();
    static bool Exists();
    explicit frmAuxResistanceComparisonLegends(QWidget* parent = nullptr);
    ~frmAuxResistanceComparisonLegends() override;

    bool Canceled() const { return mCanceled; }
    QStringList GraphLegends() const { return mLegends; }
    // Stores the list only; no text box is touched here, and the list's length is not checked
    // against the five curves.
    void SetGraphLegends(const QStringList& legends) { mLegends = legends; }

    void OKClick();
    void CancelClick();
    void ClearAllClick();

    ControlArray<QLabel> LblLegendPlot{QStringLiteral("LblLegendPlot")};
    // Boxes and labels are reached by index through the control arrays, under their shared names.
    ControlArray<TextBox> TxtGraphLegend{QStringLiteral("TxtGraphLegend")};
    SonicClickButton* SonicClickClearAllBtn = nullptr;
    SonicClickButton* SonicClickOKBtn = nullptr;
    SonicClickButton* SonicClickCancelBtn = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;

protected:
    void Form_Activate() override;

private:
    QStringList mLegends;
    // Starts false, so Canceled() reports false until something sets it.
    bool mCanceled = false;
};
