/*
 * Keeps a running text log in a window and writes it, or the selected part, to a file. Text enters
 * through UpdateText, which shows the window when it is hidden. Save passes the text on through
 * SelectFile and OpenFile, which report a cancelled choice as an empty name and a failed open as a
 * flag. LayoutControls places the text box and the button row, first from the constructor and then
 * on resizes. The file and layout helpers hand exceptions to modFileUtils::ErrorMsg, so their
 * callers see only output arguments or a return value.
 */
#include "ui/shell/frmSystemDebug.h"

#include "common/VBError.h"
#include "common/VBFile.h"
#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modFileUtils.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

frmSystemDebug& frmSystemDebug::Instance() {
    // Built on the first call and not deleted here, so no static destructor touches the widget
    // after the application object is gone.
    static frmSystemDebug* form = new frmSystemDebug();
    return *form;
}

frmSystemDebug::frmSystemDebug(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSystemDebug"));
    SetCaption(QStringLiteral("Debug Window"));
    TextBox1 = new QPlainTextEdit(this);
    TextBox1->setObjectName(QStringLiteral("TextBox1"));
    TextBox1->setLineWrapMode(QPlainTextEdit::NoWrap);
    TextBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TextBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The left positions 0 and 1600 set the 200 gap between the two 1400-wide buttons;
    // CenterControls later moves them as a block and keeps it.
    SonicClickCloseBtn = modDialogParts::AddButton(this, "SonicClickCloseBtn", QStringLiteral("Close"), 0, 0, 1400, 480);
    SonicClickSaveBtn = modDialogParts::AddButton(this, "SonicClickSaveBtn", QStringLiteral("Save"), 1600, 0, 1400, 480);
    // The debug window keeps its place at the screen's top left.
    Twips::Move(this, 0, 0, 9000, 6000);
    SetStartUpPosition(vbStartUpManual);
    connect(SonicClickCloseBtn, &SonicClickButton::Click, this, [this] { Unload(); });
    connect(SonicClickSaveBtn, &SonicClickButton::Click, this, [this] { Save_Click(); });
    // Needs the text box and both buttons, so it has to stay after their creation.
    LayoutControls();
}

// Empties the log. UpdateText calls Show before it reads the old text, so a load caused by that
// call clears the box before the new line goes in, not after.
void frmSystemDebug::Form_Load() {
    SetCaption(QStringLiteral("Debug Window") + QStringLiteral(" for ") + QStringLiteral("Quorvane"));
    TextBox1->clear();
}

void frmSystemDebug::resizeEvent(QResizeEvent* event) {
    Form::resizeEvent(event);
    // A minimised window keeps the layout it had, which still fits when it is restored.
    if (!isMinimized()) LayoutControls();
}

void frmSystemDebug::LayoutControls() {
    const int w = Twips::Width(this), h = Twips::Height(this);
    // With w 9000 and h 6000 the box becomes 8900 by 5000 and the buttons start at 5200. At a
    // height of 1000 or less no room is left above the buttons, so the box gets height 0 and is
    // hidden.
    Twips::Move(TextBox1, 5, 5, std::max(0, w - 100), h > 1000 ? h - 1000 : 0);
    TextBox1->setVisible(h > 1000);
    CenterControls(this, {SonicClickCloseBtn, SonicClickSaveBtn});
    Twips::SetTop(SonicClickCloseBtn, h - 800);
    Twips::SetTop(SonicClickSaveBtn, h - 800);
}

// Rebuilds the whole text for each call, with the line break in front of the new text: on an empty
// box, "A" gives an empty first line and then "A".
void frmSystemDebug::UpdateText(const QString& text) {
    if (!isVisible()) Show(vbModeless);
    TextBox1->setPlainText(TextBox1->toPlainText() + QStringLiteral("\n") + text);
    // setPlainText drops the selection and puts the cursor at the start; moving it to the end
    // brings the newest line into view.
    QTextCursor c = TextBox1->textCursor();
    c.movePosition(QTextCursor::End);
    TextBox1->setTextCursor(c);
    TextBox1->ensureCursorVisible();
}

void frmSystemDebug::Save_Click() {
    try {
        QString text = TextBox1->toPlainText();
        // Qt marks line breaks inside a selection with U+2029 rather than a newline. Without the
        // replacement the split below would see one long line.
        const QString selected = TextBox1->textCursor().selectedText().replace(QChar(0x2029), QLatin1Char('\n'));
        if (!selected.isEmpty()) {
            if (Desktop::MsgBox(QStringLiteral("Save selected text only?"), Desktop::vbYesNo, QStringLiteral("Quorvane")) ==
                Desktop::vbNo)
                return;
            text = selected;
        }
        QString fileName;
        SelectFile(false, fileName, CommonDialog1, QString(), QStringLiteral("c:\\windows\\desktop\\debug.txt"));
        if (fileName.isEmpty()) return;
        VB::TextFile f;
        int failed = 0;
        OpenFile(fileName, QStringLiteral("Output"), f, failed);
        if (failed) return;
        // The text's own line breaks become CR LF, as the file format wants.
        for (const QString& line : text.split(QLatin1Char('\n'))) f.PrintLine(line);
        f.Close();
    } catch (...) {
        modFileUtils::ErrorMsg(0, QStringLiteral("frmSystemDebug.SonicClickSaveBtn_Click"));
    }
}

