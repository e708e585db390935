/*
 * Lets the operator replace devices on ports of a running power cycle test and hands the edit to
 * the server. Form_Load fetches the server's power cycle object, and Form_Activate clears the
 * ticks and shows the present data file from the shared record G().gSetupData. EditOk_Click checks
 * the new name, marks the ticked ports inactive and sends name, port states and comment in one
 * array, which also brings the reply back. The record changes after a complete reply and otherwise
 * stays as it was.
 */
#include "ui/pages/pwrcycle/frmPwrCycCondEdit.h"

#include "interface/generated/Enums.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestPwrCycle.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/pwrcycle/modPwrCycPages.h"
#include "ui/shell/modFileNameRules.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modSetupControls.h"

#include <QGroupBox>
#include <QLabel>

using modGlobals::G;

namespace {
// The form that Instance() made; the destructor clears it, so a later Instance() builds a new one.
frmPwrCycCondEdit* gInstance = nullptr;
const QString kSuffix = QStringLiteral("_PCyc.txt");
}  // namespace

frmPwrCycCondEdit& frmPwrCycCondEdit::Instance() {
    if (!gInstance) gInstance = new frmPwrCycCondEdit();
    return *gInstance;
}
bool frmPwrCycCondEdit::Exists() { return gInstance != nullptr; }

frmPwrCycCondEdit::frmPwrCycCondEdit(QWidget* parent) : Form(parent) {
    using namespace modPageFrame;
    setObjectName(QStringLiteral("frmPwrCycCondEdit"));
    SetCaption(QStringLiteral("Power Cycle Data File Editor"));
    resize(Twips::ToPixels(8400), Twips::ToPixels(6000));
    lblInstructions1 = AddLabel(this, QStringLiteral("lblInstructions1"),
                                QStringLiteral("Ongoing Power Cycle Test Active-Port Editor"), 240, 120, 7900, 400);
    QFont f = lblInstructions1->font();
    f.setPointSize(12);
    f.setBold(true);
    lblInstructions1->setFont(f);
    lblInstructions1->setAlignment(Qt::AlignCenter);
    lblInstructions = AddLabel(this, QStringLiteral("lblInstructions"),
                               QStringLiteral("Select ports that you want to replace with new test-devices.  Then enter a "
                                              "new datafile name for the edited test."),
                               240, 600, 7900, 600);
    lblInstructions->setWordWrap(true);
    FrameSenseChannels = AddFrame(this, QStringLiteral("FrameSenseChannels"), QStringLiteral("Ports to Replace"), 240, 1300,
                                  7900, 1100);
    // Index k counts from 0 while the label shows port k + 1. The columns are 940 twips apart, so
    // the last label (k = 7) starts at 300 + 6580 = 6880 and still ends inside the 7900 wide
    // frame.
    for (int k = 0; k < 8; ++k) {
        QLabel* l = ChLabel.Add(k, new QLabel(QString::number(k + 1), FrameSenseChannels));
        l->setAlignment(Qt::AlignCenter);
        Twips::Move(l, 300 + k * 940, 300, 500, 300);
        auto* b = CheckChannel.Add(k, new CheckBox(QString(), QString(), FrameSenseChannels));
        Twips::Move(b, 420 + k * 940, 640, 360, 340);
    }
    Label2 = AddLabel(this, QStringLiteral("Label2"), QStringLiteral("Existing Datafile Name:"), 240, 2620, 2600, 300);
    txtOldFileName = AddLabel(this, QStringLiteral("txtOldFileName"), QString(), 2900, 2600, 5200, 340);
    txtOldFileName->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblSerialNum = AddLabel(this, QStringLiteral("lblSerialNum"), QStringLiteral("New Datafile Name:"), 240, 3140, 2600, 300);
    txtBoxDataFileName = new TextBox(QStringLiteral("txtBoxDataFileName"), this);
    Twips::Move(txtBoxDataFileName, 2900, 3100, 5200, 340);
    Label1 = AddLabel(this, QStringLiteral("Label1"), QStringLiteral("New Datafile Comment:"), 240, 3660, 2600, 300);
    txtNewComment = new TextBox(QStringLiteral("txtNewComment"), this);
    Twips::Move(txtNewComment, 2900, 3620, 5200, 340);
    SonicClickEditOkBtn = AddButton(this, QStringLiteral("SonicClickEditOkBtn"), QStringLiteral("Edit File"), 2200, 4500, 1700,
                                    560);
    SonicClickCancelBtn = AddButton(this, QStringLiteral("SonicClickCancelBtn"), QStringLiteral("Cancel"), 4100, 4500, 1700,
                                    560);
    SonicClickHelpBtn = AddButton(this, QStringLiteral("SonicClickHelpBtn"), QStringLiteral("Help"), 6400, 4500, 1200, 560);
    connect(SonicClickEditOkBtn, &SonicClickButton::Click, this, [this] { EditOk_Click(); });
    connect(SonicClickCancelBtn, &SonicClickButton::Click, this, [this] { Unload(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPwrCycPages::kHelpTopic); });
}

