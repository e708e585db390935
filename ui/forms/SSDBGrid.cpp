/*
 * Wraps a table widget as a grid whose rows arrive as separated text and whose columns carry
 * style, lock, format, type and colours. The per-column settings live in the grid; column objects
 * hold just a grid pointer and an index. An operator's typed or picked edit passes from the
 * delegate through AcceptEdit into the table model, whose change signal raises Change and then
 * LoadRow, which resets the row's look and raises RowLoaded. The mFilling flag marks changes made
 * by the code itself, so that they raise neither Change nor RowColChange. Set the columns up
 * before adding rows, because AddItem drops fields that have no column.
 */
#include "ui/forms/SSDBGrid.h"

#include "ui/forms/FormHandlers.h"

#include "ui/forms/FormRuntime.h"
#include "ui/forms/Twips.h"

#include "common/VBFormat.h"

#include <QComboBox>
#include <QMetaProperty>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <set>

namespace {
// A check box cell reads back as "-1" when ticked and "0" when not, the same texts that IsTrueText
// accepts or turns down.
QString CheckText(Qt::CheckState s) { return s == Qt::Checked ? QStringLiteral("-1") : QStringLiteral("0"); }
// Blanks around the text and the case of "True" do not matter. Anything else, such as "2" or an
// empty text, counts as not ticked.
bool IsTrueText(const QString& t) {
    const QString s = t.trimmed();
    return s == QLatin1String("-1") || s == QLatin1String("1") || s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}
// Item data role that holds the name of the style set applied to a cell, so ApplyColumn can apply
// it again after a column change.
constexpr int kStyleSetRole = Qt::UserRole + 7;
// The low byte is red and the third byte is blue. For 0x00FF8000 this gives red 0, green 128, blue
// 255.
QColor FromOle(qint64 c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
// The display format of a column: a number is shown through the column's
// pattern, anything else as stored.
QString FormatForDisplay(const QString& text, const QString& pattern) {
    if (pattern.isEmpty()) return text;
    bool ok = false;
    // The C locale keeps the decimal sign a point whatever the system settings are. An empty text
    // fails the conversion and is returned as it is.
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok) return text;
    return VB::Format(Variant(v), pattern);
}
}  // namespace

// Opens, fills and reads back the cell editors, and swaps in the formatted text when a cell is
// painted. Editors work on the stored text (EditRole), so a display format never gets into the
// data.
class SSDBGridDelegate : public QStyledItemDelegate {
public:
    SSDBGridDelegate(SSDBGrid* grid) : QStyledItemDelegate(grid), mGrid(grid) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const SSDBGrid::ColumnInfo* info = mGrid->InfoOrNull(index.column());
        QWidget* editor = nullptr;
        if (info && info->style == ssStyleComboBox) {
            auto* combo = new QComboBox(parent);
            combo->setObjectName(QStringLiteral("CellDropDown"));
            combo->addItems(info->valueList);
            // A pick from the list is the whole edit: it is stored at once.
            QObject::connect(combo, &QComboBox::activated, combo, [this, combo] {
                // createEditor is const but the signals are not, hence the cast. commitData must
                // come before closeEditor, since the value is read from the combo while it is
                // still open. With the combo as context object the connection ends when the combo
                // is destroyed.
                auto* self = const_cast<SSDBGridDelegate*>(this);
                emit self->commitData(combo);
                emit self->closeEditor(combo, QAbstractItemDelegate::NoHint);
            });
            editor = combo;
        } else {
            editor = QStyledItemDelegate::createEditor(parent, option, index);
        }
        // Keys typed into the editor reach the grid's KeyDown and KeyPress too.
        if (editor) editor->installEventFilter(mGrid);
        // Lets eventFilter recognise keys from the editor and lets CommitEdit find it. The grid
        // holds it in a QPointer, which becomes null by itself once the view deletes the editor.
        mGrid->mEditor = editor;
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // Again, so that the grid sees a key before the delegate's own filter.
        editor->installEventFilter(mGrid);
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            const int i = combo->findText(index.data(Qt::EditRole).toString());
            combo->setCurrentIndex(i);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        QString text;
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            text = combo->currentText();
        } else {
            // Editors made by the base class expose their value as the user property of their
            // class; "text" is the fallback when there is none.
            const QByteArray prop = editor->metaObject()->userProperty().name();
            text = editor->property(prop.isEmpty() ? "text" : prop.constData()).toString();
        }
        // An edit that ends with the same text stops here, so neither BeforeColUpdate nor Change
        // is raised for it.
        if (text == index.data(Qt::EditRole).toString()) return;
        // On refusal the model is not touched, so the cell keeps its old text. On success setData
        // makes the table emit itemChanged, which leads to Change and LoadRow.
        if (!mGrid->AcceptEdit(index.row(), index.column(), text)) return;
        model->setData(index, text, Qt::EditRole);
    }
