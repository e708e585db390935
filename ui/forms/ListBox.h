// The pages' list box: entries with a whole number of item data each, one
// selected entry (ListIndex) or, with MultiSelect, any number of selected
// entries. Click runs when the current entry changes (operator or code).
#pragma once

#include <QListWidget>

constexpr int vbMultiSelectNone = 0;
constexpr int vbMultiSelectSimple = 1;
constexpr int vbMultiSelectExtended = 2;

class ListBox : public QListWidget {
    Q_OBJECT
public:
    explicit ListBox(const QString& name, QWidget* parent = nullptr);

    void AddItem(const QString& item, int index = -1);
    void RemoveItem(int index);
    void Clear();
    int ListCount() const { return count(); }
    QString List(int index) const;
    int ListIndex() const { return currentRow(); }
    void SetListIndex(int index);
    int ItemData(int index) const;
    void SetItemData(int index, int value);
    int NewIndex() const { return mNewIndex; }
    QString Text() const { return ListIndex() >= 0 ? List(ListIndex()) : QString(); }

    int MultiSelect() const { return mMultiSelect; }
    void SetMultiSelect(int mode);
    bool Selected(int index) const;
    void SetSelected(int index, bool selected);
    int SelCount() const { return int(selectedItems().size()); }

signals:
    void Click();
    void DblClick();

private:
    int mMultiSelect = vbMultiSelectNone;
    int mNewIndex = -1;
};
