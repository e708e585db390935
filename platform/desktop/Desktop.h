// The desktop: message boxes, opening documents, the PDF-reader check and the
// single-instance lock.
//
// Every modal message box of both programs goes through MsgBox, which hands it
// to the one installed handler:
//  - Quorvane installs a QMessageBox handler (in ui/, since this layer does
//    not link Qt Widgets); ButtonResults and DefaultResult below give it the
//    buttons and the default answer of a VB button code;
//  - the server installs one that writes the text to its test log and to
//    standard error and returns the default button at once (it has no desktop);
//  - tests install a scripted one.
// With no handler installed the text goes to standard error and the default
// button is returned.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QLockFile;

namespace Desktop {

// Button sets, icons and default buttons (added together, as in VB).
constexpr int vbOKOnly = 0;
constexpr int vbOKCancel = 1;
constexpr int vbAbortRetryIgnore = 2;
constexpr int vbYesNoCancel = 3;
constexpr int vbYesNo = 4;
constexpr int vbRetryCancel = 5;
constexpr int vbCritical = 16;
constexpr int vbQuestion = 32;
constexpr int vbExclamation = 48;
constexpr int vbInformation = 64;
constexpr int vbDefaultButton1 = 0;
constexpr int vbDefaultButton2 = 256;
constexpr int vbDefaultButton3 = 512;
constexpr int vbDefaultButton4 = 768;
constexpr int vbApplicationModal = 0;
constexpr int vbSystemModal = 4096;
constexpr int vbMsgBoxSetForeground = 65536;

// Answers.
constexpr int vbOK = 1;
constexpr int vbCancel = 2;
constexpr int vbAbort = 3;
constexpr int vbRetry = 4;
constexpr int vbIgnore = 5;
constexpr int vbYes = 6;
constexpr int vbNo = 7;

using MsgBoxHandler = std::function<int(const QString& prompt, int buttons, const QString& title)>;

int MsgBox(const QString& prompt, int buttons = vbOKOnly, const QString& title = QString());
// Installs the handler (an empty function removes it); returns the previous one.
MsgBoxHandler SetMsgBoxHandler(MsgBoxHandler handler);

// The answers of a button code's buttons, left to right (vbYesNo -> Yes, No).
QList<int> ButtonResults(int buttons);
// The answer of the default button (vbDefaultButton2 with vbYesNo -> vbNo); a
// default beyond the last button falls back to the first.
int DefaultResult(int buttons);
// The icon part of a button code: 0, vbCritical, vbQuestion, vbExclamation or vbInformation.
int IconOf(int buttons);

// Opens a document with the desktop's default program (xdg-open). The path
// (system spelling allowed) is passed as one argument, never through a shell.
// True when a program took the document: xdg-open ended with success, or is
// still running after kOpenDocumentWaitMs (it then waits on the program it
// started, and is left to run). The event loop runs meanwhile, without user
// input. False when xdg-open could not start or failed (no program is set up
// for the file's type).
bool OpenDocument(const QString& path);
constexpr int kOpenDocumentWaitMs = 5000;
// Replaces the opener (tests); an empty function restores xdg-open.
void SetOpenDocumentHandler(std::function<bool(const QString& path)> handler);

// Opens a document with the desktop's default program for a MIME type, in
// place of the one its name and contents would choose (xdg-open takes an empty
// new text file for inode/x-empty, which no text editor claims): the type's
// default application as xdg-mime names it, started from its desktop entry
// (DesktopEntry.h) with the path as one argument, never through a shell.
// True when that program was started. A type without a default program opens
// as OpenDocument opens it; an installed opener (tests) gets the path.
bool OpenDocumentAs(const QString& path, const QString& mimeType);

// The desktop id of the default application for the MIME type (xdg-mime query
// default <type>), or an empty text.
QString DefaultHandler(const QString& mimeType);
// True when the desktop has a default application for the MIME type.
bool HasDefaultHandler(const QString& mimeType);
bool HasPdfReader();

// A lock that only one running program of a name can hold at a time. The lock
// file lies in $KESTREL_ROOT when set, else in the user's runtime folder (or the
// temporary folder). A lock left by a program that died is taken over.
class SingleInstanceLock {
public:
    explicit SingleInstanceLock(const QString& name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this object holds the lock (now or already).
    bool TryLock();
    bool IsLocked() const;
    void Unlock();
    QString FilePath() const { return mPath; }

private:
    QString mPath;
    std::unique_ptr<QLockFile> mLock;
};

} // namespace Desktop