protected:
    // Replaces just the text to be painted. The item itself keeps the stored text, which CellText
    // returns.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->features & QStyleOptionViewItem::HasDisplay)
            option->text = mGrid->DisplayText(index.row(), index.column());
    }
private:
    SSDBGrid* mGrid;
};

// The strip over the column headers on which the group captions stand.
class SSDBGroupBar : public QWidget {
public:
    explicit SSDBGroupBar(SSDBGrid* grid) : QWidget(grid), mGrid(grid) {
        setObjectName(QStringLiteral("GroupHeader"));
        setFixedHeight(grid->fontMetrics().height() + 6);
        setVisible(false);
    }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QTableWidget* t = mGrid->mTable;
        QHeaderView* h = t->horizontalHeader();
        // Section positions count from the table's viewport, while this bar starts at the grid's
        // left edge. The offset adds the table's frame and, when shown, the row header.
        const int x0 = t->frameWidth() + (t->verticalHeader()->isVisible() ? t->verticalHeader()->width() : 0);
        for (const SSDBGrid::Group& g : mGrid->mGroups) {
            int left = -1, right = -1;
            // The column count is checked as well because a group may name columns that SetCols
            // has since removed. Hidden columns add nothing to the width.
            for (int c = g.first; c <= g.last && c < t->columnCount(); ++c) {
                if (t->isColumnHidden(c)) continue;
                const int pos = h->sectionViewportPosition(c);
                if (left < 0) left = pos;
                right = pos + h->sectionSize(c);
            }
            if (left < 0) continue;
            // drawRect draws its outline one pixel beyond the rectangle's width and height, hence
            // the two subtractions. Columns 50 and 70 wide starting at 0 give left 0, right 120
            // and a width of 119, so the outline ends within the 120 pixels.
            const QRect r(x0 + left, 0, right - left - 1, height() - 1);
            p.fillRect(r, palette().button());
            p.setPen(palette().color(QPalette::Mid));
            p.drawRect(r);
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(r, Qt::AlignCenter, g.caption);
        }
    }
private:
    SSDBGrid* mGrid;
};

// ---- columns

