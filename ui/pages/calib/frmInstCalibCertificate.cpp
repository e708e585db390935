/*
 * Collects the names and numbers for a calibration certificate, passes them to the server's
 * WriteCalCert and shows the outcome in the same dialog. Form_Load fetches the server object and
 * enables both buttons; Form_Activate fills the boxes from the hub, if one exists, and arranges
 * them for work with or without the booster. Continue has two jobs, told apart by mCertWritten: it
 * writes the certificate, and once that has succeeded the next click closes the dialog. A failed
 * write leaves the dialog open, so the entries can be changed and tried again.
 */
#include "ui/pages/calib/frmInstCalibCertificate.h"

#include "common/ErrorText.h"
#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/FormFonts.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/pages/calib/frmInstCalibMenu.h"
#include "ui/pages/calib/modCalibPages.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageLayout.h"

#include <QFrame>
#include <QLabel>
#include <QRegularExpressionValidator>

using modGlobals::G;
using namespace modCalibPages;

namespace {
// Set by the first object constructed and cleared by that object's destructor; Instance() and
// Exists() both rely on it.
frmInstCalibCertificate* gInstance = nullptr;
const QString kModel = QStringLiteral("Kestrel 7");
}  // namespace

// Creates the dialog on the first call, without a parent, and returns that same object until it is
// destroyed.
frmInstCalibCertificate& frmInstCalibCertificate::Instance() {
    if (!gInstance) gInstance = new frmInstCalibCertificate();
    return *gInstance;
}

// Lets a caller test for the dialog without creating it, which Instance() would do.
bool frmInstCalibCertificate::Exists() { return gInstance != nullptr; }

// Builds the fixed layout once, in twips. Texts, colours and enabled states that depend on the
// booster are left to Form_Activate, so the captions given here are just starting values.
frmInstCalibCertificate::frmInstCalibCertificate(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmInstCalibCertificate"));
    if (!gInstance) gInstance = this;
    FormFonts::Install();
    setFont(FormFonts::PageFont());
    SetCaption(QStringLiteral("Instrument Calibration -  Certification Information"));
    Twips::Move(this, 0, 0, 7800, 5700);
    const QFont cambria = FormFonts::Font(QStringLiteral("Cambria"), 10, false);
    int row = 0;
    // Builds one label and box row and stores both pointers through the reference parameters. The
    // shared row counter makes the order of the calls the order on the dialog: the third call has
    // row 2 and lands at 240 + 2 * 420 = 1080, the seventh at 2760, which ends above Line1 at
    // 3260. An eighth row would run into the line.
    auto pair = [&](QLabel*& label, TextBox*& box, const QString& lname, const QString& caption, const QString& bname,
                    bool digits) {
        const int top = 240 + row++ * 420;
        label = modDialogParts::AddLabel(this, lname, caption, 240, top, 3600, 330);
        box = new TextBox(bname, this);
        box->setFont(cambria);
        Twips::Move(box, 3900, top, 3500, 330);
        // The pattern also matches empty text, so a number may be left blank. The validator is a
        // child of the box and is deleted with it.
        if (digits)
            box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), box));
    };
    pair(lblOperatorName, txtBoxOperatorName, QStringLiteral("lblOperatorName"), QStringLiteral("Operator Name:"),
         QStringLiteral("txtBoxOperatorName"), false);
    pair(lblCompanyName, txtBoxCompanyName, QStringLiteral("lblCompanyName"), QStringLiteral("Company Name:"),
         QStringLiteral("txtBoxCompanyName"), false);
    pair(lblCalSerialNum, txtBoxCalSerialNum, QStringLiteral("lblCalSerialNum"),
         kModel + QStringLiteral(" Calibrator Serial No.:"), QStringLiteral("txtBoxCalSerialNum"), true);
    pair(lblCalCertNum, txtBoxCalCertNum, QStringLiteral("lblCalCertNum"), kModel + QStringLiteral(" Calibrator Cert. No.:"),
         QStringLiteral("txtBoxCalCertNum"), true);
    pair(lblTCCalSerialNum, txtBoxTCCalSerialNum, QStringLiteral("lblTCCalSerialNum"),
         QStringLiteral("TC Calibrator Serial No.:"), QStringLiteral("txtBoxTCCalSerialNum"), true);
    pair(lblTCCalCertNum, txtBoxTCCalCertNum, QStringLiteral("lblTCCalCertNum"), QStringLiteral("TC Calibrator Cert. No.:"),
         QStringLiteral("txtBoxTCCalCertNum"), true);
    pair(lblBoosterSerialNum, txtBoxBoosterSerialNum, QStringLiteral("lblBoosterSerialNum"),
         QStringLiteral("Power Booster Serial No.:"), QStringLiteral("txtBoxBoosterSerialNum"), true);
    Line1 = new QFrame(this);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameShape(QFrame::HLine);
    Twips::Move(Line1, 240, 3260, 7200, 30);
    lblResults = modDialogParts::AddLabel(this, QStringLiteral("lblResults"), QString(), 240, 3360, 7200, 900);
    lblResults->setWordWrap(true);
    lblResults->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SonicClickContinueBtn = modDialogParts::AddButton(this, QStringLiteral("SonicClickContinueBtn"),
                                                      QStringLiteral("Continue"), 1800, 4560, 1600, 495);
    SonicClickCancelBtn = modDialogParts::AddButton(this, QStringLiteral("SonicClickCancelBtn"), QStringLiteral("Cancel"),
                                                    3700, 4560, 1600, 495);
    for (SonicClickButton* b : {SonicClickContinueBtn, SonicClickCancelBtn}) b->setFont(cambria);
    SonicClickHelpBtn = modDialogParts::AddHelpButton(this, 6600, 4560);
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { ContinueClick(); });
    connect(SonicClickCancelBtn, &SonicClickButton::Click, this, [this] { CancelClick(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modDialogParts::ShowHelpTopic(kHelpTopic); });
}

