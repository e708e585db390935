/*
 * Builds the common frame of a page in twips, with a banner, its buttons and a status bar, and
 * offers helpers for captions, fitted text and opening a text file. BuildPage creates the parts at
 * a design size and returns plain pointers to them; Qt parents own the widgets. LayoutPage then
 * takes those pointers, fits the page to the screen and places the parts from the size it ends up
 * with, so it has to run after BuildPage.
 */
#include "ui/pages/common/modPageFrame.h"

#include "platform/desktop/Desktop.h"
#include "platform/folders/Folders.h"
#include "ui/forms/Form.h"
#include "ui/forms/FormFonts.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QGroupBox>
#include <QProcess>
#include <QStandardPaths>
#include <QLabel>

namespace modPageFrame {

namespace {
// All in twips: at 15 twips to the pixel the page is 1024 x 768.
constexpr int kPageWidth = 15360;
constexpr int kPageHeight = 11520;
constexpr int kBannerHeight = 615;
constexpr int kBannerButtonHeight = 495;
constexpr int kStatusHeight = 375;
}  // namespace

// The banner bar has to exist before the buttons are added, because AddBannerButton makes them its
// children.
Banner BuildPage(Form* page, const QString& title) {
    FormFonts::Install();
    page->setFont(FormFonts::PageFont());
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, QColor(0xd5, 0xdc, 0xe6));
    page->setPalette(pal);
    Twips::Move(page, 0, 0, kPageWidth, kPageHeight);
    Banner b;
    b.ShapeBannerBar = new QWidget(page);
    b.ShapeBannerBar->setObjectName(QStringLiteral("ShapeBannerBar"));
    b.ShapeBannerBar->setAutoFillBackground(true);
    // The selector by object name keeps this background on the bar, so the label and buttons
    // inside do not take it over.
    b.ShapeBannerBar->setStyleSheet(QStringLiteral("#ShapeBannerBar { background-color: #0a1f40; }"));
    Twips::Move(b.ShapeBannerBar, 0, 0, kPageWidth, kBannerHeight);
    b.LabelBanner = new QLabel(title, b.ShapeBannerBar);
    b.LabelBanner->setObjectName(QStringLiteral("LabelBanner"));
    b.LabelBanner->setFont(FormFonts::Font(QStringLiteral("Arial"), 14, true));
    b.LabelBanner->setStyleSheet(QStringLiteral("color: #ffffff; background: transparent;"));
    Twips::Move(b.LabelBanner, 240, 60, 7800, kBannerHeight - 120);
    b.SonicClickHelpBtn = AddBannerButton(b, QStringLiteral("SonicClickHelpBtn"), QStringLiteral("?"), 495,
                                          QStringLiteral("Show Quorvane Help Topic"));
    b.SonicClickHomeBtn = AddBannerButton(b, QStringLiteral("SonicClickHomeBtn"), QStringLiteral("Home"), 1000,
                                          QStringLiteral("Return to Home Screen"));
    b.SonicClickBackArrowBtn = AddBannerButton(b, QStringLiteral("SonicClickBackArrowBtn"), QStringLiteral("<--"),
                                               800, QStringLiteral("Return to Previous Screen"));
    b.Status = new StatusBar(page, 0);
    b.Status->AddPanel(sbrText, QStringLiteral("Status Messages"));
    b.Status->AddPanel(sbrDate, QStringLiteral("Current Date"));
    b.Status->AddPanel(sbrTime, QStringLiteral("Time of Day"));
    b.Status->ShowIdle();
    for (int i = 1; i <= 3; ++i) b.Status->Panels(i)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Twips::Move(b.Status, 0, kPageHeight - kStatusHeight, kPageWidth, kStatusHeight);
    return b;
}

// The button starts at left 0, on top of the others, until LayoutPage aligns them. Its top is (615
// - 495) / 2 = 60, which centres it in the bar.
SonicClickButton* AddBannerButton(const Banner& banner, const QString& name, const QString& caption, int width,
                                  const QString& tip) {
    auto* button = new SonicClickButton(name, caption, banner.ShapeBannerBar);
    button->setFont(FormFonts::Font(QStringLiteral("MS Sans Serif"), 8, true));
    button->SetFaceColor(QColor(0x1f, 0x4e, 0x8c));
    if (!tip.isEmpty()) button->setToolTip(tip);
    Twips::Move(button, 0, (kBannerHeight - kBannerButtonHeight) / 2, width, kBannerButtonHeight);
    return button;
}