QString SSDBColumn::Caption() const {
    const QTableWidgetItem* h = mGrid->mTable->horizontalHeaderItem(mIndex);
    return h ? h->text() : QString();
}
void SSDBColumn::SetCaption(const QString& caption) {
    // The table takes ownership of the header item, so one is created only for a column that
    // exists.
    if (mIndex < 0 || mIndex >= mGrid->Cols()) return;
    mGrid->mTable->setHorizontalHeaderItem(mIndex, new QTableWidgetItem(caption));
}
// The table keeps widths in pixels; twips exist only at this interface and are converted on each
// read and write.
int SSDBColumn::Width() const { return Twips::FromPixels(mGrid->mTable->columnWidth(mIndex)); }
void SSDBColumn::SetWidth(int twips) { mGrid->mTable->setColumnWidth(mIndex, Twips::ToPixels(twips)); }
bool SSDBColumn::Locked() const { return mGrid->Info(mIndex).locked; }
void SSDBColumn::SetLocked(bool locked) {
    mGrid->Info(mIndex).locked = locked;
    // Lock state takes effect through the flags of each cell item, so existing cells must be gone
    // over again.
    mGrid->ApplyColumn(mIndex);
}
bool SSDBColumn::Visible() const { return !mGrid->mTable->isColumnHidden(mIndex); }
void SSDBColumn::SetVisible(bool visible) { mGrid->mTable->setColumnHidden(mIndex, !visible); }
int SSDBColumn::Style() const { return mGrid->Info(mIndex).style; }
void SSDBColumn::SetStyle(int style) {
    mGrid->Info(mIndex).style = style;
    mGrid->ApplyColumn(mIndex);
}
QStringList SSDBColumn::ValueList() const { return mGrid->Info(mIndex).valueList; }
// Read when the next cell editor is created; an editor already open keeps its old list.
void SSDBColumn::SetValueList(const QStringList& values) { mGrid->Info(mIndex).valueList = values; }
int SSDBColumn::DataType() const { return mGrid->Info(mIndex).dataType; }
// Checked only when an operator's edit is about to be stored. Texts already in the column, and
// texts set from code, are not tested against it.
void SSDBColumn::SetDataType(int vbType) { mGrid->Info(mIndex).dataType = vbType; }
// With no current row, Row() is -1: reading gives an empty text and SetText does nothing.
QString SSDBColumn::Text() const { return mGrid->CellText(mGrid->Row(), mIndex); }
void SSDBColumn::SetText(const QString& text) { mGrid->SetCellText(mGrid->Row(), mIndex, text); }
QString SSDBColumn::CellText(int row) const { return mGrid->CellText(row, mIndex); }
QString SSDBColumn::NumberFormat() const { return mGrid->Info(mIndex).numberFormat; }
void SSDBColumn::SetNumberFormat(const QString& pattern) {
    mGrid->Info(mIndex).numberFormat = pattern;
    // The pattern is applied while painting, so a repaint is enough and no item changes.
    mGrid->mTable->viewport()->update();
}
qint64 SSDBColumn::ForeColor() const { return mGrid->Info(mIndex).foreColor; }
void SSDBColumn::SetForeColor(qint64 color) {
    mGrid->Info(mIndex).foreColor = color;
    mGrid->ApplyColumn(mIndex);
}
qint64 SSDBColumn::BackColor() const { return mGrid->Info(mIndex).backColor; }
void SSDBColumn::SetBackColor(qint64 color) {
    mGrid->Info(mIndex).backColor = color;
    mGrid->ApplyColumn(mIndex);
}
void SSDBColumn::SetCellStyleSet(const QString& styleSet, int bookmark) {
    if (bookmark < 0 || bookmark >= mGrid->Rows() || mIndex < 0 || mIndex >= mGrid->Cols()) return;
    // An empty or unknown name gives null, which returns the cell to its column's look and clears
    // the remembered name.
    const SSDBStyleSet* set = styleSet.isEmpty() ? nullptr : mGrid->StyleSet(styleSet);
    mGrid->ApplyCellLook(bookmark, mIndex, set);
}
QString SSDBColumn::CellStyleSet(int bookmark) const {
    const QTableWidgetItem* item = mGrid->mTable->item(bookmark, mIndex);
    return item ? item->data(kStyleSetRole).toString() : QString();
}

// ---- grid

SSDBGrid::SSDBGrid(const QString& name, QWidget* parent) : QFrame(parent) {
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mCaption = new QLabel(this);
    mCaption->setObjectName(QStringLiteral("Caption"));
    mCaption->setAlignment(Qt::AlignCenter);
    mCaption->setVisible(false);
    mTable = new QTableWidget(this);
    mTable->setObjectName(QStringLiteral("Table"));
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mTable->verticalHeader()->setDefaultSectionSize(mTable->fontMetrics().height() + 4);
    mGroupBar = new SSDBGroupBar(this);
    layout->addWidget(mCaption);
    layout->addWidget(mGroupBar);
    layout->addWidget(mTable, 1);
    // The group bar is a separate widget that takes its positions from the table's header, so it
    // has to be redrawn whenever columns are resized, the header's geometry changes or the table
    // scrolls sideways.
    auto repaintGroups = [this] { mGroupBar->update(); };
    connect(mTable->horizontalHeader(), &QHeaderView::sectionResized, this, repaintGroups);
    connect(mTable->horizontalHeader(), &QHeaderView::geometriesChanged, this, repaintGroups);
    connect(mTable->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaintGroups);
    mTable->installEventFilter(this);
    // CommitEdit casts the table's delegate to this class without a check, so no other delegate
    // type may be installed on the table.
    mTable->setItemDelegate(new SSDBGridDelegate(this));
    connect(mTable, &QTableWidget::currentCellChanged, this, [this](int, int, int lastRow, int lastCol) {
        if (!mFilling) FormHandlers::Run([&] { emit RowColChange(lastRow, lastCol); });
    });
    connect(mTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // itemChanged also fires for colours, fonts and flags. Without this test ApplyCellLook
        // would raise Change and start LoadRow again for its own work.
        if (mFilling) return;
        FormHandlers::Run([&] { emit Change(); });
        if (item) LoadRow(item->row());
    });
    connect(mTable, &QTableWidget::cellClicked, this, &SSDBGrid::Click);
}