// Clears the pointer just for the registered object; destroying another instance leaves Instance()
// as it was.
frmInstCalibCertificate::~frmInstCalibCertificate() {
    if (gInstance == this) gInstance = nullptr;
}

void frmInstCalibCertificate::ToggleEnabled(SonicClickButton* button, bool enabled) {
    modPageLayout::ToggleButtonEnabled(button, enabled);
}

// Drops any server object from an earlier showing and asks the test manager for a new one. A
// missing manager or a failing call is not reported here: the pointer stays empty and
// ContinueClick shows the message when the operator tries to write.
void frmInstCalibCertificate::Form_Load() {
    mInstrCalib.reset();
    mCertWritten = false;
    try {
        if (G().gTestMgr) mInstrCalib = G().gTestMgr->InstrCalib();
    } catch (...) {
        mInstrCalib.reset();
    }
    // Each showing starts with both buttons available.
    ToggleEnabled(SonicClickCancelBtn, true);
    ToggleEnabled(SonicClickContinueBtn, true);
}

// Releases this dialog's share of the server object; the next Form_Load fetches it again.
void frmInstCalibCertificate::Form_Unload(int&) { mInstrCalib.reset(); }

void frmInstCalibCertificate::Form_Activate() {
    const bool booster = BoosterActive();
    txtBoxCalSerialNum->setEnabled(true);
    txtBoxCalCertNum->setEnabled(true);
    // The TC calibrator fields and the booster serial number exclude each other: with the booster
    // active the four TC controls are off and the booster pair is on, otherwise the reverse.
    for (QWidget* w : std::initializer_list<QWidget*>{txtBoxTCCalSerialNum, txtBoxTCCalCertNum, lblTCCalSerialNum,
                                                      lblTCCalCertNum})
        w->setEnabled(!booster);
    lblBoosterSerialNum->setEnabled(booster);
    txtBoxBoosterSerialNum->setEnabled(booster);
    for (TextBox* b : {txtBoxCalSerialNum, txtBoxCalCertNum, txtBoxTCCalSerialNum, txtBoxTCCalCertNum})
        SetBackColor(b, kLightGrey);
    // Exists() is asked first so that this dialog does not create a hub as a side effect. Without
    // a hub the calibrator numbers start blank.
    frmInstCalibMenu* hub = frmInstCalibMenu::Exists() ? &frmInstCalibMenu::Instance() : nullptr;
    if (booster) {
        lblCalCertNum->setText(QStringLiteral("Booster Calibrator Cert No.:"));
        lblCalSerialNum->setText(QStringLiteral("Booster Calibrator Serial No.:"));
        SetBackColor(txtBoxBoosterSerialNum, kLightYellow);
        txtBoxBoosterSerialNum->SetText(G().gBoosterSerial);
        txtBoxTCCalSerialNum->SetText(QString());
        txtBoxTCCalCertNum->SetText(QString());
    } else {
        lblCalCertNum->setText(kModel + QStringLiteral(" Calibrator Cert No.:"));
        lblCalSerialNum->setText(kModel + QStringLiteral(" Calibrator Serial No.:"));
        SetBackColor(txtBoxBoosterSerialNum, kLightGrey);
        txtBoxBoosterSerialNum->SetText(QString());
        txtBoxTCCalSerialNum->SetText(hub ? hub->TCCalSerNum() : QString());
        txtBoxTCCalCertNum->SetText(hub ? VB::CStr(hub->TCCalCertNum()) : QString());
    }
    // The two names are held nowhere else, so each activation starts them blank, while the
    // calibrator numbers come from the hub.
    txtBoxOperatorName->SetText(QString());
    txtBoxCompanyName->SetText(QString());
    txtBoxCalSerialNum->SetText(hub ? hub->CalSerNum() : QString());
    txtBoxCalCertNum->SetText(hub ? VB::CStr(hub->CalCertNum()) : QString());
    lblResults->setText(QString());
    txtBoxOperatorName->setFocus();
}

