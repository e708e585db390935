/*
 * Holds what the test setup pages have in common: reading, storing, opening and deleting a setup
 * through the test manager's System object, building the option frames, and editing the
 * calibration table. The setup being edited is the shared G().gSetupData, an array variant that
 * pages reach through Field, FieldText and SetField, and its kSFileName entry decides whether a
 * setup counts as open. A change in a setup box runs through SetupBoxChanged to the page's own
 * callbacks, which can end in OpenSetup, where the old setup is stored before the new one is read.
 * Storing has to come before clearing or renaming, since the save works on the shared setup.
 * ChannelEditor keeps its own table of slope and offset per channel and moves values between it
 * and two text boxes as the channel changes.
 */
#include "ui/pages/common/modSetupPage.h"

#include "common/VBConv.h"
#include "common/VBFormat.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/Form.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/MaskEdBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/forms/UpDown.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modFileLists.h"
#include "ui/shell/modFileNameRules.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modNumFormat.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modPageStack.h"
#include "ui/shell/modSenseCurrent.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cmath>

using modGlobals::G;

namespace modSetupPage {

// Without a test manager the result is an empty variant, which Field and FieldText turn into an
// empty value and an empty text, so callers can look up a field without testing for the server
// first.
Variant FetchSetup(TestTypes type) {
    Variant info;
    if (!G().gTestMgr) return info;
    TestTypes t = type;
    G().gTestMgr->System()->GetSetupData(t, info);
    return info;
}

// Reads into a copy and hands it back only when the server reports success. After a false result,
// whether from a missing test manager, an exception or ok staying false, the caller's setup is
// exactly as it was.
bool ReadSetup(TestTypes type, Variant& setup) {
    if (!G().gTestMgr) return false;
    bool ok = false;
    Variant s = setup;
    try {
        G().gTestMgr->System()->ReadSetupFile(type, s, ok);
    } catch (...) {
        FormHandlers::ShowError(std::current_exception());
        return false;
    }
    if (ok) setup = s;
    return ok;
}

namespace {
// A setup file holds a measurement delay of 10 us or more and reads a
// smaller one as 30 us; a setup that has never been stored (the server
// starts at 0) is written with that delay, so that it measures from the
// start as it will after being read back.
constexpr double kLeastDelay = 10, kStartingDelay = 30;

// Gives the index of the measurement delay in a setup of this type. A result of 0 means that there
// is no delay to look after, and WriteSetup tests for it before it touches the delay.
int DelayField(TestTypes type) {
    switch (type) {
    case kTestResist: return kSRMeasureDelay;
    case kTestHeatingChar: return kSHMeasureDelay;
    case kTestPulse:
    case kTestPowerCycle: return kSPMeasureDelay;
    default: return 0;   // the surge test reads no junction after a delay
    }
}

// A value that is empty, null, an array or not convertible counts as 0. That is below kLeastDelay,
// so WriteSetup replaces such an entry by the starting delay as well.
double DelayOf(const Variant& v) {
    try {
        return v.isEmpty() || v.isNull() || v.isArray() ? 0.0 : VB::Val(VB::CStr(v));
    } catch (...) {
        return 0.0;
    }
}
}  // namespace

// Sends the operating parameters first and the setup file after them, both as copies, so a
// corrected delay reaches the server but not the caller's variants. A delay of 5 goes out as 30,
// while 10 goes out unchanged. With no test manager there is nothing to store, and that counts as
// success; an exception is shown to the user and gives false.
bool WriteSetup(TestTypes type, const Variant& setup, const Variant& opParams) {
    if (!G().gTestMgr) return true;
    try {
        auto sys = G().gTestMgr->System();
        const int delayField = DelayField(type);
        // Parameters that are not an array are not sent, and the server keeps the ones it has.
        if (opParams.isArray()) {
            Variant p = opParams;
            // The order of these tests matters: the dimension and the upper bound are checked
            // before the element is read, so a short array is sent as it is.
            if (delayField && p.array().dims() == 1 && p.array().UBound() >= kOpPMeasDelay &&
                DelayOf(p.array().get(kOpPMeasDelay)) < kLeastDelay)
                p.array().set(kOpPMeasDelay, Variant(int32_t(kStartingDelay)));
            sys->let_OpParams(p);
        }
        Variant copy = setup;
        // In a setup too short for the delay field, Field gives an empty value, which DelayOf
        // reads as 0, and SetField then ignores the index outside the bounds. Such a setup is
        // written unchanged.
        if (delayField && copy.isArray() && DelayOf(Field(copy, delayField)) < kLeastDelay)
            SetField(copy, delayField, Variant(int32_t(kStartingDelay)));
        sys->WriteSetupFile(type, copy);
    } catch (...) {
        FormHandlers::ShowError(std::current_exception());
        return false;
    }
    return true;
}

// Callers may call this after every check, since nothing is shown when the name came through
// unchanged. The reason in brackets is left out when why is empty.
void TellRepaired(QWidget* page, const QString& what, const QString& typed, const QString& used, const QString& why) {
    if (typed == used) return;
    QString text = what + QStringLiteral(" \"") + typed + QStringLiteral("\" was changed to \"") + used + QStringLiteral("\"");
    if (!why.isEmpty()) text += QStringLiteral(" (") + why + QStringLiteral(")");
    modPageLayout::SetStatusText(text, page);
}

void FilterNumericText(QWidget* field) { modEntryFields::FilterNumericText(field); }

void ClampTextValue(QWidget* field, float minimum, float maximum, bool quiet) {
    modNumericEntry::ClampTextValue(field, minimum, maximum, quiet);
}

// The name is repaired in place, and false means that it was refused. With dropExtension,
// "run1.dat" coming back as "run1" passes the test below: 8 characters are 4 + 4, the start is the
// same and a dot follows it. Typed is then set equal to name, so TellRepaired stays silent. Only
// an ending of a dot and three characters is excused this way; any other difference is reported.
bool RepairFileName(QWidget* page, QString& name, bool dropExtension) {
    QString typed = name.trimmed();
    bool drop = dropExtension;
    if (!modFileNameRules::CheckIllegalChars(name, drop)) return false;
    // A dropped extension is no repair of the name.
    if (dropExtension && typed.size() == name.size() + 4 && typed.startsWith(name) &&
        typed.at(name.size()) == QLatin1Char('.'))
        typed = name;
    TellRepaired(page, QStringLiteral("File name"), typed, name);
    return true;
}

Variant ReadOpParams() {
    if (!G().gTestMgr) return Variant();
    return G().gTestMgr->System()->OpParams();
}

// The one guarded way to read a setup entry: a value that is no array, an array of more than one
// dimension and an index outside the bounds all give an empty variant, so callers need no checks
// of their own.
Variant Field(const Variant& setup, int index) {
    if (!setup.isArray()) return Variant();
    const VBArray& a = setup.array();
    if (a.dims() != 1 || index < a.LBound() || index > a.UBound()) return Variant();
    return a.get(index);
}

// Empty, null, nested array and inconvertible entries all come back as an empty text. A caller
// therefore cannot tell a missing name from a blank one, and the code here treats both as no setup
// open.
QString FieldText(const Variant& setup, int index) {
    const Variant v = Field(setup, index);
    if (v.isEmpty() || v.isNull() || v.isArray()) return QString();
    try {
        return VB::CStr(v);
    } catch (...) {
        return QString();
    }
}

// A setup that is not yet an array becomes one with the entries 0 to 31, so the first field
// written creates it. An index outside the bounds is dropped without a message: the array does not
// grow.
void SetField(Variant& setup, int index, const Variant& value) {
    if (!setup.isArray()) {
        setup = Variant(VBArray::Variants(0, 31));
    }
    VBArray& a = setup.array();
    if (index < a.LBound() || index > a.UBound()) return;
    a.set(index, value);
}

void FillSetupList(int mode, const ControlArray<ComboBox>& combos, const QString& currentName, int recent) {
    modFileLists::FillFileList(mode, combos, QString(), currentName, modFileLists::kSetupSuffix, int16_t(recent));
}

// Every way off the page passes the same two gates. The blocked callback is asked at the moment of
// the click, and an empty one never blocks. The leave callback is then handed the navigation as a
// step to run, so the page can finish its own work first or not go at all. The page is the context
// of the connections, which end when it is destroyed.
void ConnectWaysOut(Form* page, const modPageFrame::Banner& banner, short helpTopic,
                    const QList<QPair<SonicClickButton*, const char*>>& otherPages,
                    const std::function<Form*(const QString&)>& find, const LeaveStep& leave,
                    const std::function<bool()>& blocked) {
    auto free = [blocked] { return !blocked || !blocked(); };
    QObject::connect(banner.SonicClickHelpBtn, &SonicClickButton::Click, page, [free, helpTopic] {
        if (free()) modPageFrame::ShowHelp(helpTopic);
    });
    QObject::connect(banner.SonicClickHomeBtn, &SonicClickButton::Click, page, [free, leave] {
        if (free()) leave([] { modPageStack::GoHome(); });
    });
    QObject::connect(banner.SonicClickBackArrowBtn, &SonicClickButton::Click, page, [free, leave] {
        if (free()) leave([] { modPageStack::GoBack(); });
    });
    for (const auto& [button, name] : otherPages) {
        // The target name is copied into a string the handler owns, because the handler runs long
        // after this loop and the list it walks are gone.
        const QString target = QString::fromLatin1(name);
        QObject::connect(button, &SonicClickButton::Click, page, [free, find, leave, target] {
            if (!free()) return;
            // The page is looked up at each click and not while connecting, so it need not exist
            // yet when the buttons are wired. If none is found, leave is not called and the
            // current page stays.
            Form* f = find(target);
            if (f) leave([f] { modPageStack::ShowPage(f); });
        });
    }
}

namespace {
// With blanksAreNone a text of two blanks counts as no name; without it the same text is a name
// like any other.
bool NoName(const QString& text, bool blanksAreNone) { return (blanksAreNone ? text.trimmed() : text).isEmpty(); }
}  // namespace

namespace {
// The setup on the page, edits and all, is stored under its own name before
// the page lets it go without opening another one.
void KeepShownSetup(const SetupBoxActions& actions) {
    // Three things must hold: the page supplied a save step, its controls are enabled, and the
    // shared setup has a name that is not blank. Callers must therefore come here before they
    // disable the controls or clear the page.
    if (actions.save && actions.controlsEnabled() && !FieldText(G().gSetupData, kSFileName).trimmed().isEmpty())
        actions.save();
}
}  // namespace

// Handles each change of the box's text. A name enables the controls, but a setup is opened only
// if the text differs from the name already open and ComboTextIndex accepts it, so a half-typed
// name does not open anything. An emptied box stores, clears and disables the page in that order,
// and does so once, because the disabled controls stop the next empty change from getting there.
void SetupBoxChanged(ComboBox* box, const SetupBoxActions& actions) {
    const QString text = box->Text();
    if (!NoName(text, actions.blanksAreNone)) {
        if (!actions.controlsEnabled()) actions.enableControls(true);
        if (actions.named) actions.named(true);
        if (text != FieldText(G().gSetupData, kSFileName) && modFileLists::ComboTextIndex(box)) {
            // The check gets a copy, so a repair made to the name does not reach the box here. A
            // refused name puts the focus back into the box.
            QString name = text;
            if (modFileNameRules::CheckIllegalChars(name, false)) actions.open();
            else box->setFocus();
        }
    } else if (actions.controlsEnabled()) {
        if (actions.named) actions.named(false);
        KeepShownSetup(actions);
        actions.clearPage();
        actions.enableControls(false);
    }
}

// Opens the setup whose name was typed, whether or not it stands in the list. The result is false
// when that name is already open or was refused, and true once open has been called; it does not
// say whether the file could be read.
bool OpenTypedSetup(ComboBox* box, const std::function<void()>& open) {
    const QString typed = box->Text();
    if (typed == FieldText(G().gSetupData, kSFileName)) return false;
    QString name = typed;
    if (!modFileNameRules::CheckIllegalChars(name, false)) {
        box->setFocus();
        return false;
    }
    // The setup opened is the one of the name as repaired, and the box shows it.
    if (name != typed) box->SetText(name);
    open();
    // The message compares the text as typed with the name as repaired, which is why typed is kept
    // from before the box was rewritten.
    TellRepaired(box->window(), QStringLiteral("Setup name"), typed, name);
    return true;
}

// Switches between the two setup boxes and refills the one for this mode, with the open setup's
// name as the current one. If the box ends up without a name, the page is emptied as for a cleared
// box: beforeClear runs first if given, then the setup is stored while its name and the enabled
// controls still allow it.
void SetupListShown(int mode, const ControlArray<ComboBox>& boxes, const SetupBoxActions& actions,
                    const std::function<void()>& beforeClear) {
    modPageLayout::ShowOnlyArrayMember(mode, boxes);
    FillSetupList(mode, boxes, FieldText(G().gSetupData, kSFileName));
    // Mode 1 uses box 1, and every other mode uses box 0.
    if (NoName(boxes(mode == 1 ? 1 : 0)->Text(), actions.blanksAreNone)) {
        if (beforeClear) beforeClear();
        KeepShownSetup(actions);
        actions.clearPage();
        actions.enableControls(false);
    }
}

// Deletes the open setup after a question to the user. The optional deleting flag is set once the
// user has agreed and stays set until the page is emptied, so a second call arriving in between
// returns at once, and the page can read the flag in its own handlers.
void DeleteShownSetup(TestTypes type, const std::function<ComboBox*()>& shown, bool* deleting,
                      const std::function<void()>& save, const std::function<void()>& clearPage,
                      const std::function<void()>& refillList) {
    if (deleting && *deleting) return;
    const QString name = FieldText(G().gSetupData, kSFileName).trimmed();
    if (name.isEmpty()) return;
    if (Desktop::MsgBox(QStringLiteral("Do you really want to delete the current setup file?"),
                        Desktop::vbYesNo | Desktop::vbExclamation) == Desktop::vbNo)
        return;
    if (deleting) *deleting = true;
    if (G().gTestMgr) {
        // The name is fetched from the server afresh at each call, because the save below can
        // change which setup the server holds.
        auto serverName = [type] { return FieldText(FetchSetup(type), kSFileName).trimmed(); };
        // DeleteSetupFile takes no name, so the server must hold the setup shown on the page
        // before it is called. If it holds another one, saving the page's setup is meant to bring
        // it over. The name is then compared again, and with a mismatch nothing is deleted.
        if (serverName() != name) save();
        if (serverName() == name) G().gTestMgr->System()->DeleteSetupFile();
    }
    // The page holds no setup now: nothing is stored as its box empties.
    SetField(G().gSetupData, kSFileName, Variant(QString()));
    // Emptying the box can run its change handler. KeepShownSetup then finds the blank name set
    // just before and does not write the deleted file anew.
    shown()->SetText(QString());
    clearPage();
    refillList();
    shown()->setFocus();
    if (deleting) *deleting = false;
}

// Makes the named setup the open one in the shared gSetupData. The result is true only when the
// file was read and handed to the page. A blank name just disables the controls, and a failed read
// sets the gain entry to -1 and resets the data section without loading the page.
bool OpenSetup(const QString& name, Variant& opParams, const SetupPageHooks& hooks) {
    Variant& setup = G().gSetupData;
    // The outgoing setup is stored while the shared setup still carries its own name. One line
    // later it would be written under the new name, over the file about to be opened.
    if (name != FieldText(setup, kSFileName) && hooks.save) hooks.save();
    SetField(setup, kSFileName, Variant(name));
    if (hooks.enableControls) hooks.enableControls(!name.trimmed().isEmpty());
    if (name.trimmed().isEmpty()) return false;
    // The copy is taken after the new name is set, since the read has no name argument and finds
    // the file name only in the setup passed to it.
    Variant s = setup;
    if (!ReadSetup(hooks.type, s)) {
        if (opParams.isArray()) opParams.array().set(kOpPGain, Variant(int16_t(-1)));
        if (hooks.resetDataSection) hooks.resetDataSection();
        return false;
    }
    setup = s;
    if (hooks.loadIntoPage) hooks.loadIntoPage();
    if (hooks.resetDataSection) hooks.resetDataSection();
    return true;
}

// The name is blanked after the listed fields, so an entry for kSFileName in the list cannot leave
// a name behind. The gain gets -1, the same value as after a failed read or a change of device
// type.
void ClearSetupFields(Variant& setup, Variant& opParams, const QList<QPair<int, Variant>>& fields) {
    for (const auto& f : fields) SetField(setup, f.first, f.second);
    SetField(setup, kSFileName, Variant(QString()));
    if (opParams.isArray()) opParams.array().set(kOpPGain, Variant(int16_t(-1)));
}

// Positions and sizes go through Twips::Move and the frame helpers, and a child is placed relative
// to its own frame. Members are assigned as the controls are made, so the other methods of this
// class may be called only after this one.
void SetupFileControls::BuildSetupFileOptions(QWidget* frameMain, const Look& look) {
    using namespace modPageFrame;
    FrameSetupFileOpts = AddFrame(frameMain, QStringLiteral("FrameSetupFileOpts"), QStringLiteral("Setup File Options"),
                                  120, 120, 11400, 2100);
    frmSetupFListOpt = AddFrame(FrameSetupFileOpts, QStringLiteral("frmSetupFListOpt"), QStringLiteral("Setup Selection"),
                                240, 300, 1800, 1000);
    for (int i = 0; i < 2; ++i) {
        auto* o = optSetupFList.Add(i, new OptionButton(QString(), i == 0 ? QStringLiteral("All") : QStringLiteral("Recent"),
                                                        frmSetupFListOpt));
        Twips::Move(o, 160, 280 + i * 320, 1400, 300);
    }
    LabelSetupFileName = AddLabel(FrameSetupFileOpts, QStringLiteral("LabelSetupFileName"),
                                  QStringLiteral("Setup File Name: "), 2280, 420, 1700, 300);
    // Both boxes get the same place because only one is meant to be seen: SetupListShown shows the
    // one for the current list mode. A promptBox other than 0 or 1 leaves both without the prompt
    // text.
    for (int i = 0; i < 2; ++i) {
        auto* c = ComboSetupFName.Add(i, new ComboBox(QString(), vbComboDropdown, FrameSetupFileOpts));
        Twips::Move(c, 4000, 380, 3800, 330);
        if (i == look.promptBox) c->SetText(QStringLiteral("select a setup file"));
    }
    LabelDevType = AddLabel(FrameSetupFileOpts, QStringLiteral("LabelDevType"), QStringLiteral("Device Type: "), 2280, 900,
                            1700, 300);
    ComboDevType = new ComboBox(QStringLiteral("ComboDevType"), vbComboDropdownList, FrameSetupFileOpts);
    Twips::Move(ComboDevType, 4000, 860, 3800, 330);
    LabelSetupFileComment = AddLabel(FrameSetupFileOpts, QStringLiteral("LabelSetupFileComment"),
                                     QStringLiteral("Setup File Comment:"), 2280, 1380, 1700, 300);
    SetupFileComment = new TextBox(QStringLiteral("SetupFileComment"), FrameSetupFileOpts);
    if (look.comment) SetupFileComment->SetText(QStringLiteral("add a comment"));
    Twips::Move(SetupFileComment, 4000, 1340, 7200, 330);
    SonicClickWiringDiagramBtn = AddButton(FrameSetupFileOpts, QStringLiteral("SonicClickWiringDiagramBtn"),
                                           QStringLiteral("Wiring Diagram"), 8000, 380, 1600, 420);
    if (look.deleteButton)
        SonicClickDeleteSetupBtn = AddButton(FrameSetupFileOpts, QStringLiteral("SonicClickDeleteSetupBtn"),
                                             QStringLiteral("Delete Setup"), 9700, 380, 1500, 420);
}

void SetupFileControls::FillDeviceTypes() {
    ComboDevType->Clear();
    modSetupControls::FillDeviceTypeCombo(ComboDevType);
}

// Returns the number stored with the selected item, not its position in the list, and 0 when
// nothing is selected.
int SetupFileControls::DeviceTypeShown() const {
    return ComboDevType->ListIndex() >= 0 ? ComboDevType->ItemData(ComboDevType->ListIndex()) : 0;
}

// The device type is found by its text, so the order of the list does not matter. If the list has
// no such item, the selection stays as it was.
void SetupFileControls::ClearSetupFileEntries() {
    SetupFileComment->SetText(QString());
    for (int i = 0; i < ComboDevType->ListCount(); ++i)
        if (ComboDevType->List(i) == QLatin1String("Undesignated")) {
            ComboDevType->SetListIndex(i);
            break;
        }
}

// The parameters are captured by reference and changed at a later click, so they must live at
// least as long as the context object, whose end also ends the connection.
void SetupFileControls::ResetGainOnDeviceTypeChange(QObject* context, Variant& opParams,
                                                    const std::function<bool()>& loading) {
    ComboBox* combo = ComboDevType;
    QObject::connect(combo, &ComboBox::Click, context, [combo, &opParams, loading] {
        // While the page is loading, a selection is made by the code and not by the user, and the
        // gain read with the setup must survive it.
        if (loading() || combo->ListIndex() < 0) return;
        // If the stored type cannot be read, this -1 remains, and choosing an item with any other
        // number resets the gain. Choosing the type already stored leaves the gain alone.
        int stored = -1;
        try {
            stored = VB::CInt(Field(G().gSetupData, kSDevType));
        } catch (...) {
        }
        if (combo->ItemData(combo->ListIndex()) != stored && opParams.isArray())
            opParams.array().set(kOpPGain, Variant(int16_t(-1)));
    });
}

namespace {
// The focus may sit on the combo box itself or on a direct child such as its entry line, and both
// count as being in the box.
bool FocusIn(ComboBox* box) {
    QWidget* focus = QApplication::focusWidget();
    return focus == box || (focus && focus->parentWidget() == box);
}
}  // namespace

// Key code 13 is Enter. The list position is noted as the key goes down, and SetupBoxKeyUp puts it
// back, so a selection altered in between does not last. The two must share the same saved
// variable.
void SetupFileControls::SetupBoxKeyDown(int keyCode, ComboBox* shown, int& saved) {
    if (keyCode == 13 && FocusIn(shown)) saved = shown->ListIndex();
}

void SetupFileControls::SetupBoxKeyUp(int keyCode, ComboBox* shown, int& saved) {
    // A saved value below 0 means that nothing was noted or nothing was selected. It is set back
    // to -1 after use, so another release without a press changes nothing.
    if (keyCode == 13 && saved >= 0 && FocusIn(shown)) {
        shown->SetListIndex(saved);
        saved = -1;
    }
}

// Both boxes are wired to the same three callbacks, and shown is asked again at each event. Events
// of the box that is not shown are therefore ignored, even after the list mode has changed.
void SetupFileControls::ConnectSetupBoxes(QObject* context, const std::function<ComboBox*()>& shown,
                                          const std::function<void()>& change, const std::function<void()>& click,
                                          const std::function<void()>& leave) {
    for (int i = 0; i < 2; ++i) {
        ComboBox* c = ComboSetupFName(i);
        QObject::connect(c, &ComboBox::Change, context, [c, shown, change] {
            if (c == shown()) change();
        });
        QObject::connect(c, &ComboBox::Click, context, [c, shown, click] {
            if (c == shown()) click();
        });
        FormFocus::SetLostFocus(c, [c, shown, leave] {
            if (c == shown()) leave();
        });
    }
}

void TjSensingControls::BuildTjSensing(QWidget* frameMain, const Look& look) {
    using namespace modPageFrame;
    FrameTJSensingOpts = AddFrame(frameMain, QStringLiteral("FrameTJSensingOpts"), QStringLiteral("Tj Sensing Options"),
                                  120, 2340, 11400, look.frameHeight);
    LabelSenseCurrent = AddLabel(FrameTJSensingOpts, QStringLiteral("LabelSenseCurrent"), QStringLiteral("Tj Sense Current:"),
                                 240, 420, 1700, 300);
    FrameSenseCurrent = AddFrame(FrameTJSensingOpts, QStringLiteral("FrameSenseCurrent"), QString(), 2000, 260, 4600, 560);
    const char* design[3] = {"1 mA", "5 mA", "10 mA"};
    for (int i = 0; i < 3; ++i) {
        auto* o = SenseCurrent.Add(
            i, new OptionButton(QString(), look.senseDesignCaptions ? QString::fromLatin1(design[i]) : QString(),
                                FrameSenseCurrent));
        // The three options start at 120, 1570 and 3020 in a frame 4600 wide, so a senseWidth
        // above 1450 makes neighbours overlap.
        Twips::Move(o, 120 + i * 1450, 180, look.senseWidth, 300);
    }
    LabelJcnTemp = AddLabel(FrameTJSensingOpts, QStringLiteral("LabelJcnTemp"), QStringLiteral("Tj Computation:"), 240,
                            1020, 1700, 300);
    FrameJcnTComp = AddFrame(FrameTJSensingOpts, QStringLiteral("FrameJcnTComp"), QString(), 2000, 860, 3100, 560);
    for (int i = 0; i < 2; ++i) {
        auto* o = JcnTComp.Add(i, new OptionButton(QString(), i == 0 ? QStringLiteral("Linear") : QStringLiteral("Tabular"),
                                                   FrameJcnTComp));
        Twips::Move(o, 120 + i * 1450, 180, 1300, 300);
    }
    FrameDevCalib = AddFrame(FrameTJSensingOpts, QStringLiteral("FrameDevCalib"), QString(), 240, 1500, 10920,
                             look.calibHeight);
    LabelDevCalib = AddLabel(FrameDevCalib, QStringLiteral("LabelDevCalib"), QStringLiteral("Device Calibration:"), 120,
                             look.calibLabelTop, 1700, 300);
    LabelChanSel = AddLabel(FrameDevCalib, QStringLiteral("LabelChanSel"), QStringLiteral("Channel"), 1900, 120, 900, 300);
    TextChanSel = new TextBox(QStringLiteral("TextChanSel"), FrameDevCalib);
    if (look.channelText) TextChanSel->SetText(QStringLiteral("1"));
    Twips::Move(TextChanSel, 1900, 440, 600, 330);
    UpDownChanSel = new UpDown(QStringLiteral("UpDownChanSel"), FrameDevCalib);
    Twips::Move(UpDownChanSel, 2500, 440, 260, 330);
    // The limits match the eight rows of ZeroCalTable. They are set before the value, so that 1 is
    // already inside the range when it is assigned.
    UpDownChanSel->SetMin(1);
    UpDownChanSel->SetMax(8);
    UpDownChanSel->SetBuddy(TextChanSel);
    UpDownChanSel->SetValue(1);
    LabelSlope = AddLabel(FrameDevCalib, QStringLiteral("LabelSlope"), QString::fromUtf8("Slope (°C/V)"), 3100, 120, 1500, 300);
    txtBoxSlope = new TextBox(QStringLiteral("txtBoxSlope"), FrameDevCalib);
    if (look.calibDesignTexts) txtBoxSlope->SetText(QStringLiteral("-450.8"));
    Twips::Move(txtBoxSlope, 3100, 440, 1500, 330);
    LabelOffset = AddLabel(FrameDevCalib, QStringLiteral("LabelOffset"), QString::fromUtf8("Offset (°C)"), 4800, 120, 1500, 300);
    txtBoxOffset = new TextBox(QStringLiteral("txtBoxOffset"), FrameDevCalib);
    if (look.calibDesignTexts) txtBoxOffset->SetText(QStringLiteral("673.9"));
    Twips::Move(txtBoxOffset, 4800, 440, 1500, 330);
    if (look.copyButton) {
        SonicClickCopyToCh1Btn = AddButton(FrameDevCalib, QStringLiteral("SonicClickCopyToCh1Btn"),
                                           QStringLiteral("Copy to Ch #1"), 6500, 400, 4200, 420);
        // The button starts hidden, and ChannelEditor::UpdateCopyButton shows it when there is
        // something to copy.
        SonicClickCopyToCh1Btn->setVisible(false);
    }
}

void TjSensingControls::SenseCaptions() {
    const int items[3] = {kSP_FixedSense1, kSP_FixedSense2, kSP_AdjSense};
    const Variant& p = G().gSysParams;
    for (int i = 0; i < 3; ++i) {
        // Each option has its own try block, so one system parameter that cannot be formatted
        // leaves that caption as it was and the others are still set.
        try {
            if (p.isArray()) SenseCurrent(i)->SetCaption(modSenseCurrent::FormatSenseCurrent(p.array().get(items[i])));
        } catch (...) {
        }
    }
}

// Returns an index from 0 to 2 that fits the three sense current options. A stored 3 is replaced
// by the fallback, which is also written back so that setup and page agree. An entry that cannot
// be converted gives 0, not the fallback, and is left in the setup.
int SenseIndexOf(Variant& setup, int fallback) {
    int sense = 0;
    try {
        sense = VB::CInt(Field(setup, kSSenseI));
    } catch (...) {
        sense = 0;
    }
    if (sense < 0 || sense > 2) {
        sense = fallback;
        SetField(setup, kSSenseI, Variant(int16_t(fallback)));
    }
    return sense;
}

// The values are matched to the members of HeaderValues by position alone, so their order here
// must follow that struct. The first one is left empty, and the sense index comes from the caller,
// who can have it checked by SenseIndexOf.
modSetupControls::HeaderValues HeaderValuesOf(const Variant& setup, int sense) {
    return {Variant(), Field(setup, kSFileName), Field(setup, kSDevType), Field(setup, kSFileComment),
            Field(setup, kSJTCompType), Variant(int16_t(sense))};
}

// This list is positional too. The first two places are null because neither of the two control
// groups supplies a control for them.
modSetupControls::HeaderControls HeaderControlsOf(const SetupFileControls& file, const TjSensingControls& tj) {
    return {nullptr,        nullptr,            file.ComboDevType,  file.SetupFileComment, tj.JcnTComp(0),
            tj.JcnTComp(1), tj.SenseCurrent(0), tj.SenseCurrent(1), tj.SenseCurrent(2)};
}

void DataFileControls::BuildDataFileOptions(QWidget* frameMain, const Look& look) {
    using namespace modPageFrame;
    FrameDataStoreOpts = AddFrame(frameMain, QStringLiteral("FrameDataStoreOpts"), QStringLiteral("Data Storage Options"),
                                  120, look.top, 11400, look.height);
    frmDataFListOpt = AddFrame(FrameDataStoreOpts, QStringLiteral("frmDataFListOpt"), QStringLiteral("File Selection"), 240,
                               300, 1800, 1000);
    for (int i = 0; i < 2; ++i) {
        auto* o = optDataFList.Add(i, new OptionButton(QString(), i == 0 ? QStringLiteral("All") : QStringLiteral("Recent"),
                                                       frmDataFListOpt));
        Twips::Move(o, 160, 280 + i * 320, 1400, 300);
    }
    LabelDataFileName = AddLabel(FrameDataStoreOpts, QStringLiteral("LabelDataFileName"), QStringLiteral("Data File Name:"),
                                 2280, 420, 1700, 300);
    for (int i = 0; i < 2; ++i) {
        auto* c = ComboDataFileName.Add(i, new ComboBox(QString(), vbComboDropdown, FrameDataStoreOpts));
        Twips::Move(c, 4000, 380, 5000, 330);
    }
    // Rows of the type options and the comment: the compact layout sits
    // them closer together.
    const int typeLabelTop = look.compact ? 900 : 940, typeTop = look.compact ? 760 : 780,
              typeHeight = look.compact ? 500 : 560, optionTop = look.compact ? 150 : 180,
              commentLabelTop = look.compact ? 1420 : 1500, commentTop = look.compact ? 1380 : 1460;
    LabelDataFileType = AddLabel(FrameDataStoreOpts, QStringLiteral("LabelDataFileType"), QStringLiteral("Data File Type:"),
                                 2280, typeLabelTop, 1700, 300);
    // The type frame ends at 760 + 500 = 1260 in the compact layout and at 780 + 560 = 1340
    // otherwise. The comment box starts at 1380 or 1460, so the gap is 120 in both; change these
    // rows together.
    FrameDataFileType = AddFrame(FrameDataStoreOpts, QStringLiteral("FrameDataFileType"), QString(), 4000, typeTop, 4600,
                                 typeHeight);
    for (int i = 0; i < 2; ++i) {
        auto* o = DataFileTypeBtn.Add(i, new OptionButton(QString(), i == 0 ? look.firstType : QStringLiteral("Complete Data"),
                                                          FrameDataFileType));
        Twips::Move(o, 120 + i * 2200, optionTop, 2100, 300);
    }
    LabelDataFileComment = AddLabel(FrameDataStoreOpts, QStringLiteral("LabelDataFileComment"),
                                    QStringLiteral("Data File Comment:"), 2280, commentLabelTop, 1700, 300);
    TextDataFileComment = new TextBox(QStringLiteral("TextDataFileComment"), FrameDataStoreOpts);
    if (look.commentDesignText) TextDataFileComment->SetText(QStringLiteral("sample for text sizing"));
    Twips::Move(TextDataFileComment, 4000, commentTop, 7200, 330);
}

// Only the box passed in is switched, not the other one of the pair, so this has to be called
// again when the list mode changes. The data file type options are not touched.
void DataFileControls::EnableDataFileControls(bool enable, ComboBox* shownBox) {
    shownBox->setEnabled(enable);
    TextDataFileComment->setEnabled(enable);
    LabelDataFileName->setEnabled(enable);
    LabelDataFileComment->setEnabled(enable);
    frmDataFListOpt->setEnabled(enable);
    for (int i = 0; i < 2; ++i) optDataFList(i)->setEnabled(enable);
}

// The edited flag is held by reference in handlers that run later, so it must outlive both the
// context and the boxes. It becomes true at each change of the magnitude, including changes made
// by code.
void ConnectPulseBoxes(QObject* context, MaskEdBox* duration, MaskEdBox* magnitude, bool& magnitudeEdited) {
    modNumericEntry::Declare(duration, {QStringLiteral("Pulse duration")});
    modNumericEntry::Declare(magnitude, {QStringLiteral("Pulse magnitude")});
    for (MaskEdBox* m : {duration, magnitude})
        FormFocus::SetGotFocus(m, [m] {
            // Selects the whole text on entry, so that typing replaces the old value.
            m->SetSelStart(0);
            m->SetSelLength(int(m->Text().size()) + 1);
        });
    QObject::connect(duration, &MaskEdBox::Change, context, [duration] { modEntryFields::FilterNumericText(duration); });
    QObject::connect(magnitude, &MaskEdBox::Change, context, [magnitude, &magnitudeEdited] {
        modEntryFields::FilterNumericText(magnitude);
        magnitudeEdited = true;
    });
    FormFocus::SetLostFocus(duration, [duration] {
        // The limits are applied before the text is formatted, so the formatter works on a value
        // already within 0.005 to 6.
        modNumericEntry::ClampTextValue(duration, 0.005f, 6.0f);
        duration->SetText(modNumFormat::FormatToDigits(Variant(float(VB::Val(duration->Text()))), 4));
    });
    FormFocus::SetLostFocus(magnitude, [magnitude, &magnitudeEdited] {
        // The flag is read before the limits and the new text are applied, because either can
        // raise Change and set it. A user's own edit has set it by then and is kept. The current
        // limits are read as the box is left, so a change in them needs no new wiring.
        const bool edited = magnitudeEdited;
        modNumericEntry::ClampTextValue(magnitude, G().gCurrLo, G().gCurrHi);
        magnitude->SetText(modNumFormat::FormatReading(float(VB::Val(magnitude->Text()))));
        // Reformatting is not an edit of its own.
        magnitudeEdited = edited;
    });
}

// Fills both pulse boxes and corrects the setup where its value cannot be used. A missing or
// unreadable duration is shown as 0.1 without being stored, while one below 0.005 is replaced by
// 0.1 in the setup as well.
void ShowPulse(Variant& setup, MaskEdBox* duration, MaskEdBox* magnitude) {
    const Variant dur = Field(setup, kSPDur);
    if (!dur.isEmpty()) {
        float d = 0.1f;
        try {
            d = VB::CSng(dur);
        } catch (...) {
        }
        if (d < 0.005f) {
            d = 0.1f;
            SetField(setup, kSPDur, Variant(d));
        }
        duration->SetText(modNumFormat::FormatToDigits(Variant(d), 4));
    } else {
        duration->SetText(modNumFormat::FormatToDigits(Variant(0.1f), 4));
    }
    // This works on the box alone: with a stored duration of 8, the text is held to the limit of 6
    // and the setup still says 8. It runs quietly because the user has typed nothing.
    modNumericEntry::ClampTextValue(duration, 0.005f, 6.0f, true);
    const Variant mag = Field(setup, kSPMagnitude);
    float m = G().gCurrLo;
    try {
        if (!mag.isEmpty()) m = VB::CSng(mag);
    } catch (...) {
    }
    // A new setup holds no current (0): it starts at the analyzer's lowest,
    // as the page shows it.
    if (!(m > 0.0f)) {
        m = G().gCurrLo;
        if (!mag.isEmpty()) SetField(setup, kSPMagnitude, Variant(m));
    }
    magnitude->SetText(modNumFormat::FormatReading(m));
}

void OfferCurrentRange(TestTypes type, Variant& info) {
    const auto& g = G();
    if (!g.gTestMgr) return;
    Variant sys = g.gTestMgr->System()->SysInfo();
    float mag = 0, lo = 0, hi = 0;
    try {
        mag = VB::CSng(Field(info, kSPMagnitude));
        lo = VB::CSng(sys.array().get(kSysInfoCurrLo));
        hi = VB::CSng(sys.array().get(kSysInfoCurrHi));
    } catch (...) {
        // If one of the three numbers cannot be read there is nothing to compare, so no question
        // is asked.
        return;
    }
    float limit = 0;
    QString text;
    // The low currents are printed as readings: "#.0" would show 0.01 and
    // 0.03 both as ".0" and make the offer unreadable.
    if (mag < lo) {
        limit = lo;
        text = QStringLiteral("This Setup-File Current of ") + modNumFormat::FormatReading(mag) +
               QStringLiteral("A is less than the minimum ") + modNumFormat::FormatReading(lo) +
               QStringLiteral("A for this analyzer configuration.") + QStringLiteral("\r\n") +
               QStringLiteral("Do you want to change this current to ") + modNumFormat::FormatReading(lo) +
               QStringLiteral("A ?");
    } else if (mag > hi) {
        limit = hi;
        text = QStringLiteral("This Setup-File Current of ") + VB::Format(Variant(mag), QStringLiteral("#")) +
               QStringLiteral("A is more than the maximum ") + VB::Format(Variant(hi), QStringLiteral("#")) +
               QStringLiteral("A for this analyzer configuration.") + QStringLiteral("\r\n") +
               QStringLiteral("Do you want to change this current to ") + VB::Format(Variant(hi), QStringLiteral("#")) +
               QStringLiteral("A ?");
    } else {
        return;
    }
    if (Desktop::MsgBox(text, Desktop::vbYesNo, QStringLiteral("Setup File Error")) == Desktop::vbYes) {
        SetField(info, kSPMagnitude, Variant(limit));
        Variant copy = info;
        g.gTestMgr->System()->WriteSetupFile(type, copy);
    }
}

// Rows are the channels 1 to 8; column 1 is the slope and column 2 the offset. The zeros are
// stored as numbers and read back as the text "0", which the copy-button rule compares with.
Variant ZeroCalTable() {
    VBArray t(VarType::Variant, 1, 8, 1, 2);
    for (int ch = 1; ch <= 8; ++ch) {
        t.set(ch, 1, Variant(0.0f));
        t.set(ch, 2, Variant(0.0f));
    }
    return Variant(t);
}

// An existing table of two dimensions is zeroed in place and keeps its own channel range. Anything
// else is replaced by a new table of eight channels.
void ZeroCalTable(Variant& table) {
    if (!table.isArray() || table.array().dims() != 2) {
        table = ZeroCalTable();
        return;
    }
    VBArray& t = table.array();
    for (int ch = t.LBound(1); ch <= t.UBound(1); ++ch) {
        t.set(ch, 1, Variant(0.0f));
        t.set(ch, 2, Variant(0.0f));
    }
}

// Made for display: whatever cannot be read, from a missing table to an inconvertible entry, shows
// as "0". RawText gives an empty text in those cases instead.
QString CalText(const Variant& table, int channel, int item) {
    if (!table.isArray()) return QStringLiteral("0");
    const VBArray& t = table.array();
    if (t.dims() != 2 || channel < t.LBound(1) || channel > t.UBound(1) || item < t.LBound(2) || item > t.UBound(2))
        return QStringLiteral("0");
    const Variant v = t.get(channel, item);
    if (v.isEmpty() || v.isNull()) return QStringLiteral("0");
    try {
        return VB::CStr(v);
    } catch (...) {
        return QStringLiteral("0");
    }
}

namespace {
// Creates the table at the first write and ignores a channel outside it. The item is not checked
// here, so callers must pass 1 or 2.
void SetCal(Variant& table, int channel, int item, const Variant& value) {
    if (!table.isArray()) table = ZeroCalTable();
    VBArray& t = table.array();
    if (t.dims() != 2 || channel < t.LBound(1) || channel > t.UBound(1)) return;
    t.set(channel, item, value);
}
// An empty entry differs from "0" in the copy-button rule.
QString RawText(const Variant& table, int channel, int item) {
    if (!table.isArray()) return QString();
    const VBArray& t = table.array();
    if (t.dims() != 2 || channel < t.LBound(1) || channel > t.UBound(1)) return QString();
    const Variant v = t.get(channel, item);
    if (v.isEmpty() || v.isNull()) return QString();
    try {
        return VB::CStr(v);
    } catch (...) {
        return QString();
    }
}
}  // namespace

void DeclareChannelBoxes(UpDown* upDown, TextBox* channelBox, TextBox* slope, TextBox* offset) {
    modNumericEntry::Spec channel{QStringLiteral("Channel"), upDown};
    channel.refuseOutside = true;
    modNumericEntry::Declare(channelBox, channel);
    modNumericEntry::Declare(slope, {QStringLiteral("Slope")});
    modNumericEntry::Declare(offset, {QStringLiteral("Offset")});
}

ChannelEditor::ChannelEditor(UpDown* upDown, TextBox* channelBox, TextBox* slope, TextBox* offset,
                             SonicClickButton* copyBtn, QObject* parent)
    : QObject(parent), mUpDown(upDown), mSlope(slope), mOffset(offset), mCopy(copyBtn) {
    // The table exists from the start, so a channel can be shown or stored before Load has been
    // called.
    mTable = ZeroCalTable();
    DeclareChannelBoxes(upDown, channelBox, slope, offset);
}

// Overwrites both boxes without storing what they held, so ChannelChanged saves their texts first.
void ChannelEditor::ShowChannel(int ch) {
    mSlope->SetText(CalText(mTable, ch, 1));
    mOffset->SetText(CalText(mTable, ch, 2));
}

// The button is offered from channel 2 on, when both values of channel 1 are "0" and neither value
// of this channel is. With channel 1 at 0 and 0 and channel 3 at -450.8 and 673.9, it appears and
// names channel 3. An empty entry in channel 1 is not "0" and keeps it hidden.
void ChannelEditor::UpdateCopyButton(int ch) {
    const bool show = ch >= 2 && RawText(mTable, 1, 1) == QLatin1String("0") && RawText(mTable, 1, 2) == QLatin1String("0") &&
                      RawText(mTable, ch, 1) != QLatin1String("0") && RawText(mTable, ch, 2) != QLatin1String("0");
    if (show) mCopy->SetCaption(QStringLiteral("Copy Ch. ") + QString::number(ch) + QStringLiteral(" Slope & Offset to Ch. 1"));
    mCopy->setVisible(show);
}

// Setting the up-down can call ChannelChanged. The loading flag keeps that call from storing the
// old box texts into the new table, and the table is replaced first so that the call shows new
// values. The earlier flag is restored and not simply cleared, so a load inside another one does
// not end it.
void ChannelEditor::Load(const Variant& table) {
    const bool was = mLoading;
    mLoading = true;
    mTable = table.isArray() && table.array().dims() == 2 ? table : ZeroCalTable();
    mUpDown->SetValue(1);
    mShown = Variant(1);
    ShowChannel(1);
    UpdateCopyButton(1);
    mLoading = was;
}

// Zeroes the table and goes back to the first channel under the same loading flag as Load, so that
// the old texts are not written back into the cleared table.
void ChannelEditor::Clear() {
    ZeroCalTable(mTable);
    const bool was = mLoading;
    mLoading = true;
    mUpDown->SetValue(mUpDown->Min());
    mShown = Variant(1);
    mSlope->SetText(QStringLiteral("0"));
    mOffset->SetText(QStringLiteral("0"));
    UpdateCopyButton(1);
    mLoading = was;
}

// Here mShown is the channel whose values stand in the boxes, while the up-down already has the
// new one. Going from 2 to 3, the texts are stored in row 2, mShown becomes 3 and row 3 is shown.
// During a load nothing is stored, and the channel is just displayed.
void ChannelEditor::ChannelChanged() {
    const int newCh = mUpDown->Value();
    if (mShown.isEmpty() || mLoading) mShown = Variant(1);
    UpdateCopyButton(newCh);
    if (!mLoading) {
        const int shown = VB::CInt(mShown);
        if (shown != newCh && shown >= mUpDown->Min() && shown <= mUpDown->Max()) {
            // The boxes are stored as text here but as numbers in StoreBox. CalText and RawText
            // convert both with CStr, so the table may hold either kind.
            SetCal(mTable, shown, 1, Variant(mSlope->Text()));
            SetCal(mTable, shown, 2, Variant(mOffset->Text()));
            mShown = Variant(newCh);
        }
    }
    ShowChannel(newCh);
}

// Item 1 is the slope and item 2 the offset, as in the table's columns. While loading, the boxes
// are being filled by code and must not be written back.
void ChannelEditor::StoreBox(int item) {
    if (mLoading) return;
    // The channel is the up-down's: the channel box shows no other.
    const int ch = mUpDown->Value();
    TextBox* box = item == 1 ? mSlope : mOffset;
    // A box left empty stores 0; one that is not a number was refused as it
    // was left and shows the value it had.
    double n = 0.0;
    modNumericEntry::WhollyNumber(box->Text(), &n);
    SetCal(mTable, ch, item, Variant(float(n)));
}

// Both callbacks are asked at the time of the event, and an empty one never blocks. If
// storeBlocked says yes as a box is left, its text stays in the box and is not yet in the table.
void ChannelEditor::ConnectControls(const std::function<bool()>& copyBlocked, const std::function<bool()>& storeBlocked) {
    connect(mCopy, &SonicClickButton::Click, this, [this, copyBlocked] {
        if (!copyBlocked || !copyBlocked()) CopyToChannel1();
    });
    connect(mUpDown, &UpDown::Change, this, [this] { ChannelChanged(); });
    for (int item : {1, 2}) {
        TextBox* box = item == 1 ? mSlope : mOffset;
        connect(box, &TextBox::Change, this, [box] { modEntryFields::FilterNumericText(box); });
        FormFocus::SetLostFocus(box, [this, item, storeBlocked] {
            if (!storeBlocked || !storeBlocked()) StoreBox(item);
        });
    }
}

void ChannelEditor::CopyToChannel1() {
    // The rule for channel 1 is tested again at the click, so values entered there are not
    // overwritten even if the button is still visible.
    if (RawText(mTable, 1, 1) != QLatin1String("0") || RawText(mTable, 1, 2) != QLatin1String("0")) return;
    const int ch = mUpDown->Value();
    if (ch < 1 || ch > 8) return;
    if (Desktop::MsgBox(QStringLiteral("Are you sure you want to copy the Slope and Offset from Ch. ") + QString::number(ch) +
                            QStringLiteral(" to Ch. 1?"),
                        Desktop::vbYesNo | Desktop::vbExclamation) == Desktop::vbNo)
        return;
    const VBArray& t = mTable.array();
    // Both values are copied out before SetCal changes the same table, since t refers to the table
    // itself.
    const Variant s = t.get(ch, 1), o = t.get(ch, 2);
    SetCal(mTable, 1, 1, s);
    SetCal(mTable, 1, 2, o);
    // Channel 1 now holds values, so the rule for offering the copy no longer applies. The boxes
    // go on showing the source channel.
    mCopy->setVisible(false);
}

}  // namespace modSetupPage