// Lets the user choose a file, starting from the text control's content when that names an
// existing file, otherwise from defaultPath. The result goes to fileName and, when a control is
// given, into that control as well, which also receives the focus.
void frmSystemDebug::SelectFile(bool open, QString& fileName, CommonDialog& dialog, const QString& filter,
                                const QString& defaultPath, TextBox* textControl) {
    try {
        const QString f = filter.isEmpty() ? QStringLiteral("All files (*.*)|*.*") : filter;
        QString start = textControl ? textControl->Text() : QString();
        if (!IsFile(start)) start.clear();
        if (start.isEmpty() && !defaultPath.isEmpty()) start = defaultPath;
        QString folder, file, base, ext;
        // The dialog takes folder and name separately: the default from Save_Click splits into
        // "c:\windows\desktop" and "debug.txt".
        GetPathAndFilename(start, folder, file, base, ext);
        dialog.FileName = file;
        dialog.InitDir = folder.isEmpty() ? QString() : Folders::Resolve(folder);
        dialog.Filter = f;
        const bool chosen = open ? dialog.ShowOpen(this) : dialog.ShowSave(this);
        if (!chosen) {
            // Cancel clears even a name the caller passed in, so an empty string is the sign to
            // stop. The text control keeps its old content.
            fileName.clear();
            if (textControl) textControl->setFocus();
            return;
        }
        fileName = dialog.FileName;
        if (textControl) {
            if (!fileName.isEmpty()) {
                textControl->SetText(fileName);
                textControl->SetSelStart(int(fileName.size()));
            }
            textControl->setFocus();
        }
    } catch (...) {
        modFileUtils::ErrorMsg(0, QStringLiteral("frmSystemDebug.SelectFile"));
    }
}

// Centres a row as one block, keeping the gaps. The list must run from left to right, because the
// span is measured from the first control's left edge to the last one's right edge, and the
// controls should be children of the container, whose width is used.
void frmSystemDebug::CenterControls(QWidget* container, const QList<QWidget*>& controls) {
    try {
        if (controls.isEmpty() || !container) return;
        QWidget* first = controls.first();
        QWidget* last = controls.last();
        const int span = Twips::Left(last) + Twips::Width(last) - Twips::Left(first);
        const int old = Twips::Left(first);
        // For the two buttons in a 9000-wide window the span is 3000, so the first goes to 4500 -
        // 1500 = 3000 and the second, shifted by 3000, to 4600.
        Twips::SetLeft(first, Twips::Width(container) / 2 - span / 2);
        // Read back after the move instead of calculated, so the others follow the place where the
        // first control really landed.
        const int shift = Twips::Left(first) - old;
        for (int i = 1; i < controls.size(); ++i) {
            Twips::SetLeft(controls[i], Twips::Left(controls[i]) + shift);
            Twips::SetTop(controls[i], Twips::Top(first));
        }
    } catch (...) {
        modFileUtils::ErrorMsg(0, QStringLiteral("frmSystemDebug.CenterControls"));
    }
}

bool frmSystemDebug::IsFile(const QString& path) {
    try {
        if (path.isEmpty()) return false;
        const QString found = Folders::FindExisting(path);
        // A folder that exists is still not a file, so finding the path is not enough.
        return !found.isEmpty() && QFileInfo(found).isFile();
    } catch (...) {
        modFileUtils::ErrorMsg(0, QStringLiteral("frmSystemDebug.IsFile"));
        return false;
    }
}

// The mode must match one of the three words exactly, including case; other text opens nothing and
// leaves failed at 0.
void frmSystemDebug::OpenFile(const QString& fileName, const QString& mode, VB::TextFile& file, int& failed) {
    failed = 0;
    try {
        if (mode == QLatin1String("Append")) file.Open(fileName, VB::OpenMode::Append);
        else if (mode == QLatin1String("Output")) file.Open(fileName, VB::OpenMode::Output);
        else if (mode == QLatin1String("Input")) file.Open(fileName, VB::OpenMode::Input);
    } catch (...) {
        modFileUtils::ErrorMsg(0, QStringLiteral("frmSystemDebug.OpenFile"),
                               QStringLiteral("The file, '") + fileName + QStringLiteral("' could not be opened.") +
                                   QStringLiteral("\r") + QStringLiteral("The file may be in use by another program."));
        failed = 1;
    }
}

// Splits at the last separator of either kind and turns the parts to lower case:
// "C:\Data\Run.1.TXT" gives "c:\data", "run.1.txt", "run.1" and "txt". The folder carries no
// trailing separator and is empty when the path has none.
void frmSystemDebug::GetPathAndFilename(const QString& path, QString& folder, QString& fileName, QString& baseName,
                                        QString& extension) {
    try {
        const int p = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
        if (p >= 0) {
            folder = path.left(p).toLower();
            fileName = path.mid(p + 1).toLower();
        } else {
            folder.clear();
            fileName = path.toLower();
        }
        // Only the last dot counts, and the extension excludes it; ".cfg" has an empty base name
        // and the extension "cfg".
        const int d = fileName.lastIndexOf(QLatin1Char('.'));
        if (d >= 0) {
            baseName = fileName.left(d);
            extension = fileName.mid(d + 1);
        } else {
            baseName = fileName;
            extension.clear();
        }
    } catch (...) {
        modFileUtils::ErrorMsg(0, QStringLiteral("frmSystemDebug.GetPathAndFilename"));
    }
}
