/*
 * Shows the stages of a compact model as grid rows and paints a picture behind the controls. The
 * two halves are independent: UpdateModel fills the grid when the caller hands over new lists,
 * while ActivatePage loads and places the picture at each activation for paintEvent to draw. The
 * grid exists from the constructor on, so UpdateModel may come before the page is shown.
 */
#include "ui/pages/analysis/frmAuxCompactRCModelShow.h"

#include "ui/forms/SSDBGrid.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/shell/modGlobals.h"

#include <QFile>
#include <QPainter>

namespace {
const QString kPicture = QStringLiteral("Run-time Art/") + QStringLiteral("RCmodel.gif");
}

frmAuxCompactRCModelShow::frmAuxCompactRCModelShow()
    : AnalysisPage(QStringLiteral("frmAuxCompactRCModelShow"), QStringLiteral("RC Model Parameters"), 6600, 6000) {
    // The view has Help and Back only.
    SonicClickHomeBtn->setVisible(false);
    GridRCParams = new SSDBGrid(QStringLiteral("GridRCParams"), FrameMain);
    GridRCParams->setGeometry(0, 0, 322, 300);
    GridRCParams->SetCaption(QStringLiteral("RC Model Parameters (Cauer)"));
    GridRCParams->SetFieldSeparator(QStringLiteral("\t"));
    GridRCParams->SetCols(4);
    const QStringList heads{QStringLiteral("Stage"), QStringLiteral("Tau (sec)"), QString::fromUtf8("R (\u00B0C/W)"),
                            QString::fromUtf8("C (J/\u00B0C)")};
    const int widths[] = {600, 1400, 1400, 1400};
    for (int c = 0; c < 4; ++c) {
        GridRCParams->Columns(c).SetCaption(heads[c]);
        GridRCParams->Columns(c).SetWidth(widths[c]);
        GridRCParams->Columns(c).SetLocked(true);
    }
}

frmAuxCompactRCModelShow::~frmAuxCompactRCModelShow() = default;

void frmAuxCompactRCModelShow::LoadPage() {
    // The grid stands at the left; the picture takes the right of the page.
    FrameMain->move(12, FrameMain->y());
    // Back takes the place of the hidden Home, beside Help.
    SonicClickBackArrowBtn->move(SonicClickHomeBtn->x() + SonicClickHomeBtn->width() - SonicClickBackArrowBtn->width(),
                                 SonicClickBackArrowBtn->y());
}

bool frmAuxCompactRCModelShow::LeavePage() {
    // Back keeps the view loaded; it shows the same model next time.
    return true;
}

// The arguments come as R, tau, C, but the grid shows tau before R.
void frmAuxCompactRCModelShow::UpdateModel(const QStringList& rTexts, const QStringList& tauTexts,
                                           const QStringList& cTexts) {
    mR = rTexts;
    mTau = tauTexts;
    mC = cTexts;
    GridRCParams->RemoveAll();
    // The tau list sets the number of rows. A shorter R or C list gives empty cells, since value()
    // returns an empty string past the end; row numbers start at 1.
    for (int k = 0; k < mTau.size(); ++k)
        GridRCParams->AddItem(QString::number(k + 1) + QStringLiteral("\t") + mTau.value(k) + QStringLiteral("\t") +
                              mR.value(k) + QStringLiteral("\t") + mC.value(k));
}

void frmAuxCompactRCModelShow::ActivatePage() {
    const QString path = modGlobals::G().gProgramDir + kPicture;
    mPicture = QFile::exists(path) ? QPixmap(path) : QPixmap();
    mPictureRect = QRect();
    if (!mPicture.isNull()) {
        const int top = ShapeBannerBar ? ShapeBannerBar->geometry().bottom() + 1 : 0;
        const int bottom = Status ? Status->geometry().top() : height();
        // Dividing by 1.8 and not by 2 puts the picture right of the centre: a page 800 wide and a
        // picture 260 wide give 540 / 1.8 = 300, where centring would give 270.
        const int left = int((width() - mPicture.width()) / 1.8);
        // The width is the picture's own, while the height fills the space between banner and
        // status bar, so drawing stretches it vertically. Without such space the rectangle is
        // empty and paintEvent draws nothing.
        mPictureRect = QRect(left, top, mPicture.width(), std::max(0, bottom - top));
    }
    update();
}

void frmAuxCompactRCModelShow::paintEvent(QPaintEvent* event) {
    AnalysisPage::paintEvent(event);
    if (mPicture.isNull() || mPictureRect.isEmpty()) return;
    QPainter p(this);
    p.drawPixmap(mPictureRect, mPicture);
}
