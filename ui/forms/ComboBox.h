// The pages' combo box. Click runs when the selected entry changes (operator
// or code: SetListIndex, or SetText matching an entry of a list-style box);
// Change runs when the edit text changes by typing or by SetText. Adding
// entries selects nothing (ListIndex stays -1).
#pragma once

#include <QComboBox>

constexpr int vbComboDropdown = 0;
constexpr int vbComboDropdownList = 2;

class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(const QString& name, int style = vbComboDropdown, QWidget* parent = nullptr);

    void AddItem(const QString& item, int index = -1);
    void RemoveItem(int index);
    void Clear();
    int ListCount() const { return count(); }
    QString List(int index) const { return itemText(index); }
    int ListIndex() const { return currentIndex(); }
    void SetListIndex(int index);
    int ItemData(int index) const { return itemData(index).toInt(); }
    void SetItemData(int index, int value) { setItemData(index, value); }
    int NewIndex() const { return mNewIndex; }
    QString Text() const { return currentText(); }
    void SetText(const QString& text);
    int Style() const { return mStyle; }

signals:
    void Click();
    void Change();

private:
    int mStyle;
    int mNewIndex = -1;
    bool mSilent = false;
};
