/*
 * Shows the current, voltage and booster ratings from the system settings and, on OK, has the
 * calibration engine reset its scale factors to them. Activating the form refreshes the shared
 * G().gSysParams; the text boxes and the values sent to the engine are both taken from there, so
 * typing in a box changes nothing that is sent. OK makes one Run call and waits for the engine's
 * Completed event, whose handler passes the outcome back through member flags. The engine objects
 * are attached in Form_Load, which has to come before OK.
 */
#include "ui/pages/calib/frmInstCalibResetSimplified.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/FormFonts.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/pages/calib/modCalibPages.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modGlobals.h"

#include <QLabel>

using modGlobals::G;
using namespace modCalibPages;

namespace {
frmInstCalibResetSimplified* gInstance = nullptr;
const QString kServerMsgTitle = QStringLiteral("Quorvane Test Server Message");
constexpr double kResetWaitSeconds = 2.0;

// An empty, null or unconvertible setting becomes "0", so the callers can always append a unit,
// giving "0 A" at worst.
QString GeneralNumber(int index) {
    const Variant v = ElementOf(G().gSysParams, index);
    if (v.isEmpty() || v.isNull()) return QStringLiteral("0");
    try {
        return VB::CStr(v);
    } catch (...) {
        return QStringLiteral("0");
    }
}
}  // namespace

frmInstCalibResetSimplified& frmInstCalibResetSimplified::Instance() {
    if (!gInstance) gInstance = new frmInstCalibResetSimplified();
    return *gInstance;
}

bool frmInstCalibResetSimplified::Exists() { return gInstance != nullptr; }

