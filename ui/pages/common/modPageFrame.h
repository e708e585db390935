// The frame every full-screen test page shares: the banner bar with its title
// and buttons, the status bar with its three panels, the centred main frame,
// help at a topic, and the text editor started on a file.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Form;
class QAbstractButton;
class QGroupBox;
class QLabel;
class QWidget;
class SonicClickButton;
class StatusBar;

namespace modPageFrame {

struct Banner {
    QWidget* ShapeBannerBar = nullptr;
    QLabel* LabelBanner = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
    SonicClickButton* SonicClickHomeBtn = nullptr;
    SonicClickButton* SonicClickBackArrowBtn = nullptr;
    StatusBar* Status = nullptr;
};

// Page size, fonts, banner bar with title and the Help, Home and Back
// buttons, status bar ("Status Messages", "Current Date", "Time of Day").
Banner BuildPage(Form* page, const QString& title);
// A further banner button (laid out by LayoutPage).
SonicClickButton* AddBannerButton(const Banner& banner, const QString& name, const QString& caption, int width,
                                  const QString& tip = QString());
// The page's Load layout: fitted to the screen, caption, status panels at
// 0.7/0.15/0.15 of the width, frameMain centred, banner buttons right to left
// (Help, Home, Back, then `more` in order).
void LayoutPage(Form* page, const Banner& banner, QWidget* frameMain, const QList<QWidget*>& more);

QGroupBox* AddFrame(QWidget* parent, const QString& name, const QString& caption, int left, int top, int width,
                    int height);
QLabel* AddLabel(QWidget* parent, const QString& name, const QString& text, int left, int top, int width,
                 int height);
SonicClickButton* AddButton(QWidget* parent, const QString& name, const QString& caption, int left, int top,
                            int width, int height);
// An option whose caption goes on in a label beside it (the delta of "Tj"):
// the option is as wide as its mark and caption, the label starts where
// the caption ends.
void ContinueCaption(QAbstractButton* option, QWidget* label);
// Shows a message in a word-wrapped label of fixed size: in the label's own
// font when the text fits, else in the largest smaller one (down to 7 pt)
// in which all of it does.
void SetFittedText(QLabel* label, const QString& text);

// Help topic of every thermal resistance page.
constexpr short kResistHelpTopic = 10;
void ShowHelp(short topic);

// Opens a text file in a text editor of the desktop: the program is started
// with the path as its one argument, never through a shell; with no editor
// installed the desktop's default program for the file opens it. False (with
// a message) when nothing could be started.
bool EditTextFile(const QString& path);
// How programs are started (tests put a recorder here; empty = the real one).
using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
void SetLauncher(Launcher launcher);

}  // namespace modPageFrame
