/*
 * Builds a row of sunken labels and refreshes the date and time panels from a one-second timer. An
 * event filter on the parent docks the bar again whenever the parent is resized. Simple style
 * hides the panels and shows a single label instead; both live in the same layout.
 */
#include "ui/forms/StatusBar.h"

#include "platform/clock/Clock.h"
#include "ui/forms/Twips.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QTimer>

StatusPanel::StatusPanel(int style, QWidget* parent) : QLabel(parent), mStyle(style) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setMargin(1);
    Refresh();
}

void StatusPanel::SetStyle(int style) {
    mStyle = style;
    Refresh();
}

int StatusPanel::Width() const { return Twips::FromPixels(width()); }

void StatusPanel::SetWidth(int twips) { setFixedWidth(std::max(0, Twips::ToPixels(twips))); }

void StatusPanel::Refresh() {
    // A text panel matches neither branch and keeps its text.
    if (mStyle == sbrTime) setText(Clock::Now().time().toString(QStringLiteral("h:mm AP")));
    else if (mStyle == sbrDate) setText(Clock::Now().date().toString(QStringLiteral("M/d/yyyy")));
}

StatusBar::StatusBar(QWidget* parent, int panels, const QString& name) : QWidget(parent) {
    setObjectName(name);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(2);
    mSimple = new QLabel(this);
    mSimple->setObjectName(QStringLiteral("SimpleText"));
    mSimple->setVisible(false);
    layout->addWidget(mSimple, 1);
    for (int i = 0; i < panels; ++i) AddPanel();
    ShowIdle();
    mClock = new QTimer(this);
    mClock->setInterval(1000);
    connect(mClock, &QTimer::timeout, this, [this] {
        for (StatusPanel* p : mPanels)
            if (p->Style() != sbrText) p->Refresh();
    });
    mClock->start();
    if (parent) parent->installEventFilter(this);
}

void StatusBar::DockAtBottom() {
    QWidget* p = parentWidget();
    if (!p) return;
    // A height of 0 falls back to the size hint.
    const int h = height() > 0 ? height() : sizeHint().height();
    setGeometry(0, p->height() - h, p->width(), h);
}

bool StatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) DockAtBottom();
    // The base class result is returned, so the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

StatusPanel* StatusBar::Panels(int index) const {
    return index >= 1 && index <= mPanels.size() ? mPanels.at(index - 1) : nullptr;
}

StatusPanel* StatusBar::AddPanel(int style, const QString& toolTip) {
    auto* panel = new StatusPanel(style, this);
    panel->setObjectName(QStringLiteral("Panel%1").arg(mPanels.size() + 1));
    panel->setToolTip(toolTip);
    // A panel added in simple style starts hidden; SetStyle shows it on the return to another
    // style.
    panel->setVisible(mStyle == sbrNormal);
    // Only the first panel stretches, so it takes the width the later ones leave over.
    static_cast<QHBoxLayout*>(layout())->addWidget(panel, mPanels.isEmpty() ? 1 : 0);
    mPanels.append(panel);
    return panel;
}

void StatusBar::ShowIdle() {
    if (StatusPanel* p = Panels(1)) p->SetText(kIdleText);
}

void StatusBar::SetStyle(int style) {
    mStyle = style;
    mSimple->setVisible(style == sbrSimple);
    for (StatusPanel* p : mPanels) p->setVisible(style != sbrSimple);
}
