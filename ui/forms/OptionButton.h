// Option button and check box of the pages. Click runs when the value changes,
// by the operator or from code: selecting an option button that is selected
// already, or giving a check box the value it has, raises nothing; clearing
// an option button from code raises nothing either.
#pragma once

#include <QCheckBox>
#include <QRadioButton>

constexpr int vbUnchecked = 0;
constexpr int vbChecked = 1;
constexpr int vbGrayed = 2;

class OptionButton : public QRadioButton {
    Q_OBJECT
public:
    explicit OptionButton(const QString& name, const QString& caption = QString(), QWidget* parent = nullptr);
    bool Value() const { return isChecked(); }
    void SetValue(bool value);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }

signals:
    void Click();

protected:
    bool event(QEvent* e) override;

private:
    void JoinContainerGroup();
};

class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckBox(const QString& name, const QString& caption = QString(), QWidget* parent = nullptr);
    // vbUnchecked, vbChecked or vbGrayed.
    int Value() const;
    void SetValue(int value);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }

signals:
    void Click();
};
