// What the set-up pages of the test areas share: reading, writing and
// clearing a setup through the server, the All/Recent setup lists, the
// frames of controls every set-up page has (setup file, Tj sensing, data
// storage), and the K-factor channel editor (a channel up-down with its
// slope and offset boxes and the "Copy to Ch #1" button). Each difference
// between the pages is a parameter: the test type, the setup fields, the
// recent-list length, the look of a frame.
#pragma once

#include "common/Variant.h"
#include "interface/generated/Enums.h"
#include "ui/forms/ControlArray.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/shell/modSetupControls.h"

#include <QObject>
#include <QList>
#include <QPair>
#include <QPointer>

#include <functional>

class ComboBox;
class Form;
class MaskEdBox;
class OptionButton;
class QGroupBox;
class QLabel;
class SonicClickButton;
class TextBox;
class UpDown;

namespace modSetupPage {

// The server's current setup of the test type (GetSetupData); Empty without a
// server.
Variant FetchSetup(TestTypes type);
// Reads the setup file named in setup(1) into setup; false (setup unchanged)
// when there is none, or when the server refused (its text is shown).
bool ReadSetup(TestTypes type, Variant& setup);
// Stores the operating parameters (when an array) and hands a copy of the
// setup to the server, which writes the file named in setup(1). A refusal of
// the server (a name outside the data folder, a field it cannot take) is
// shown in a message box and gives false.
bool WriteSetup(TestTypes type, const Variant& setup, const Variant& opParams);
// A name the page repaired: the page's status bar says what was typed and
// what is used (nothing when both are the same).
void TellRepaired(QWidget* page, const QString& what, const QString& typed, const QString& used,
                  const QString& why = QString());
// The keystroke filter and the clamp of the pages' numeric boxes, as
// modEntryFields and the rule of typed numbers (modNumericEntry) run them.
void FilterNumericText(QWidget* field);
void ClampTextValue(QWidget* field, float minimum, float maximum, bool quiet = false);
// A typed data-file name with the characters a file name cannot hold
// removed (modFileNameRules::CheckIllegalChars), the change said in the
// status bar of `page`; false when nothing is left of it.
bool RepairFileName(QWidget* page, QString& name, bool dropExtension = false);
Variant ReadOpParams();

// An element of the setup array, Empty when the array or element is missing.
Variant Field(const Variant& setup, int index);
QString FieldText(const Variant& setup, int index);
void SetField(Variant& setup, int index, const Variant& value);

// Fills the setup-file list of the mode (0 All, 1 Recent with `recent`
// newest) with the current name selected.
void FillSetupList(int mode, const ControlArray<ComboBox>& combos, const QString& currentName, int recent = 5);

// The ways out of a set-up page: Help (its topic), Home, Back and the banner
// buttons of the other set-up pages (each with the page's name, found by
// `find`; a page not found leaves nothing). Every way out but Help goes
// through `leave`, which saves the setup first; while `blocked` says so none
// does anything.
using LeaveStep = std::function<void(const std::function<void()>& go)>;
void ConnectWaysOut(Form* page, const modPageFrame::Banner& banner, short helpTopic,
                    const QList<QPair<SonicClickButton*, const char*>>& otherPages,
                    const std::function<Form*(const QString&)>& find, const LeaveStep& leave,
                    const std::function<bool()>& blocked = {});

// What a set-up page does when its setup box names another setup or none.
struct SetupBoxActions {
    std::function<bool()> controlsEnabled;      // the setup entries are enabled
    std::function<void(bool enable)> enableControls;
    std::function<void()> clearPage;            // an empty setup on the page
    std::function<void()> open;                 // opens the setup the box names
    std::function<void(bool named)> named = {}; // told, once the box names a setup or none
    bool blanksAreNone = false;                 // a name of blanks is no name
    std::function<void()> save = {};            // stores the setup shown under its name
};
// The shown setup box's text changed: a name of its list opens that setup
// (illegal characters send the focus back); a typed name waits for the box
// to be left; an empty box stores the setup shown (as opening another one
// does), then clears the page and greys the setup entries.
void SetupBoxChanged(ComboBox* box, const SetupBoxActions& actions);
// A name chosen in the box or left in it is opened by `open` when it differs
// from the current setup and is legal: characters a file name cannot hold are
// removed first, the box shows the name opened and the status bar says what
// was changed. A refused name sends the focus back. True when opened.
bool OpenTypedSetup(ComboBox* box, const std::function<void()>& open);
// The setup list switched to mode: that box is shown and filled; when it
// names no setup, beforeClear runs and the page is cleared and greyed.
void SetupListShown(int mode, const ControlArray<ComboBox>& boxes, const SetupBoxActions& actions,
                    const std::function<void()>& beforeClear = {});

// Delete Setup of a set-up page: nothing without a setup name or while one
// is deleted (deleting, when the page keeps that flag); asks first. Yes has
// the server delete the setup file shown, then empties the setup box shown,
// clears the page, refills the setup list without a current name and puts
// the focus on the box. The server deletes the setup it last read or wrote:
// when that is another one (a new name not yet written, a file it could not
// read), the page's setup is written first (save), so that no other setup is
// lost.
void DeleteShownSetup(TestTypes type, const std::function<ComboBox*()>& shown, bool* deleting,
                      const std::function<void()>& save, const std::function<void()>& clearPage,
                      const std::function<void()>& refillList);

// What a set-up page does around opening and clearing a setup; the steps in
// between are the same on every page.
struct SetupPageHooks {
    TestTypes type = kTestNone;
    std::function<void()> save;                 // collect the page and write the setup shown
    std::function<void(bool enable)> enableControls;
    std::function<void()> loadIntoPage;         // refill the page from gSetupData
    std::function<void()> resetDataSection;
};
// Opens the setup of that name: the setup being left is saved under its own
// name first; a name without a setup file starts a new setup from the values
// shown (servo gain -1 in opParams). True when a file was read.
bool OpenSetup(const QString& name, Variant& opParams, const SetupPageHooks& hooks);
// A cleared setup: the given fields set, the name blank, servo gain -1.
void ClearSetupFields(Variant& setup, Variant& opParams, const QList<QPair<int, Variant>>& fields);

// A calibration table (1..8, 1..2) with every slope and offset 0.
Variant ZeroCalTable();
void ZeroCalTable(Variant& table);
// The text of a table entry ("0" for an empty one).
QString CalText(const Variant& table, int channel, int item);

// The "Setup File Options" frame every set-up page has: the setup-file lists
// (All and Recent), the device type, the setup comment, the Wiring Diagram
// and (on most pages) Delete Setup buttons. A page holds these controls as
// its own members by deriving from this.
struct SetupFileControls {
    QGroupBox* FrameSetupFileOpts = nullptr;
    QGroupBox* frmSetupFListOpt = nullptr;
    ControlArray<OptionButton> optSetupFList{QStringLiteral("optSetupFList")};
    ControlArray<ComboBox> ComboSetupFName{QStringLiteral("ComboSetupFName")};
    QLabel* LabelSetupFileName = nullptr;
    ComboBox* ComboDevType = nullptr;
    QLabel* LabelDevType = nullptr;
    TextBox* SetupFileComment = nullptr;
    QLabel* LabelSetupFileComment = nullptr;
    SonicClickButton* SonicClickWiringDiagramBtn = nullptr;
    SonicClickButton* SonicClickDeleteSetupBtn = nullptr;