frmPwrCycCondEdit::~frmPwrCycCondEdit() {
    // The constructor is public, so a form built outside Instance() must not clear the pointer to
    // the shared one.
    if (gInstance == this) gInstance = nullptr;
}

void frmPwrCycCondEdit::Form_Load() {
    // Without a test manager the pointer stays null, and EditOk_Click then closes without sending
    // anything.
    if (G().gTestMgr) mTestPwrCyc = G().gTestMgr->TestPwrCyc();
    txtNewComment->SetText(QString());
}

void frmPwrCycCondEdit::Form_Unload(int& Cancel) {
    (void)Cancel;
    mTestPwrCyc.reset();
}

void frmPwrCycCondEdit::Form_Activate() {
    // Name and ticks start afresh at activation, so the choice of a former edit is not sent again.
    // The comment is cleared in Form_Load instead.
    txtBoxDataFileName->SetText(QString());
    for (int k = 0; k < 8; ++k) {
        CheckChannel(k)->SetValue(vbUnchecked);
        CheckChannel(k)->setEnabled(true);
    }
    txtOldFileName->setText(
        modFileNameRules::CutAtSuffix(modPwrCycPages::FieldText(G().gSetupData, kSPDataFileName), kSuffix));
}

void frmPwrCycCondEdit::EditOk_Click() {
    auto& g = G();
    // A new test file needs a name: "_PCyc.txt" alone names no test.
    bool required = true;
    // A missing name leaves the dialog open for another try, whereas a name that fails the
    // character check below closes it without an edit.
    if (!modSetupControls::CheckDataFileGiven(required, txtBoxDataFileName->Text())) return;
    QString name = txtBoxDataFileName->Text() + kSuffix;
    bool noExt = false;
    if (!modFileNameRules::CheckIllegalChars(name, noExt)) {
        Unload();
        return;
    }
    Variant status = modPwrCycPages::Field(g.gSetupData, kSPC_PortStatus);
    // A record without a port table gets one with bounds 1 to kPorts, so that the writes to
    // entries 1 to 8 below have a place to go.
    if (!status.isArray()) {
        VBArray fresh(VarType::Long, 1, modPwrCycPages::kPorts);
        status = Variant(fresh);
    }
    int ticked = 0;
    for (int k = 0; k < 8; ++k)
        if (CheckChannel(k)->Value() == vbChecked) {
            // The table counts ports from 1: the third box (k = 2) sets entry 3. Ports without a
            // tick keep the state they had.
            status.array().set(k + 1, Variant(int32_t(kPortInActive)));
            ++ticked;
        }
    // With no port ticked, or no server object, nothing is sent and the record is left alone.
    if (ticked == 0 || !mTestPwrCyc) {
        Unload();
        return;
    }
    // The order is fixed by position: 1 the new file name with its suffix, 2 the port states, 3
    // the comment.
    VBArray req = VBArray::Variants(1, 3);
    req.set(1, Variant(name));
    req.set(2, status);
    req.set(3, Variant(txtNewComment->Text()));
    Variant arr(req);
    mTestPwrCyc->EditPwrCycDatFile(arr);
    const Variant states = modPwrCycPages::Field(arr, 1);
    const Variant next = modPwrCycPages::Field(arr, 2);
    // The reply comes back in the array that carried the request, with two tables in entries 1 and
    // 2. Entry 1 went out as a text, so if it is still no array the edit was not done.
    if (states.isArray() && next.isArray()) {
        // Name and both port tables are stored together, so the record does not pair the new file
        // with the old ports.
        modPwrCycPages::SetField(g.gSetupData, kSPDataFileName, Variant(name));
        modPwrCycPages::SetField(g.gSetupData, kSPC_PortStatus, states);
        modPwrCycPages::SetField(g.gSetupData, kSPC_PortNextHcZrel, next);
    } else {
        // The server's edit failed (it has shown why): the test goes on in its
        // old data file with its ports as they were.
        Desktop::MsgBox(QStringLiteral("The data file was not edited: the test keeps its data file '") +
                            modFileNameRules::CutAtSuffix(modPwrCycPages::FieldText(g.gSetupData, kSPDataFileName), kSuffix) +
                            QStringLiteral("' and its active ports."),
                        Desktop::vbOKOnly | Desktop::vbExclamation, QStringLiteral("Power Cycle Data File Editor"));
    }
    Unload();
}
