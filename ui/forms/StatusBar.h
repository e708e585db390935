// The status bar docked at the bottom of a page: panels numbered from 1
// (Panels(1)->SetText(...)), or one simple text across the bar in simple
// style. Panel 1 starts with the idle text "Status Messages". Date and time
// panels show the platform clock's date and time of day.
#pragma once

#include <QLabel>
#include <QList>
#include <QWidget>

class QTimer;

constexpr int sbrNormal = 0;
constexpr int sbrSimple = 1;
// Panel styles.
constexpr int sbrText = 0;
constexpr int sbrTime = 5;
constexpr int sbrDate = 6;

class StatusPanel : public QLabel {
    Q_OBJECT
public:
    StatusPanel(int style, QWidget* parent);
    QString Text() const { return text(); }
    void SetText(const QString& text) { setText(text); }
    int Style() const { return mStyle; }
    void SetStyle(int style);
    QString ToolTipText() const { return toolTip(); }
    void SetToolTipText(const QString& tip) { setToolTip(tip); }
    // Width in twips.
    int Width() const;
    void SetWidth(int twips);
    void Refresh();

private:
    int mStyle;
};

class StatusBar : public QWidget {
    Q_OBJECT
public:
    static inline const QString kIdleText = QStringLiteral("Status Messages");

    explicit StatusBar(QWidget* parent = nullptr, int panels = 1, const QString& name = QStringLiteral("StatusBar"));

    // Panel `index` from 1; null outside 1..PanelCount.
    StatusPanel* Panels(int index) const;
    int PanelCount() const { return int(mPanels.size()); }
    StatusPanel* AddPanel(int style = sbrText, const QString& toolTip = QString());
    // Shows the idle text in panel 1.
    void ShowIdle();
    // Along the bottom edge of its parent, as wide as the parent; it stays
    // docked there whenever the parent is resized.
    void DockAtBottom();

    int Style() const { return mStyle; }
    void SetStyle(int style);
    QString SimpleText() const { return mSimple->text(); }
    // Shown across the bar in simple style.
    void SetSimpleText(const QString& text) { mSimple->setText(text); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<StatusPanel*> mPanels;
    QLabel* mSimple;
    QTimer* mClock;
    int mStyle = sbrNormal;
};