frmInstCalibResetSimplified::frmInstCalibResetSimplified(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmInstCalibResetSimplified"));
    // A form constructed directly also becomes the shared instance if there is none yet; a later
    // one leaves the first registered.
    if (!gInstance) gInstance = this;
    FormFonts::Install();
    setFont(FormFonts::PageFont());
    SetCaption(QStringLiteral("Reset Scale Factors"));
    Twips::Move(this, 0, 0, 6000, 4200);
    auto row = [this](QLabel*& label, TextBox*& box, const QString& lname, const QString& caption, const QString& bname,
                      int top) {
        label = modDialogParts::AddLabel(this, lname, caption, 240, top, 3000, 330);
        box = new TextBox(bname, this);
        Twips::Move(box, 3300, top, 2200, 330);
    };
    row(Label1, Text1, QStringLiteral("Label1"), QStringLiteral("Analyzer Amperage Rating:"), QStringLiteral("Text1"), 240);
    row(Label3, Text2, QStringLiteral("Label3"), QStringLiteral("Analyzer Voltage Rating:"), QStringLiteral("Text2"), 660);
    row(Label2, Text3, QStringLiteral("Label2"), QStringLiteral("Booster Amperage Rating:"), QStringLiteral("Text3"), 1080);
    Label4 = modDialogParts::AddLabel(
        this, QStringLiteral("Label4"),
        QStringLiteral("Scale Factors will be Reset according to the stored System settings shown above. Make any "
                       "desired changes using System Options before proceeding! "),
        240, 1560, 5400, 900);
    Label4->setWordWrap(true);
    SonicClickOKBtn = modDialogParts::AddButton(this, QStringLiteral("SonicClickOKBtn"), QStringLiteral("OK"), 900, 3000,
                                                1500, 495);
    SonicClickCancelBtn = modDialogParts::AddButton(this, QStringLiteral("SonicClickCancelBtn"), QStringLiteral("Cancel"),
                                                    2700, 3000, 1500, 495);
    SonicClickHelpBtn = modDialogParts::AddButton(this, QStringLiteral("SonicClickHelpBtn"), QStringLiteral(" ?"), 4700,
                                                  3000, 600, 495);
    connect(SonicClickOKBtn, &SonicClickButton::Click, this, [this] { OKClick(); });
    connect(SonicClickCancelBtn, &SonicClickButton::Click, this, [this] { CancelClick(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modDialogParts::ShowHelpTopic(kHelpTopic); });

    // The engine's end of a reset this dialog started.
    mInstrCalib.events().onCompleted = [this](bool canceled) {
        // A Completed that arrives outside OK's wait, such as one after the timeout, is dropped so
        // that it cannot alter a result already reported.
        if (!mWaiting) return;
        mCompleted = true;
        mResetDone = !canceled;
    };
    mInstrCalib.events().onUserMsg = [this](QString& msg) {
        // Only the last message of a run is kept; OK shows it if the engine ends the run as
        // canceled.
        if (mWaiting) mEngineMsg = msg;
    };
    mSystem.events().onEmberlineErrMsg = [this](QString& msg) { mSystem_EmberlineErrMsg(msg); };
}

frmInstCalibResetSimplified::~frmInstCalibResetSimplified() {
    if (gInstance == this) gInstance = nullptr;
}

void frmInstCalibResetSimplified::Form_Load() {
    try {
        // With no test manager the dialog still opens, and OK then reports the failure through its
        // own exception path.
        if (G().gTestMgr) {
            mInstrCalib.Set(G().gTestMgr->InstrCalib());
            mSystem.Set(G().gTestMgr->System());
        }
    } catch (...) {
    }
}

void frmInstCalibResetSimplified::Form_Unload(int&) {
    if (mInstrCalib) {
        mInstrCalib.Reset();
        mSystem.Reset();
    }
}

void frmInstCalibResetSimplified::Form_Activate() {
    try {
        // If the read throws, the settings cached earlier stay in place and are the ones shown and
        // sent.
        if (mSystem) G().gSysParams = mSystem->SysParams();
    } catch (...) {
    }
    // A nonzero booster current counts as fitted. For example, 25 enables Text3 with "25 A" and
    // greys the two analyzer boxes, which still show their limits; 0 does the reverse and Text3
    // shows "--".
    const bool fitted = SysParam(kSP_BoosterCurr) != 0.0;
    Text3->setEnabled(fitted);
    Text1->setEnabled(!fitted);
    Text2->setEnabled(!fitted);
    Text1->SetText(GeneralNumber(kSP_CurrLimit) + QStringLiteral(" A"));
    Text2->SetText(GeneralNumber(kSp_VoltLimit) + QStringLiteral(" V"));
    Text3->SetText(fitted ? GeneralNumber(kSP_BoosterCurr) + QStringLiteral(" A") : QStringLiteral("--"));
}

void frmInstCalibResetSimplified::mSystem_EmberlineErrMsg(const QString& msg) {
    Desktop::MsgBox(msg, Desktop::vbExclamation | Desktop::vbOKOnly, kServerMsgTitle);
}

void frmInstCalibResetSimplified::OKClick() {
    mResetDone = false;
    // The booster's own reset when the booster is the active accessory; on
    // the B model with an active booster, everything.
    const bool booster = BoosterActive();
    int32_t type = booster ? kICResetBooster : kICResetAnalyzer;
    // The model matters only while the booster is active; with an inactive booster even the B
    // model gets the analyzer reset.
    if (G().gModelIsB && booster) type = kICResetAll;
    VBArray values = VBArray::Variants(0, kICResetNumValTypes);
    values.set(kICResetValWriteFlag, Variant(true));
    // All three ratings are sent whatever the reset type, as the stored Variants and not the box
    // texts with their units.
    values.set(kICResetValAnalyzerAmps, ElementOf(G().gSysParams, kSP_CurrLimit));
    values.set(kICResetValBoosterAmps, ElementOf(G().gSysParams, kSP_BoosterCurr));
    values.set(kICResetValVoltLimit, ElementOf(G().gSysParams, kSp_VoltLimit));
    VBArray params = VBArray::Variants(0, 2);
    // The type goes in slot 1 and the values array in slot 2; slot 0 is left unset.
    params.set(1, Variant(type));
    params.set(2, Variant(values));
    mLastParams = Variant(params);
    mCompleted = false;
    mEngineMsg.clear();
    QString failure;
    try {
        if (!mInstrCalib) throw std::runtime_error("no test server");
        Variant p(params);
        // Must be set before Run: the handlers ignore events while it is false, so a Completed
        // raised during the call would be lost and the wait would run out.
        mWaiting = true;
        mInstrCalib->Run(p);
        // Ends on Completed or after two seconds; mCompleted, still false after a timeout, tells
        // the two apart below.
        WaitUntil([this] { return mCompleted; }, kResetWaitSeconds);
    } catch (...) {
        failure = ErrorText::ToVBError(std::current_exception()).Description();
    }
    mWaiting = false;
    // The order matters: an exception comes first, then a missing confirmation, then a canceled
    // run, because mResetDone says something about the engine's answer only once mCompleted is
    // true. Success shows no message.
    if (!failure.isEmpty())
        Desktop::MsgBox(QStringLiteral("The scale factors were not reset: ") + failure, Desktop::vbExclamation,
                        kServerMsgTitle);
    else if (!mCompleted)
        Desktop::MsgBox(QStringLiteral("The scale factors were not reset: the test server did not confirm the reset."),
                        Desktop::vbExclamation, kServerMsgTitle);
    else if (!mResetDone)
        Desktop::MsgBox(QStringLiteral("The scale factors were not reset.") +
                            (mEngineMsg.isEmpty() ? QString() : QStringLiteral("\r\n") + mEngineMsg),
                        Desktop::vbExclamation, kServerMsgTitle);
    // The dialog closes on failure too, so mResetDone, not the closing, tells whether the reset
    // was confirmed.
    Hide();
}

void frmInstCalibResetSimplified::CancelClick() {
    // Clears the result of an earlier OK, since the same form instance can be shown again.
    mResetDone = false;
    Hide();
}
