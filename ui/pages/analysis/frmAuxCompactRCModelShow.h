// "RC Model Parameters": the compact model's Cauer stages in a grid (stage,
// tau, R, C) beside the picture of the ladder ("Run-time Art/RCmodel.gif" of
// the program folder).
#pragma once

#include "ui/pages/analysis/AnalysisPage.h"

#include <QPixmap>
#include <QStringList>

class SSDBGrid;

class frmAuxCompactRCModelShow : public AnalysisPage {
    Q_OBJECT
public:
    frmAuxCompactRCModelShow();
    ~frmAuxCompactRCModelShow() override;

    // Keeps the three column lists (element k is stage k) and fills the grid.
    void UpdateModel(const QStringList& rTexts, const QStringList& tauTexts, const QStringList& cTexts);
    int Count() const { return int(mTau.size()); }
    bool HasPicture() const { return !mPicture.isNull(); }
    QRect PictureRect() const { return mPictureRect; }

    SSDBGrid* GridRCParams = nullptr;

protected:
    void LoadPage() override;
    void ActivatePage() override;
    bool LeavePage() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList mR, mTau, mC;
    QPixmap mPicture;
    QRect mPictureRect;
};
