// The unbound data grid of the pages. Rows are added as one text whose fields
// are split at FieldSeparator (a tab unless set, "," for the condition lists),
// at the end or at a row index; a row's bookmark is its row index. Columns are
// numbered from 0 and reached through Columns(i) (Caption, Width in twips,
// Locked, Visible, Style, ValueList, Text of the current row). Events:
// InitColumnProps (once, before the grid is first shown), KeyDown and
// KeyPress (before the grid handles the key; KeyCode or KeyAscii 0 swallows
// it), BeforeDelete and AfterDelete around DeleteSelected, RowColChange,
// Change (a cell edited by the operator) and Click.
//
// Display: a column may carry a display format (VB pattern such as "##0.0##")
// that changes only what is shown; the cell text read back is the text stored
// or typed. Colours are Windows colour values 0x00BBGGRR (-1 = the grid's
// default). Named style sets (font and colours) are applied to single cells;
// whenever a row is loaded for display (added, edited, changed by the page or
// refreshed) its cells return to their column's look and RowLoaded(bookmark)
// lets the page choose style sets for that row. AllowAddNew switches the
// grid's own new-row entry (Down or Enter on the last row appends an empty
// row); it is off unless a page turns it on.
//
// Groups: a caption may stand over a run of columns (a group header above
// their own headers). Editing: a drop-down column edits with a list of its
// ValueList, and a value picked from that list is committed at once (the
// cell ends its edit and Change follows); CommitEdit ends a cell edit under
// way from code, storing what was typed, so code that reads the cells next
// sees it. Before an operator's edit is stored the grid checks it: a column
// of a numeric DataType refuses a text that is not a number, and
// BeforeColUpdate may refuse any edit; a refused edit leaves the cell as it
// was.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QStringList>

class QLabel;
class QTableWidget;
class SSDBGrid;

constexpr int ssStyleEdit = 0;
constexpr int ssStyleCheckBox = 2;
constexpr int ssStyleComboBox = 3;
constexpr qint64 ssColorDefault = -1;
// Column data types (VB variant types): text unless set.
constexpr int ssDataTypeInteger = 2;
constexpr int ssDataTypeLong = 3;
constexpr int ssDataTypeSingle = 4;
constexpr int ssDataTypeDouble = 5;
constexpr int ssDataTypeText = 8;

// A named cell look.
struct SSDBStyleSet {
    QString Name;
    qint64 ForeColor = ssColorDefault;
    qint64 BackColor = ssColorDefault;
    QString FontName;       // empty = the grid's font
    double FontSize = 0;    // 0 = the grid's size
    bool FontBold = false;
};

class SSDBColumn {
public:
    SSDBColumn(SSDBGrid* grid, int index) : mGrid(grid), mIndex(index) {}
    int Index() const { return mIndex; }
    QString Caption() const;
    void SetCaption(const QString& caption);
    int Width() const;
    void SetWidth(int twips);
    bool Locked() const;
    void SetLocked(bool locked);
    bool Visible() const;
    void SetVisible(bool visible);
    int Style() const;
    void SetStyle(int style);
    QStringList ValueList() const;
    void SetValueList(const QStringList& values);
    // The type an operator's edit must fit (ssDataTypeText: any text).
    int DataType() const;
    void SetDataType(int vbType);
    // Cell of the current row.
    QString Text() const;
    void SetText(const QString& text);
    QString CellText(int row) const;
    // Display format of the column ("" = the text as stored).
    QString NumberFormat() const;
    void SetNumberFormat(const QString& pattern);
    qint64 ForeColor() const;
    void SetForeColor(qint64 color);
    qint64 BackColor() const;
    void SetBackColor(qint64 color);
    // Style set of this column's cell in a row (by bookmark); "" = none.
    void SetCellStyleSet(const QString& styleSet, int bookmark);
    QString CellStyleSet(int bookmark) const;

private:
    SSDBGrid* mGrid;
    int mIndex;
};

class SSDBGrid : public QFrame {
    Q_OBJECT
public:
    explicit SSDBGrid(const QString& name, QWidget* parent = nullptr);

    QString Caption() const;
    void SetCaption(const QString& caption);
    QString FieldSeparator() const { return mSeparator; }
    void SetFieldSeparator(const QString& sep) { mSeparator = sep; }

