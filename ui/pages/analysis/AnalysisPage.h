// The frame every analysis page shares.
//
// How a page uses it: derive from AnalysisPage, pass the page name, the
// banner title and the size of the work area (twips) to the constructor and
// put the page's controls into FrameMain. Override LoadPage() for the page's
// own Load steps (they run after the frame's), ActivatePage() for Activate,
// UnloadPage() to release server objects. Override LeavePage() for the checks
// or work before Home and Back (return false to stay), LeftPage() for what
// follows them (LeavingHome() tells the two apart), Graph() when the page
// has a Graph action (F4), and set HandlesKeys(false) for a page without key
// handling. The page is one instance for the program: make it with
// AnalysisPage::Instance<frmX>() and register it by name in
// modAnalysisPages::RegisterPages(); the menu finds it there.
//
// The frame: banner bar with its title and the Help ("?"), Home and Back
// buttons laid out right to left, FrameMain centred below it, the status bar
// with "Status Messages", the date and the time at 70/15/15 % of the width.
// Help opens topic 10 on every page; F2 is Back and F4 is Graph; mFirstTime
// is set by Load, Home and Back and cleared by the page's first activation.
#pragma once

#include "ui/forms/ControlArray.h"
#include "ui/forms/Form.h"

#include <QPointer>
#include <QString>

class ComboBox;
class QFrame;
class QLabel;
class QWidget;
class RichTextBox;
class SonicClickButton;
class StatusBar;
class TextBox;

class AnalysisPage : public Form {
    Q_OBJECT
public:
    AnalysisPage(const QString& pageName, const QString& title, int mainWidthTwips, int mainHeightTwips,
                 QWidget* parent = nullptr);
    ~AnalysisPage() override;

    // The program's one instance of a page, made on first use.
    template <class Page>
    static Page& Instance() {
        QPointer<Page>& p = Slot<Page>();
        if (!p) p = new Page();
        return *p;
    }
    template <class Page>
    static bool Exists() {
        return !Slot<Page>().isNull();
    }
    // Unloads and deletes the instance (tests).
    template <class Page>
    static void Destroy() {
        QPointer<Page>& p = Slot<Page>();
        if (!p) return;
        if (p->IsLoaded()) {
            p->Hide();
            p->Unload();
        }
        delete p.data();
        p.clear();
    }

    // Enables or greys one of the page's buttons (enabled flag, tint 20/50,
    // caption white/grey).
    void ToggleEnabled(SonicClickButton* button, bool enabled) override;

    // The frame's actions as the operator triggers them.
    void Help();
    void Home();
    void Back();
    // The page's Graph action (F4); nothing on a page without one.
    virtual void Graph() {}

    bool FirstTime() const { return mFirstTime; }
    // Panel 1 of the status bar.
    void SetStatus(const QString& text);

    QWidget* ShapeBannerBar = nullptr;
    QLabel* LabelBanner = nullptr;
    SonicClickButton* SonicClickHelpBtn = nullptr;
    SonicClickButton* SonicClickHomeBtn = nullptr;
    SonicClickButton* SonicClickBackArrowBtn = nullptr;
    QFrame* FrameMain = nullptr;
    StatusBar* Status = nullptr;

    static constexpr short kHelpTopic = 10;

protected:
    // Page hooks (see the top of this file).
    virtual void LoadPage() {}
    virtual void ActivatePage() {}
    virtual void UnloadPage() {}
    virtual bool LeavePage() { return true; }
    // Runs after Home or Back has left the page (a page that unloads then).
    virtual void LeftPage() {}
    // True while Home (not Back) runs LeavePage and LeftPage.
    bool LeavingHome() const { return mLeavingHome; }
    void SetHandlesKeys(bool on) { mHandlesKeys = on; }
    // A further banner button, laid out left of Back in the order added.
    SonicClickButton* AddBannerButton(const QString& name, const QString& caption, int widthTwips,
                                      const QString& tip = QString());
    // "Instructions:" at (left, top) of FrameMain over the locked rich-text
    // box rtfBoxInfo, 350 below it and boxHeight high, where the page shows
    // the server's instruction text (modAnalysisPages::TaskInfoText).
    RichTextBox* AddInstructions(int left, int top, int width, int boxHeight);
    // The two top rows of a plotting page's FrameMain: "Data Folder:" with the
    // list of set-up folders (member 0 of `list`; a pick is kept in `folder`,
    // the folder of the plot's saved files) and "Graph Header:" with its box,
    // which is returned.
    TextBox* AddFolderAndHeaderRows(ControlArray<ComboBox>& list, QString& folder);
    // On activation: the folder list filled again and the folder kept picked
    // again; the first folder when it is gone, `folder` unchanged when there
    // is none.
    static void RefillFolderList(ControlArray<ComboBox>& list, QString& folder);
    // Where AddNumberRows puts its rows (twips): the captions' left edge and
    // width, the boxes' left edge and width, the rows' spacing.
    struct NumberRowsAt {
        int labelLeft, labelWidth, boxLeft, boxWidth, pitch;
    };
    // Rows 1..count of labelled number boxes in `frame`, the first at top
    // 400: member i of `boxes` between its right-aligned caption (label
    // <labelName>i, captions[i]) and its unit (label <unitName>i, units[i],
    // 100 right of the box). Element 0 of both tables is unused. The boxes
    // follow the rule of typed numbers (modNumericEntry), named by caption.
    static void AddNumberRows(QWidget* frame, ControlArray<TextBox>& boxes, const QString& labelName,
                              const QString& unitName, const char* const captions[], const char* const units[],
                              int count, const NumberRowsAt& at);

    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& Cancel) override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_KeyUp(int& KeyCode, int Shift) override;

    bool mFirstTime = true;

private:
    template <class Page>
    static QPointer<Page>& Slot() {
        static QPointer<Page> p;
        return p;
    }
    QList<QWidget*> mMoreButtons;
    bool mHandlesKeys = true;
    bool mLeavingHome = false;
};
