// The up-down (spin) control paired with a buddy text box. Value, Min, Max and
// Increment are 32-bit integers. Writing Value (clamped to Min..Max) writes it
// to the buddy's text; Change runs only when Value changes. The arrows read the
// buddy's number first (when it holds one within the range), then step by
// Increment up to Max or down to Min, raising MouseDown, UpClick or DownClick
// and Change.
#pragma once

#include <QPointer>
#include <QWidget>

class QToolButton;

class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(const QString& name, QWidget* parent = nullptr);

    int Value() const { return mValue; }
    void SetValue(int value);
    int Min() const { return mMin; }
    void SetMin(int value);
    int Max() const { return mMax; }
    void SetMax(int value);
    int Increment() const { return mIncrement; }
    void SetIncrement(int value) { mIncrement = value; }
    // The buddy: a TextBox, MaskEdBox or any QLineEdit.
    QWidget* Buddy() const { return mBuddy; }
    void SetBuddy(QWidget* buddy);
    // Writes Value into the buddy again (after the buddy was typed into).
    void ShowValue() { WriteBuddy(); }

    // What an arrow press does.
    void StepUp();
    void StepDown();

signals:
    void Change();
    void UpClick();
    void DownClick();
    void MouseDown();

private:
    void SyncFromBuddy();
    void WriteBuddy();
    int mValue = 0;
    int mMin = 0;
    int mMax = 10;
    int mIncrement = 1;
    QPointer<QWidget> mBuddy;
    QToolButton* mUp;
    QToolButton* mDown;
};