    int Cols() const;
    void SetCols(int count);
    SSDBColumn Columns(int index) { return SSDBColumn(this, index); }
    int Rows() const;

    // Adds a row from separated fields, at the end or before row `index`.
    void AddItem(const QString& fields, int index = -1);
    void RemoveItem(int index);
    void RemoveAll();
    // Deletes the selected rows (the current row when none is selected),
    // unless BeforeDelete cancels; true when rows were deleted.
    bool DeleteSelected();
    // The fields of a row joined with FieldSeparator.
    QString RowText(int row) const;

    int Row() const;
    void SetRow(int row);
    int Col() const;
    void SetCol(int col);
    int Bookmark() const { return Row(); }
    int AddItemBookmark(int row) const { return row; }
    int AddItemRowIndex(int bookmark) const { return bookmark; }
    int FirstRow() const;
    void SetFirstRow(int row);
    void SelectRow(int row);
    QList<int> SelectedRows() const;

    QString CellText(int row, int col) const;
    void SetCellText(int row, int col, const QString& text);
    // What the cell shows (after the column's display format).
    QString DisplayText(int row, int col) const;

    // Style sets: Add creates or replaces one of that name.
    SSDBStyleSet& AddStyleSet(const QString& name);
    SSDBStyleSet* StyleSet(const QString& name);  // null when unknown
    int StyleSetCount() const { return int(mStyleSets.size()); }
    // Re-applies style sets after a style-set change: every row is loaded again.
    void Refresh();

    // Group header: caption over columns first..last (a second call with the
    // same first column replaces it; an empty caption removes it).
    void SetGroupHeader(int firstCol, int lastCol, const QString& caption);
    QString GroupHeader(int col) const;
    // The bar the group captions are drawn on (tests look at it).
    QWidget* GroupHeaderBar() const { return mGroupBar; }
    // Stores the text of a cell edit under way and closes the editor; false
    // when no edit was under way.
    bool CommitEdit();

    bool AllowAddNew() const { return mAllowAddNew; }
    void SetAllowAddNew(bool allow) { mAllowAddNew = allow; }

    QTableWidget* Table() const { return mTable; }

signals:
    void InitColumnProps();
    void KeyDown(int& KeyCode, int Shift);
    void KeyPress(int& KeyAscii);
    void BeforeDelete(int& Cancel, int& DispPromptMsg);
    void AfterDelete(int& RtnDispErrMsg);
    void RowColChange(int LastRow, int LastCol);
    void Change();
    void Click();
    void RowLoaded(int Bookmark);
    // An operator's edit of a cell about to be stored: Cancel non-zero keeps
    // the old text. Not raised for a text the column's DataType refuses.
    void BeforeColUpdate(int ColIndex, const QString& OldValue, const QString& NewValue, int& Cancel);
    // An edit the grid or BeforeColUpdate refused.
    void EditRefused(int Row, int ColIndex, const QString& Refused);
    // A row appended through the grid's own new-row entry.
    void AfterInsert(int Bookmark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class SSDBColumn;
    friend class SSDBGridDelegate;
    friend class SSDBGroupBar;
    struct Group {
        int first = 0;
        int last = 0;
        QString caption;
    };
    QList<Group> mGroups;
    QWidget* mGroupBar = nullptr;
    QPointer<QWidget> mEditor;
    const QEvent* mEditorEvent = nullptr;
    void ApplyColumn(int col);
    struct ColumnInfo {
        bool locked = false;
        int style = ssStyleEdit;
        QStringList valueList;
        QString numberFormat;
        int dataType = ssDataTypeText;
        qint64 foreColor = ssColorDefault;
        qint64 backColor = ssColorDefault;
    };
    ColumnInfo& Info(int col);
    const ColumnInfo* InfoOrNull(int col) const;
    // Column look on every cell of a row, then RowLoaded.
    void LoadRow(int row);
    void ApplyCellLook(int row, int col, const SSDBStyleSet* set);
    // The edit check: true when the text may be stored in the cell.
    bool AcceptEdit(int row, int col, const QString& text);
    bool mAllowAddNew = false;
    bool mLoadingRow = false;
    QList<SSDBStyleSet> mStyleSets;
    QLabel* mCaption;
    QTableWidget* mTable;
    QString mSeparator = QStringLiteral("\t");
    QList<ColumnInfo> mColumns;
    bool mInitDone = false;
    bool mFilling = false;
};