    struct Look {
        int promptBox = 0;                 // the setup box showing "select a setup file" (-1: none)
        bool comment = true;               // the comment box shows "add a comment"
        bool deleteButton = true;          // Delete Setup sits in the frame
    };
    void BuildSetupFileOptions(QWidget* frameMain, const Look& look);
    // The device-type list filled anew.
    void FillDeviceTypes();
    // The device type chosen (its list index), 0 when none is.
    int DeviceTypeShown() const;
    // An empty setup's entries: no comment, device type "Undesignated".
    void ClearSetupFileEntries();
    // A device type chosen other than the setup's own asks the server for
    // its default servo gain (opParams gain -1); not while loading.
    void ResetGainOnDeviceTypeChange(QObject* context, Variant& opParams, const std::function<bool()>& loading);
    // Enter in the shown setup box leaves its chosen entry as it was: key
    // down remembers the list position in saved, key up puts it back.
    void SetupBoxKeyDown(int keyCode, ComboBox* shown, int& saved);
    void SetupBoxKeyUp(int keyCode, ComboBox* shown, int& saved);
    // The change, click and leave handlers of the setup box the list mode
    // shows (`shown`); the hidden box's events do nothing.
    void ConnectSetupBoxes(QObject* context, const std::function<ComboBox*()>& shown, const std::function<void()>& change,
                           const std::function<void()>& click, const std::function<void()>& leave);
};

// The "Tj Sensing Options" frame: the sense currents, the Tj computation and
// the channel calibration (channel up-down, slope and offset, Copy to Ch #1).
struct TjSensingControls {
    QGroupBox* FrameTJSensingOpts = nullptr;
    QGroupBox* FrameSenseCurrent = nullptr;
    ControlArray<OptionButton> SenseCurrent{QStringLiteral("SenseCurrent")};
    QLabel* LabelSenseCurrent = nullptr;
    QGroupBox* FrameJcnTComp = nullptr;
    ControlArray<OptionButton> JcnTComp{QStringLiteral("JcnTComp")};
    QLabel* LabelJcnTemp = nullptr;
    QGroupBox* FrameDevCalib = nullptr;
    QLabel* LabelDevCalib = nullptr;
    UpDown* UpDownChanSel = nullptr;
    TextBox* TextChanSel = nullptr;
    QLabel* LabelChanSel = nullptr;
    TextBox* txtBoxSlope = nullptr;
    QLabel* LabelSlope = nullptr;
    TextBox* txtBoxOffset = nullptr;
    QLabel* LabelOffset = nullptr;
    SonicClickButton* SonicClickCopyToCh1Btn = nullptr;