void frmInstCalibCertificate::ContinueClick() {
    const bool booster = BoosterActive();
    // The question appears just for an active booster with a blank serial number. No is the
    // default button, so a stray Enter returns to the box instead of going on.
    if (booster && txtBoxBoosterSerialNum->Text().isEmpty() &&
        Desktop::MsgBox(QStringLiteral("The Power Booster Serial number is blank. Are you sure you want to continue?"),
                        Desktop::vbYesNo | Desktop::vbExclamation | Desktop::vbDefaultButton2) != Desktop::vbYes) {
        txtBoxBoosterSerialNum->setFocus();
        return;
    }
    // The certificate is already written: this click closes the dialog and does not call the
    // server a second time.
    if (mCertWritten) {
        mCertWritten = false;
        Unload();
        return;
    }
    // The server gets the entries by position, so the slots must keep their order. The bounds are
    // inclusive: 0 to 11 makes twelve slots, of which 1 to 7 carry the boxes, 8 to 11 are set to
    // empty strings and 0 is not set here.
    VBArray in = VBArray::Variants(0, 11);
    in.set(1, Variant(txtBoxOperatorName->Text()));
    in.set(2, Variant(txtBoxCompanyName->Text()));
    in.set(3, Variant(txtBoxCalSerialNum->Text()));
    in.set(4, Variant(txtBoxCalCertNum->Text()));
    in.set(5, Variant(txtBoxTCCalSerialNum->Text()));
    in.set(6, Variant(txtBoxTCCalCertNum->Text()));
    in.set(7, Variant(txtBoxBoosterSerialNum->Text()));
    for (int i = 8; i <= 11; ++i) in.set(i, Variant(QString()));
    QString file, msg;
    try {
        // Throwing here sends a missing server object down the same path as a failing call: both
        // end as text in msg.
        if (!mInstrCalib) throw std::runtime_error("no test server");
        Variant indata(in), retFile, retMsg;
        // The last two arguments are results: the name of the file and a message.
        mInstrCalib->WriteCalCert(indata, retFile, retMsg);
        file = VB::CStr(retFile);
        msg = VB::CStr(retMsg);
    } catch (...) {
        msg = QStringLiteral("Error in WriteCalCert: ") + ErrorText::ToVBError(std::current_exception()).Description();
    }
    // An empty message is the sign of success, so the catch above must leave some text in msg.
    if (msg.isEmpty()) {
        lblResults->setText(QStringLiteral("Calibration certificate written to file: ") + QStringLiteral("\n") + file);
        mCertWritten = true;
        // Written: Continue closes the dialog now.
        ToggleEnabled(SonicClickCancelBtn, false);
    } else {
        // Not written: Cancel stays, so the operator can always leave.
        lblResults->setText(msg);
        mCertWritten = false;
    }
}

// Clears the flag before closing, so that CertWritten() reports false after a cancelled dialog.
void frmInstCalibCertificate::CancelClick() {
    mCertWritten = false;
    Unload();
}
