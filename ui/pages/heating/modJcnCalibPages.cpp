#include "ui/pages/heating/modJcnCalibPages.h"

#include "platform/clock/Clock.h"
#include "ui/forms/Form.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/Twips.h"
#include "ui/pages/heating/frmAuxViewGraphJcnCalib.h"
#include "ui/pages/heating/frmJunctionCalibSetup.h"
#include "ui/shell/frmSystemMainPage.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QCoreApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QThread>

namespace modJcnCalibPages {

namespace {
constexpr int kBannerHeight = 44;

QString CssColor(int vb) {
    return QStringLiteral("#%1%2%3")
        .arg(vb & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((vb >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((vb >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

void ApplyColors(QWidget* w) {
    QString css;
    const QVariant b = w->property("vbBackColor"), f = w->property("vbForeColor");
    if (b.isValid()) css += QStringLiteral("background-color: %1;").arg(CssColor(b.toInt()));
    if (f.isValid()) css += QStringLiteral("color: %1;").arg(CssColor(f.toInt()));
    w->setStyleSheet(css);
}
}  // namespace

PageFrame AddPageFrame(Form* page, const QString& banner, int mainWidth, int mainHeight) {
    PageFrame f;
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, QColor(0xd4, 0xdc, 0xe8));
    page->setPalette(pal);
    f.ShapeBannerBar = new QFrame(page);
    f.ShapeBannerBar->setObjectName(QStringLiteral("ShapeBannerBar"));
    f.ShapeBannerBar->setStyleSheet(QStringLiteral("#ShapeBannerBar { background-color: #0a1f40; }"));
    f.ShapeBannerBar->setGeometry(0, 0, 800, kBannerHeight);
    f.LabelBanner = new QLabel(banner, f.ShapeBannerBar);
    f.LabelBanner->setObjectName(QStringLiteral("LabelBanner"));
    QFont bf = f.LabelBanner->font();
    bf.setPointSize(15);
    bf.setBold(true);
    f.LabelBanner->setFont(bf);
    f.LabelBanner->setStyleSheet(QStringLiteral("color: #ffffff; background: transparent;"));
    f.LabelBanner->setGeometry(12, 4, 520, kBannerHeight - 8);
    f.FrameMain = new QFrame(page);
    f.FrameMain->setObjectName(QStringLiteral("FrameMain"));
    f.FrameMain->setGeometry(0, kBannerHeight + 4, mainWidth, mainHeight);
    f.Status = new StatusBar(page, 0);
    f.Status->AddPanel(sbrText, QStringLiteral("Status Messages"));
    f.Status->AddPanel(sbrDate, QStringLiteral("Current Date"));
    f.Status->AddPanel(sbrTime, QStringLiteral("Time of Day"));
    f.Status->ShowIdle();
    for (int i = 1; i <= 3; ++i) f.Status->Panels(i)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return f;
}

SonicClickButton* AddBannerButton(const PageFrame& frame, const QString& name, const QString& caption, int width,
                                  const QString& tip) {
    auto* b = new SonicClickButton(name, caption, frame.ShapeBannerBar);
    b->setToolTip(tip);
    b->SetFaceColor(QColor(0x1f, 0x4e, 0x8c));
    b->setGeometry(0, 5, width, kBannerHeight - 10);
    return b;
}

void LayoutPage(Form* page, const PageFrame& frame, const QList<QWidget*>& rightToLeft) {
    page->SetKeyPreview(true);
    modPageLayout::FitPageToScreen(page);
    modPageStack::SetPageCaption(page);
    frame.ShapeBannerBar->setGeometry(0, 0, page->width(), kBannerHeight);
    frame.FrameMain->move((page->width() - frame.FrameMain->width()) / 2, frame.FrameMain->y());
    // The status bar along the bottom edge.
    const int sh = std::max(frame.Status->sizeHint().height(), 22);
    frame.Status->setGeometry(0, page->height() - sh, page->width(), sh);
    const int w = Twips::Width(page);
    frame.Status->Panels(1)->SetWidth(w * 70 / 100);
    frame.Status->Panels(2)->SetWidth(w * 15 / 100);
    frame.Status->Panels(3)->SetWidth(w * 15 / 100);
    QList<QWidget*> buttons{nullptr};
    buttons << rightToLeft;
    modPageLayout::RightAlignButtons(frame.ShapeBannerBar, buttons);
}

QLabel* AddLabel(QWidget* parent, const QString& name, const QString& text, int x, int y, int w, int h) {
    auto* l = new QLabel(text, parent);
    if (!name.isEmpty()) l->setObjectName(name);
    l->setGeometry(x, y, w, h);
    return l;
}

void SetBackColor(QWidget* w, int vbColor) {
    w->setProperty("vbBackColor", vbColor);
    ApplyColors(w);
}

void SetForeColor(QWidget* w, int vbColor) {
    w->setProperty("vbForeColor", vbColor);
    ApplyColors(w);
}

int BackColorOf(const QWidget* w) { return w->property("vbBackColor").isValid() ? w->property("vbBackColor").toInt() : -1; }
int ForeColorOf(const QWidget* w) { return w->property("vbForeColor").isValid() ? w->property("vbForeColor").toInt() : -1; }

bool WaitUntil(const std::function<bool()>& done, double seconds) {
    QElapsedTimer real;
    real.start();
    while (!done()) {
        if (real.elapsed() >= qint64(seconds * 1000)) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done()) break;
        QThread::msleep(1);
    }
    return true;
}

void ShowHelp(short topic) { modDialogParts::ShowHelpTopic(topic); }

void RegisterPages() {
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmJunctionCalibSetup"),
                                      [] { return &frmJunctionCalibSetup::Instance(); });
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmAuxViewGraphJcnCalib"),
                                      [] { return &frmAuxViewGraphJcnCalib::Instance(); });
}

void UnregisterPages() {
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmJunctionCalibSetup"), {});
    frmSystemMainPage::SetPageFactory(QStringLiteral("frmAuxViewGraphJcnCalib"), {});
}

}  // namespace modJcnCalibPages