QString SSDBGrid::Caption() const { return mCaption->text(); }
void SSDBGrid::SetCaption(const QString& caption) {
    mCaption->setText(caption);
    mCaption->setVisible(!caption.isEmpty());
}

int SSDBGrid::Cols() const { return mTable->columnCount(); }
void SSDBGrid::SetCols(int count) {
    count = std::max(0, count);
    // The table's column count and mColumns must stay the same length, as ApplyColumn and AddItem
    // index mColumns after checking Cols() alone. Change the count here, not on the table. A
    // column removed and added again starts with default settings.
    mTable->setColumnCount(count);
    while (mColumns.size() < count) mColumns.append(ColumnInfo{});
    mColumns.resize(count);
}
int SSDBGrid::Rows() const { return mTable->rowCount(); }

const SSDBGrid::ColumnInfo* SSDBGrid::InfoOrNull(int col) const {
    return col >= 0 && col < mColumns.size() ? &mColumns[col] : nullptr;
}

SSDBGrid::ColumnInfo& SSDBGrid::Info(int col) {
    static ColumnInfo none;
    if (col < 0 || col >= mColumns.size()) return none = ColumnInfo{};
    return mColumns[col];
}

void SSDBGrid::ApplyColumn(int col) {
    if (col < 0 || col >= Cols()) return;
    mFilling = true;
    for (int r = 0; r < Rows(); ++r) {
        QTableWidgetItem* item = mTable->item(r, col);
        // Cells without an item get one here, as flags and looks can be kept only on an item.
        if (!item) mTable->setItem(r, col, item = new QTableWidgetItem);
        Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        if (!mColumns[col].locked) f |= mColumns[col].style == ssStyleCheckBox ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
        item->setFlags(f);
        // Converts a cell to a check box once. "-1" becomes a tick and the text is cleared;
        // without the test for an existing check state, a second pass would read that empty text
        // and remove the tick.
        if (mColumns[col].style == ssStyleCheckBox && !item->data(Qt::CheckStateRole).isValid()) {
            item->setCheckState(IsTrueText(item->text()) ? Qt::Checked : Qt::Unchecked);
            item->setText(QString());
        }
        const QString setName = item->data(kStyleSetRole).toString();
        ApplyCellLook(r, col, setName.isEmpty() ? nullptr : StyleSet(setName));
    }
    mFilling = false;
}

void SSDBGrid::ApplyCellLook(int row, int col, const SSDBStyleSet* set) {
    QTableWidgetItem* item = mTable->item(row, col);
    if (!item) return;
    const ColumnInfo* info = InfoOrNull(col);
    if (!info) return;
    // This runs on its own and also inside ApplyColumn's loop, so it restores the earlier value of
    // the flag instead of clearing it.
    const bool wasFilling = mFilling;
    mFilling = true;
    // The style set's colour wins, then the column's, then the table's own. A set with ForeColor
    // -1 in a column with foreColor 255 gives 255, which is red.
    const qint64 fore = set && set->ForeColor != ssColorDefault ? set->ForeColor : info->foreColor;
    const qint64 back = set && set->BackColor != ssColorDefault ? set->BackColor : info->backColor;
    // An empty QVariant removes the colour from the item, so the table's normal colour shows
    // again.
    if (fore == ssColorDefault) item->setData(Qt::ForegroundRole, QVariant());
    else item->setForeground(FromOle(fore));
    if (back == ssColorDefault) item->setData(Qt::BackgroundRole, QVariant());
    else item->setBackground(FromOle(back));
    if (set && (!set->FontName.isEmpty() || set->FontSize > 0 || set->FontBold)) {
        QFont f = mTable->font();
        if (!set->FontName.isEmpty()) f.setFamily(set->FontName);
        if (set->FontSize > 0) f.setPointSizeF(set->FontSize);
        // Once a set names a font, a size or bold, it decides the weight too: FontBold false makes
        // the cell non-bold.
        f.setBold(set->FontBold);
        item->setFont(f);
    } else {
        item->setData(Qt::FontRole, QVariant());
    }
    item->setData(kStyleSetRole, set ? set->Name : QString());
    mFilling = wasFilling;
}

