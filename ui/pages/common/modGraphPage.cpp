/*
 * Builds the banner and status bar of a graph page, then sizes them and the four charts to the
 * page. The parts are created first and placed by LayoutPage, whose returned top is what
 * EnlargeChart needs to cover the chart area.
 */
#include "ui/pages/common/modGraphPage.h"

#include "ui/forms/Form.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/Twips.h"
#include "ui/graphing/ChartControl.h"
#include "ui/graphing/modGraphics.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QFrame>
#include <QLabel>

namespace modGraphPage {

GraphBanner AddBanner(QWidget* page, const QString& title) {
    GraphBanner b = AddGraphBanner(page);
    b.LabelBanner->setText(title);
    b.LabelBanner->resize(b.LabelBanner->sizeHint().width() + 8, b.LabelBanner->height());
    b.HelpBtn->setText(QStringLiteral("?"));
    b.HelpBtn->setToolTip(QStringLiteral("Show Quorvane Help Topic"));
    b.BackBtn->setText(QStringLiteral("\u2190"));
    b.BackBtn->setToolTip(QStringLiteral("Return to Previous Screen"));
    // Deleting the button also takes it out of its parent; the pointer is cleared because the
    // banner is returned by value and would carry it on.
    delete b.SaveBtn;
    b.SaveBtn = nullptr;
    for (SonicClickButton* button : {b.HelpBtn, b.BackBtn}) {
        button->resize(50, 36);
        button->move(button->x(), 6);
    }
    return b;
}

StatusBar* AddStatusBar(QWidget* page) {
    auto* status = new StatusBar(page, 0);
    status->AddPanel(sbrText, QStringLiteral("Status Messages"));
    status->AddPanel(sbrDate, QStringLiteral("Current Date"));
    status->AddPanel(sbrTime, QStringLiteral("Time of Day"));
    return status;
}

// The page is fitted before its width and height are read, since everything below is computed from
// them. With 975 pixels left under the banner, half is 487.5 and each chart gets 488.
int LayoutPage(Form* page, QWidget* bannerBar, StatusBar* status, const QList<QWidget*>& order,
               const ControlArray<ChartControl>& charts) {
    modPageLayout::FitPageToScreen(page);
    modPageStack::SetPageCaption(page);
    const int width = page->width(), height = page->height();
    bannerBar->setGeometry(0, 0, width, bannerBar->height());
    status->setGeometry(0, height - 24, width, 24);
    // Panels are numbered from 1 and take twips, while the page width here is in pixels.
    status->Panels(1)->SetWidth(Twips::FromPixels(int(width * 0.70)));
    status->Panels(2)->SetWidth(Twips::FromPixels(int(width * 0.15)));
    status->Panels(3)->SetWidth(Twips::FromPixels(int(width * 0.15)));
    modPageLayout::RightAlignButtons(bannerBar, order);
    const int top = bannerBar->height();
    const int w2 = modGraphics::RoundEven(width / 2.0), h2 = modGraphics::RoundEven((height - top) / 2.0);
    charts(0)->setGeometry(0, top, w2, h2);
    charts(1)->setGeometry(w2, top, w2, h2);
    charts(2)->setGeometry(0, top + h2, w2, h2);
    charts(3)->setGeometry(w2, top + h2, w2, h2);
    return top;
}

// The old place must be stored before the chart moves. Enlarging it again with the same saved
// would overwrite that place with the enlarged one.
void EnlargeChart(QWidget* page, ChartControl* chart, int top, ChartPlace& saved) {
    saved = {chart->x(), chart->y(), chart->width(), chart->height()};
    chart->setGeometry(0, top, page->width(), page->height() - top);
    chart->raise();
}

void RestoreChart(ChartControl* chart, const ChartPlace& saved) {
    chart->setGeometry(saved[0], saved[1], saved[2], saved[3]);
}

}  // namespace modGraphPage