    struct Look {
        int frameHeight = 3000;
        bool senseDesignCaptions = true;   // "1 mA", "5 mA", "10 mA" until the load sets them
        int senseWidth = 1200;
        int calibHeight = 1350;
        int calibLabelTop = 300;
        bool channelText = true;           // the channel box shows "1" before its up-down does
        bool calibDesignTexts = true;      // slope and offset show a sample pair
        bool copyButton = true;
    };
    void BuildTjSensing(QWidget* frameMain, const Look& look);
    // The sense-current captions from the system parameters.
    void SenseCaptions();
};

// The setup's sense-current option (0 to 2); one outside them becomes
// fallback, in the setup too.
int SenseIndexOf(Variant& setup, int fallback = 0);
// What LoadSetupHeaderControls shows: name, device type, comment, Tj
// computation and the sense-current option.
modSetupControls::HeaderValues HeaderValuesOf(const Variant& setup, int sense);
// The header controls LoadSetupHeaderControls fills.
modSetupControls::HeaderControls HeaderControlsOf(const SetupFileControls& file, const TjSensingControls& tj);

// The "Data Storage Options" frame: the data-file lists, the data-file type
// and comment.
struct DataFileControls {
    QGroupBox* FrameDataStoreOpts = nullptr;
    QGroupBox* frmDataFListOpt = nullptr;
    ControlArray<OptionButton> optDataFList{QStringLiteral("optDataFList")};
    ControlArray<ComboBox> ComboDataFileName{QStringLiteral("ComboDataFileName")};
    QLabel* LabelDataFileName = nullptr;
    QGroupBox* FrameDataFileType = nullptr;
    ControlArray<OptionButton> DataFileTypeBtn{QStringLiteral("DataFileTypeBtn")};
    QLabel* LabelDataFileType = nullptr;
    TextBox* TextDataFileComment = nullptr;
    QLabel* LabelDataFileComment = nullptr;

    struct Look {
        int top = 6880;
        int height = 2400;
        QString firstType = QStringLiteral("No Data ");   // caption of DataFileTypeBtn(0)
        bool commentDesignText = false;    // the comment box shows a sample text
        bool compact = false;              // the type and comment rows sit closer
    };
    void BuildDataFileOptions(QWidget* frameMain, const Look& look);
    // Enables or greys the data-file name (the box shown) and comment with
    // their labels and list options.
    void EnableDataFileControls(bool enable, ComboBox* shownBox);
};

// The pulse boxes (duration in s, magnitude in A): numbers only, the whole
// text selected on entry; leaving one clamps it (0.005 to 6 s shown with four
// digits; the analyzer's current range shown as a reading). Typing a
// magnitude sets magnitudeEdited; reformatting it does not.
void ConnectPulseBoxes(QObject* context, MaskEdBox* duration, MaskEdBox* magnitude, bool& magnitudeEdited);
// The setup's pulse in the boxes: a duration below 0.005 s becomes 0.1 s
// (in the setup too), none shows 0.1; no magnitude shows the lowest current.
void ShowPulse(Variant& setup, MaskEdBox* duration, MaskEdBox* magnitude);

// A pulse current outside the analyzer's range (system information) read
// from a setup file: the operator is offered the nearest limit; Yes stores
// it in info and rewrites the setup file.
void OfferCurrentRange(TestTypes type, Variant& info);

// The channel box (its up-down: a channel outside 1 to 8 is refused), the
// slope and the offset box under the rule of typed numbers.
void DeclareChannelBoxes(UpDown* upDown, TextBox* channelBox, TextBox* slope, TextBox* offset);

// The K-factor editor of channels 1..8.
class ChannelEditor : public QObject {
    Q_OBJECT
public:
    ChannelEditor(UpDown* upDown, TextBox* channelBox, TextBox* slope, TextBox* offset, SonicClickButton* copyBtn,
                  QObject* parent = nullptr);
    // The working table and whether a setup is being loaded (edits are then
    // not stored and the shown channel resets to 1).
    Variant& Table() { return mTable; }
    void SetLoading(bool loading) { mLoading = loading; }
    bool Loading() const { return mLoading; }
    // Takes the table and shows channel 1, also when the up-down stands at 1.
    void Load(const Variant& table);
    // All slopes and offsets 0, channel 1 shown.
    void Clear();
    // The up-down's Change.
    void ChannelChanged();
    // Leaving the slope (item 1) or offset (item 2) box.
    void StoreBox(int item);
    // Copy to Ch #1 (asks first).
    void CopyToChannel1();
    // The handlers of the editor's controls: the channel up-down, numbers
    // only in the slope and offset boxes, storing them when they are left
    // (unless storeBlocked), Copy to Ch #1 (unless copyBlocked).
    void ConnectControls(const std::function<bool()>& copyBlocked = {}, const std::function<bool()>& storeBlocked = {});
    // Where an empty table is loaded (the calibration table of a fresh setup).
    Variant ShownChannel() const { return mShown; }

private:
    void ShowChannel(int ch);
    void UpdateCopyButton(int ch);
    QPointer<UpDown> mUpDown;
    QPointer<TextBox> mSlope, mOffset;
    QPointer<SonicClickButton> mCopy;
    Variant mTable;
    Variant mShown;
    bool mLoading = false;
};

}  // namespace modSetupPage