// Checks the type first, then asks BeforeColUpdate, so its handlers see only texts that fit the
// column. EditRefused follows either kind of refusal.
bool SSDBGrid::AcceptEdit(int row, int col, const QString& text) {
    const ColumnInfo* info = InfoOrNull(col);
    const QString old = CellText(row, col);
    bool ok = true;
    // An empty or blank text skips the number test, so the operator can clear a numeric cell.
    if (info && info->dataType != ssDataTypeText && info->style != ssStyleCheckBox && !text.trimmed().isEmpty()) {
        // The number must fit the type, in the C locale.
        bool isNumber = false;
        const double v = QLocale::c().toDouble(text.trimmed(), &isNumber);
        if (isNumber) {
            // Narrows a valid number to the range of the type: 40000 is refused for an Integer
            // column but accepted for a Long one. The default case turns down infinity and NaN.
            switch (info->dataType) {
            case ssDataTypeInteger: isNumber = std::fabs(v) < 32767.5; break;
            case ssDataTypeLong: isNumber = std::fabs(v) < 2147483647.5; break;
            case ssDataTypeSingle: isNumber = std::fabs(v) <= 3.402823e38; break;
            default: isNumber = std::isfinite(v); break;
            }
        }
        ok = isNumber;
    }
    if (ok) {
        int cancel = 0;
        FormHandlers::Run([&] { emit BeforeColUpdate(col, old, text, cancel); });
        ok = cancel == 0;
    }
    if (!ok) FormHandlers::Run([&] { emit EditRefused(row, col, text); });
    return ok;
}

void SSDBGrid::LoadRow(int row) {
    // A RowLoaded handler may set cell texts, which calls LoadRow again; the flag stops that
    // recursion. It holds for all rows, so a text the handler writes to another row is stored
    // without that row being loaded.
    if (row < 0 || row >= Rows() || mLoadingRow) return;
    mLoadingRow = true;
    // The reset comes before RowLoaded, so the handler starts from the column look and needs to
    // set only the cells that differ.
    for (int c = 0; c < Cols(); ++c) ApplyCellLook(row, c, nullptr);
    FormHandlers::Run([&] { emit RowLoaded(row); });
    mLoadingRow = false;
}

void SSDBGrid::Refresh() {
    // ApplyColumn runs first so that every cell has an item with the right flags. LoadRow then
    // clears the style sets, and the final look comes from the RowLoaded handlers.
    for (int c = 0; c < Cols(); ++c) ApplyColumn(c);
    for (int r = 0; r < Rows(); ++r) LoadRow(r);
    mTable->viewport()->update();
}

SSDBStyleSet& SSDBGrid::AddStyleSet(const QString& name) {
    for (SSDBStyleSet& s : mStyleSets)
        if (s.Name.compare(name, Qt::CaseInsensitive) == 0) {
            // Reusing a name, in any case, resets all fields to their defaults. The caller fills
            // in the returned reference, which must not be kept across another AddStyleSet, since
            // appending can move the list. Cells hold copies of the colours and font and change
            // only when the set is applied again.
            s = SSDBStyleSet();
            s.Name = name;
            return s;
        }
    SSDBStyleSet fresh;
    fresh.Name = name;
    mStyleSets.append(fresh);
    return mStyleSets.last();
}

