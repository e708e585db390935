#include "ui/forms/SSDBGrid.h"

#include "ui/forms/FormRuntime.h"
#include "ui/forms/Twips.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

namespace {
QString CheckText(Qt::CheckState s) { return s == Qt::Checked ? QStringLiteral("-1") : QStringLiteral("0"); }
bool IsTrueText(const QString& t) {
    const QString s = t.trimmed();
    return s == QLatin1String("-1") || s == QLatin1String("1") || s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}
}  // namespace

// ---- columns

QString SSDBColumn::Caption() const {
    const QTableWidgetItem* h = mGrid->mTable->horizontalHeaderItem(mIndex);
    return h ? h->text() : QString();
}
void SSDBColumn::SetCaption(const QString& caption) {
    if (mIndex < 0 || mIndex >= mGrid->Cols()) return;
    mGrid->mTable->setHorizontalHeaderItem(mIndex, new QTableWidgetItem(caption));
}
int SSDBColumn::Width() const { return Twips::FromPixels(mGrid->mTable->columnWidth(mIndex)); }
void SSDBColumn::SetWidth(int twips) { mGrid->mTable->setColumnWidth(mIndex, Twips::ToPixels(twips)); }
bool SSDBColumn::Locked() const { return mGrid->Info(mIndex).locked; }
void SSDBColumn::SetLocked(bool locked) {
    mGrid->Info(mIndex).locked = locked;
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
void SSDBColumn::SetValueList(const QStringList& values) { mGrid->Info(mIndex).valueList = values; }
QString SSDBColumn::Text() const { return mGrid->CellText(mGrid->Row(), mIndex); }
void SSDBColumn::SetText(const QString& text) { mGrid->SetCellText(mGrid->Row(), mIndex, text); }
QString SSDBColumn::CellText(int row) const { return mGrid->CellText(row, mIndex); }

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
    layout->addWidget(mCaption);
    layout->addWidget(mTable, 1);
    mTable->installEventFilter(this);
    connect(mTable, &QTableWidget::currentCellChanged, this, [this](int, int, int lastRow, int lastCol) {
        if (!mFilling) emit RowColChange(lastRow, lastCol);
    });
    connect(mTable, &QTableWidget::itemChanged, this, [this] {
        if (!mFilling) emit Change();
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
    mTable->setColumnCount(count);
    while (mColumns.size() < count) mColumns.append(ColumnInfo{});
    mColumns.resize(count);
}
int SSDBGrid::Rows() const { return mTable->rowCount(); }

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
        if (!item) mTable->setItem(r, col, item = new QTableWidgetItem);
        Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        if (!mColumns[col].locked) f |= mColumns[col].style == ssStyleCheckBox ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
        item->setFlags(f);
        if (mColumns[col].style == ssStyleCheckBox && !item->data(Qt::CheckStateRole).isValid()) {
            item->setCheckState(IsTrueText(item->text()) ? Qt::Checked : Qt::Unchecked);
            item->setText(QString());
        }
    }
    mFilling = false;
}

void SSDBGrid::AddItem(const QString& fields, int index) {
    const int row = index < 0 || index > Rows() ? Rows() : index;
    const QStringList parts = mSeparator.isEmpty() ? QStringList{fields} : fields.split(mSeparator);
    mFilling = true;
    mTable->insertRow(row);
    for (int c = 0; c < Cols(); ++c) mTable->setItem(row, c, new QTableWidgetItem(c < parts.size() ? parts[c] : QString()));
    mFilling = false;
    for (int c = 0; c < Cols(); ++c) {
        if (mColumns[c].locked || mColumns[c].style != ssStyleEdit) {
            mFilling = true;
            QTableWidgetItem* item = mTable->item(row, c);
            Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
            if (!mColumns[c].locked) f |= mColumns[c].style == ssStyleCheckBox ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
            item->setFlags(f);
            if (mColumns[c].style == ssStyleCheckBox) {
                item->setCheckState(IsTrueText(item->text()) ? Qt::Checked : Qt::Unchecked);
                item->setText(QString());
            }
            mFilling = false;
        }
    }
}

void SSDBGrid::RemoveItem(int index) {
    if (index < 0 || index >= Rows()) return;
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
    QList<int> rows = SelectedRows();
    if (rows.isEmpty() && Row() >= 0) rows.append(Row());
    if (rows.isEmpty()) return false;
    int cancel = 0, prompt = 0;
    emit BeforeDelete(cancel, prompt);
    if (cancel) return false;
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    mFilling = true;
    for (int r : rows) mTable->removeRow(r);
    mFilling = false;
    int dispErr = 0;
    emit AfterDelete(dispErr);
    return true;
}

QString SSDBGrid::RowText(int row) const {
    QStringList parts;
    for (int c = 0; c < Cols(); ++c) parts << CellText(row, c);
    return parts.join(mSeparator);
}

int SSDBGrid::Row() const { return mTable->currentRow(); }
void SSDBGrid::SetRow(int row) {
    if (row < 0 || row >= Rows()) return;
    mTable->setCurrentCell(row, std::max(0, Col()));
}
int SSDBGrid::Col() const { return mTable->currentColumn(); }
void SSDBGrid::SetCol(int col) {
    if (col < 0 || col >= Cols()) return;
    mTable->setCurrentCell(std::max(0, Row()), col);
}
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
    mFilling = true;
    if (mColumns[col].style == ssStyleCheckBox) item->setCheckState(IsTrueText(text) ? Qt::Checked : Qt::Unchecked);
    else item->setText(text);
    mFilling = false;
}

bool SSDBGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mTable && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        int code = FormKeys::KeyCodeOf(key);
        if (code != 0) {
            emit KeyDown(code, FormKeys::ShiftOf(key->modifiers()));
            if (code == 0) return true;
        }
        const QString text = key->text();
        if (text.size() == 1 && text.at(0).unicode() < 256 && text.at(0).unicode() != 9) {
            int ascii = text.at(0).unicode();
            emit KeyPress(ascii);
            if (ascii == 0) return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void SSDBGrid::showEvent(QShowEvent* event) {
    if (!mInitDone) {
        mInitDone = true;
        emit InitColumnProps();
    }
    QFrame::showEvent(event);
}
