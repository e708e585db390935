/*
 * Puts index-based calls, counted from 0, on top of QListWidget. The number that belongs to an
 * entry is stored in the entry itself under Qt::UserRole, so it stays with its text when entries
 * before it come or go. Handlers are reached through FormHandlers::Run.
 */
#include "ui/forms/ListBox.h"

#include "ui/forms/FormHandlers.h"

ListBox::ListBox(const QString& name, QWidget* parent) : QListWidget(parent) {
    setObjectName(name);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::currentRowChanged, this, [this] { FormHandlers::Run([&] { emit Click(); }); });
    connect(this, &QListWidget::itemDoubleClicked, this, [this] { FormHandlers::Run([&] { emit DblClick(); }); });
}

void ListBox::AddItem(const QString& item, int index) {
    // An index outside the list appends: with 3 entries, both -1 and 5 give 3.
    mNewIndex = index < 0 || index > count() ? count() : index;
    insertItem(mNewIndex, item);
    QListWidgetItem* it = this->item(mNewIndex);
    it->setData(Qt::UserRole, 0);
}

void ListBox::RemoveItem(int index) {
    // takeItem hands the entry over to the caller, so it must be deleted here.
    if (index >= 0 && index < count()) delete takeItem(index);
}

void ListBox::Clear() {
    // Emptying the list would change the current row and run Click. The earlier blocking state is
    // put back, not simply switched off.
    const bool blocked = blockSignals(true);
    clear();
    blockSignals(blocked);
}

QString ListBox::List(int index) const {
    const QListWidgetItem* it = item(index);
    return it ? it->text() : QString();
}

void ListBox::SetListIndex(int index) {
    if (index < -1 || index >= count()) return;
    setCurrentRow(index);
    if (index == -1) clearSelection();
}

int ListBox::ItemData(int index) const {
    const QListWidgetItem* it = item(index);
    return it ? it->data(Qt::UserRole).toInt() : 0;
}

void ListBox::SetItemData(int index, int value) {
    if (QListWidgetItem* it = item(index)) it->setData(Qt::UserRole, value);
}

void ListBox::SetMultiSelect(int mode) {
    mMultiSelect = mode;
    setSelectionMode(mode == vbMultiSelectSimple     ? QAbstractItemView::MultiSelection
                     : mode == vbMultiSelectExtended ? QAbstractItemView::ExtendedSelection
                                                     : QAbstractItemView::SingleSelection);
}

bool ListBox::Selected(int index) const {
    const QListWidgetItem* it = item(index);
    return it && it->isSelected();
}

void ListBox::SetSelected(int index, bool selected) {
    QListWidgetItem* it = item(index);
    if (!it) return;
    if (mMultiSelect == vbMultiSelectNone) {
        // Goes through the current row so that ListIndex follows the selection.
        if (selected) setCurrentRow(index);
        else it->setSelected(false);
        return;
    }
    it->setSelected(selected);
}