SSDBStyleSet* SSDBGrid::StyleSet(const QString& name) {
    for (SSDBStyleSet& s : mStyleSets)
        if (s.Name.compare(name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

QString SSDBGrid::DisplayText(int row, int col) const {
    const QTableWidgetItem* item = mTable->item(row, col);
    if (!item) return QString();
    const ColumnInfo* info = InfoOrNull(col);
    // A check box cell has its text cleared, so this normally gives an empty text beside the tick.
    if (!info || info->style == ssStyleCheckBox) return item->text();
    return FormatForDisplay(item->text(), info->numberFormat);
}

void SSDBGrid::AddItem(const QString& fields, int index) {
    // A negative index, or one past the end, appends the row.
    const int row = index < 0 || index > Rows() ? Rows() : index;
    const QStringList parts = mSeparator.isEmpty() ? QStringList{fields} : fields.split(mSeparator);
    mFilling = true;
    mTable->insertRow(row);
    // Missing fields become empty cells and surplus fields are dropped: with three columns and a
    // tab separator, "a", tab, "b" fills "a", "b" and "".
    for (int c = 0; c < Cols(); ++c) mTable->setItem(row, c, new QTableWidgetItem(c < parts.size() ? parts[c] : QString()));
    mFilling = false;
    for (int c = 0; c < Cols(); ++c) {
        // A new item is already editable, so unlocked plain text columns need no further work.
        if (mColumns[c].locked || mColumns[c].style != ssStyleEdit) {
            mFilling = true;
            QTableWidgetItem* item = mTable->item(row, c);
            Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
            if (!mColumns[c].locked) f |= mColumns[c].style == ssStyleCheckBox ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
            item->setFlags(f);
            if (mColumns[c].style == ssStyleCheckBox) {
                // The tick must be taken from the text before the text is cleared on the next
                // line.
                item->setCheckState(IsTrueText(item->text()) ? Qt::Checked : Qt::Unchecked);
                item->setText(QString());
            }
            mFilling = false;
        }
    }
    // Gives the new row its column colours and raises RowLoaded, once all its cells are in place.
    LoadRow(row);
}

void SSDBGrid::RemoveItem(int index) {
    if (index < 0 || index >= Rows()) return;
    // Removing a row can move the current cell; the flag keeps that from raising RowColChange.
    mFilling = true;
    mTable->removeRow(index);
    mFilling = false;
}

void SSDBGrid::RemoveAll() {
    mFilling = true;
    mTable->setRowCount(0);
    mFilling = false;
}

bool SSDBGrid::DeleteSelected() {
    // The row numbers are collected before BeforeDelete runs, so its handlers must not add or
    // remove rows.
    QList<int> rows = SelectedRows();
    if (rows.isEmpty() && Row() >= 0) rows.append(Row());
    if (rows.isEmpty()) return false;
    int cancel = 0, prompt = 0;
    FormHandlers::Run([&] { emit BeforeDelete(cancel, prompt); });
    if (cancel) return false;
    // Rows go from the highest down, because each removal shifts the rows below it. With rows 2
    // and 5 selected, removing 2 first would turn 5 into 4.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    mFilling = true;
    for (int r : rows) mTable->removeRow(r);
    mFilling = false;
    int dispErr = 0;
    FormHandlers::Run([&] { emit AfterDelete(dispErr); });
    return true;
}

QString SSDBGrid::RowText(int row) const {
    QStringList parts;
    for (int c = 0; c < Cols(); ++c) parts << CellText(row, c);
    // The reverse of AddItem, with check boxes as "-1" or "0". A field that contains the separator
    // is not escaped and would split into two when added again.
    return parts.join(mSeparator);
}

int SSDBGrid::Row() const { return mTable->currentRow(); }
void SSDBGrid::SetRow(int row) {
    if (row < 0 || row >= Rows()) return;
    // With no current column Col() is -1, so column 0 is used. Unlike changes made under mFilling,
    // this move raises RowColChange.
    mTable->setCurrentCell(row, std::max(0, Col()));
}
int SSDBGrid::Col() const { return mTable->currentColumn(); }
void SSDBGrid::SetCol(int col) {
    if (col < 0 || col >= Cols()) return;
    mTable->setCurrentCell(std::max(0, Row()), col);
}
// rowAt gives -1 when no row lies at the top of the view, as in an empty grid; 0 is returned then.
int SSDBGrid::FirstRow() const { return mTable->rowAt(0) < 0 ? 0 : mTable->rowAt(0); }
void SSDBGrid::SetFirstRow(int row) {
    if (row < 0 || row >= Rows()) return;
    mTable->scrollToItem(mTable->item(row, 0), QAbstractItemView::PositionAtTop);
}
void SSDBGrid::SelectRow(int row) {
    if (row < 0 || row >= Rows()) return;
    mTable->selectRow(row);
}
QList<int> SSDBGrid::SelectedRows() const {
    // The selection lists one index per cell, so a row appears several times. The set keeps each
    // row once, in ascending order.
    std::set<int> rows;
    for (const QModelIndex& i : mTable->selectionModel()->selectedIndexes()) rows.insert(i.row());
    return QList<int>(rows.begin(), rows.end());
}

QString SSDBGrid::CellText(int row, int col) const {
    const QTableWidgetItem* item = mTable->item(row, col);
    if (!item) return QString();
    if (col >= 0 && col < mColumns.size() && mColumns[col].style == ssStyleCheckBox) return CheckText(item->checkState());
    return item->text();
}

void SSDBGrid::SetCellText(int row, int col, const QString& text) {
    if (row < 0 || row >= Rows() || col < 0 || col >= Cols()) return;
    QTableWidgetItem* item = mTable->item(row, col);
    if (!item) mTable->setItem(row, col, item = new QTableWidgetItem);
    // A text set from code does not raise Change; LoadRow afterwards still lets the page choose
    // the row's look again.
    mFilling = true;
    if (mColumns[col].style == ssStyleCheckBox) item->setCheckState(IsTrueText(text) ? Qt::Checked : Qt::Unchecked);
    else item->setText(text);
    mFilling = false;
    LoadRow(row);
}

bool SSDBGrid::eventFilter(QObject* watched, QEvent* event) {
    const bool fromEditor = watched != mTable && watched == mEditor.data();
    // A key the editor leaves unhandled travels on to the table: seen once.
    if (watched == mTable && event == mEditorEvent) return QFrame::eventFilter(watched, event);
    // Kept only to compare addresses when the same event object reaches the table later; it is
    // never dereferenced.
    if (fromEditor) mEditorEvent = event;
    if ((watched == mTable || fromEditor) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        int code = FormKeys::KeyCodeOf(key);
        if (code != 0) {
            // The handler gets the code by reference. Setting it to 0 swallows the key, so neither
            // the new-row entry nor KeyPress sees it.
            FormHandlers::Run([&] { emit KeyDown(code, FormKeys::ShiftOf(key->modifiers())); });
            if (code == 0) return true;
        }
        const bool addKey = key->key() == Qt::Key_Down || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Keys from an open editor are left out, since Enter there ends the edit. With three rows,
        // Down on row 2 appends row 3; in an empty grid the first such key adds row 0.
        if (!fromEditor && mAllowAddNew && addKey && Cols() > 0 && (Rows() == 0 || Row() == Rows() - 1)) {
            AddItem(QString());
            const int row = Rows() - 1;
            // The order seen by the page is RowLoaded from AddItem, RowColChange from this move,
            // then AfterInsert. The key ends there, so the table does not move on and KeyPress is
            // not raised.
            mTable->setCurrentCell(row, std::max(0, Col()));
            FormHandlers::Run([&] { emit AfterInsert(row); });
            return true;
        }
        const QString text = key->text();
        // KeyPress is raised for single characters below 256, except tab (9); "A" gives 65. Only a
        // result of 0 is acted on, so putting another code there does not change the character
        // typed.
        if (text.size() == 1 && text.at(0).unicode() < 256 && text.at(0).unicode() != 9) {
            int ascii = text.at(0).unicode();
            FormHandlers::Run([&] { emit KeyPress(ascii); });
            if (ascii == 0) return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void SSDBGrid::SetGroupHeader(int firstCol, int lastCol, const QString& caption) {
    for (int i = 0; i < mGroups.size(); ++i)
        if (mGroups[i].first == firstCol) {
            mGroups.removeAt(i);
            break;
        }
    // The first column identifies a group, so the old entry was removed above. A last column
    // smaller than the first is raised to it, giving a group of one column.
    if (!caption.isEmpty()) mGroups.append(Group{firstCol, std::max(firstCol, lastCol), caption});
    mGroupBar->setVisible(!mGroups.isEmpty());
    mGroupBar->update();
}

QString SSDBGrid::GroupHeader(int col) const {
    // If groups overlap, the one added earliest gives the caption.
    for (const Group& g : mGroups)
        if (col >= g.first && col <= g.last) return g.caption;
    return QString();
}

bool SSDBGrid::CommitEdit() {
    QWidget* editor = mEditor.data();
    if (!editor || !editor->isVisible()) return false;
    auto* delegate = static_cast<SSDBGridDelegate*>(mTable->itemDelegate());
    // Runs the same path as an operator's edit, through setModelData and AcceptEdit. The result is
    // true even if the text was refused, so it tells that an edit was ended, not that it was
    // stored.
    emit delegate->commitData(editor);
    emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    // The view may delete the closed editor later, so the pointer is dropped here rather than left
    // to clear itself.
    mEditor = nullptr;
    return true;
}

void SSDBGrid::showEvent(QShowEvent* event) {
    if (!mInitDone) {
        // Set before the signal, so that a handler which causes another show event does not start
        // the column setup twice.
        mInitDone = true;
        FormHandlers::Run([&] { emit InitColumnProps(); });
    }
    QFrame::showEvent(event);
}
