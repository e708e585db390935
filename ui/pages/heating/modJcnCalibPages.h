// What the junction calibration pages share: the page frame (banner bar with
// its title and buttons, the centred main frame, the three-panel status bar),
// small label helpers, the waits of the pages, and the registration of the
// pages with the main page.
#pragma once

#include <QList>
#include <QString>

#include <functional>

class Form;
class QFrame;
class QLabel;
class QWidget;
class SonicClickButton;
class StatusBar;

namespace modJcnCalibPages {

struct PageFrame {
    QFrame* ShapeBannerBar = nullptr;
    QLabel* LabelBanner = nullptr;
    QFrame* FrameMain = nullptr;
    StatusBar* Status = nullptr;
};

// The banner bar, the main frame (width and height in pixels) and the status
// bar with its panels "Status Messages", date and time.
PageFrame AddPageFrame(Form* page, const QString& banner, int mainWidth, int mainHeight);
SonicClickButton* AddBannerButton(const PageFrame& frame, const QString& name, const QString& caption, int width,
                                  const QString& tip);
// Load's layout: the page fills the screen, the caption, the main frame centred
// horizontally below the banner, the status panels at 70 %, 15 % and 15 % of
// the page width and the banner buttons right to left from the right edge.
void LayoutPage(Form* page, const PageFrame& frame, const QList<QWidget*>& rightToLeft);

QLabel* AddLabel(QWidget* parent, const QString& name, const QString& text, int x, int y, int w, int h);
// Colours as the pages give them (0xBBGGRR).
void SetBackColor(QWidget* w, int vbColor);
void SetForeColor(QWidget* w, int vbColor);
int BackColorOf(const QWidget* w);
int ForeColorOf(const QWidget* w);

// Turns the event loop (server events included) until done() or `seconds`
// have passed. The server is a peer process: it is awaited in real time,
// also when the program runs on the virtual clock.
// True when done() came true.
bool WaitUntil(const std::function<bool()>& done, double seconds);

// The help file at a topic (the topic is kept in gHelpTopic).
void ShowHelp(short topic);

// Makes the junction calibration set-up page and the calibration file viewer
// reachable from the main page; Unregister removes them again (tests).
void RegisterPages();
void UnregisterPages();

}  // namespace modJcnCalibPages