// The width is read after the page is fitted, and in twips, so the panel widths need no
// conversion: 15360 gives 10752, 2304 and 2304. frameMain may be null; a frame wider than the page
// gets a negative left and is cut off equally on both sides.
void LayoutPage(Form* page, const Banner& banner, QWidget* frameMain, const QList<QWidget*>& more) {
    modPageLayout::FitPageToScreen(page);
    modPageStack::SetPageCaption(page);
    const int w = Twips::Width(page);
    Twips::Move(banner.Status, 0, Twips::Height(page) - kStatusHeight, w, kStatusHeight);
    Twips::SetWidth(banner.ShapeBannerBar, w);
    if (frameMain) Twips::SetLeft(frameMain, (w - Twips::Width(frameMain)) / 2);
    banner.Status->Panels(1)->SetWidth(int(w * 0.70));
    banner.Status->Panels(2)->SetWidth(int(w * 0.15));
    banner.Status->Panels(3)->SetWidth(int(w * 0.15));
    QList<QWidget*> buttons{nullptr, banner.SonicClickHelpBtn, banner.SonicClickHomeBtn, banner.SonicClickBackArrowBtn};
    buttons << more;
    modPageLayout::RightAlignButtons(banner.ShapeBannerBar, buttons);
}

// Moves label to just after the option's caption so that the two read as one line. The style is
// asked where the caption starts, as that depends on the indicator's size: with the option at x
// 100, text starting at 20 and 80 wide, the label goes to 201. Both must share a parent, since x()
// is relative to it.
void ContinueCaption(QAbstractButton* option, QWidget* label) {
    // Polishing applies the final style and font first; the size and text width measured below
    // would otherwise be out of date.
    option->ensurePolished();
    option->resize(option->sizeHint().width(), option->height());
    QStyleOptionButton opt;
    opt.initFrom(option);
    opt.text = option->text();
    // An option that is not a check box is measured as a radio button.
    const QStyle::SubElement contents =
        qobject_cast<QCheckBox*>(option) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
    const int textEnd = option->style()->subElementRect(contents, &opt, option).left() +
                        option->fontMetrics().horizontalAdvance(option->text());
    label->move(option->x() + textEnd + 1, label->y());
}

QGroupBox* AddFrame(QWidget* parent, const QString& name, const QString& caption, int left, int top, int width,
                    int height) {
    auto* f = new QGroupBox(caption, parent);
    f->setObjectName(name);
    f->setFont(FormFonts::Font(QStringLiteral("MS Sans Serif"), 8, true));
    Twips::Move(f, left, top, width, height);
    return f;
}

QLabel* AddLabel(QWidget* parent, const QString& name, const QString& text, int left, int top, int width,
                 int height) {
    return modDialogParts::AddLabel(parent, name, text, left, top, width, height);
}

SonicClickButton* AddButton(QWidget* parent, const QString& name, const QString& caption, int left, int top,
                            int width, int height) {
    return modDialogParts::AddButton(parent, name, caption, left, top, width, height);
}

// Shrinks the font a point at a time until the wrapped text fits the label's height. Each call
// starts again from the stored first size, so a short text after a long one gets its full size
// back.
void SetFittedText(QLabel* label, const QString& text) {
    if (!label) return;
    // The size the label was given is kept as its own.
    const char* kBase = "fittedBasePointSize";
    if (!label->property(kBase).isValid()) label->setProperty(kBase, label->font().pointSizeF());
    QFont f = label->font();
    f.setPointSizeF(label->property(kBase).toDouble());
    const QRect room = label->contentsRect();
    const int flags = Qt::TextWordWrap | int(label->alignment());
    // The tall rectangle lets the text wrap as far as it needs, so its true height is measured.
    // From 10 points the sizes 10, 9 and 8 are tested and 7 is taken untested, so a very long text
    // can still overflow.
    while (f.pointSizeF() > 7.0 &&
           QFontMetrics(f).boundingRect(QRect(0, 0, room.width(), 100000), flags, text).height() > room.height())
        f.setPointSizeF(f.pointSizeF() - 1.0);
    label->setFont(f);
    label->setText(text);
}

void ShowHelp(short topic) { modDialogParts::ShowHelpTopic(topic); }

namespace {
Launcher& TheLauncher() {
    static Launcher l;
    return l;
}
}  // namespace

// An empty launcher brings back the real start of the editor.
void SetLauncher(Launcher launcher) { TheLauncher() = std::move(launcher); }

// True means the editor was started, not that editing is finished. The first editor found in the
// list is used, and a launcher that is set gets the call in place of the process, with the name
// "text-editor" if none was found. The desktop's own opener is tried when there is neither editor
// nor launcher; an editor that fails to start goes straight to the message.
bool EditTextFile(const QString& path) {
    const QString file = Folders::Resolve(path);
    QString editor;
    for (const char* p : {"gedit", "gnome-text-editor", "mousepad", "kate", "kwrite", "xed", "pluma", "featherpad",
                          "leafpad"})
        if (editor.isEmpty()) editor = QStandardPaths::findExecutable(QString::fromLatin1(p));
    if (!editor.isEmpty() || TheLauncher()) {
        const QString program = editor.isEmpty() ? QStringLiteral("text-editor") : editor;
        const bool started = TheLauncher() ? TheLauncher()(program, {file}) : QProcess::startDetached(program, {file});
        if (started) return true;
    } else if (Desktop::OpenDocument(file)) {
        return true;
    }
    Desktop::MsgBox(QStringLiteral("The text editor could not be started for ") + path + QStringLiteral("."),
                    Desktop::vbExclamation);
    return false;
}

}  // namespace modPageFrame
