/*
 * Runs an ILT950 light meter by hand through the test server, one button per command code from 0
 * to 6. Form_Load fetches the server's helper object into mAux, and every click ends in
 * RunCommand, which sends the code in a small array and reads error and result back from the same
 * array. Command 0 has to succeed before the measuring buttons become usable, and command 6
 * returns the form to its closed state. Form_Unload sends that command itself before it lets go of
 * mAux.
 */
#include "ui/shell/frmSpectrILightILT950.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "interface/generated/clsAuxFcns.h"
#include "interface/generated/clsTestMgr.h"
#include "platform/desktop/Desktop.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/forms/WaitCursor.h"
#include "ui/shell/modDialogParts.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modPageLayout.h"

namespace {
void Message(const QString& text) { Desktop::MsgBox(text, Desktop::vbOKOnly, QStringLiteral("Quorvane")); }
} // namespace

frmSpectrILightILT950& frmSpectrILightILT950::Instance() {
    static frmSpectrILightILT950* form = new frmSpectrILightILT950();
    return *form;
}

frmSpectrILightILT950::frmSpectrILightILT950(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmSpectrILightILT950"));
    SetCaption(QStringLiteral("ILT950 Test"));
    Twips::Move(this, 0, 0, 4200, 5000);
    // A row's position is its command code: the loop index is what RunCommand receives, so
    // reordering the rows would change what the buttons do. The member pointers let the loop fill
    // the form's own fields.
    struct B {
        SonicClickButton** member;
        const char* name;
        const char* caption;
    } buttons[7] = {{&SonicClickOpenAPIBtn, "SonicClickOpenAPIBtn", "Open ILT950 API"},
                    {&SonicClickSetIntTimeBtn, "SonicClickSetIntTimeBtn", "Set Integration Time"},
                    {&SonicClickSetScanAvgBtn, "SonicClickSetScanAvgBtn", "Set Scan Avg"},
                    {&SonicClickGetDarkDataBtn, "SonicClickGetDarkDataBtn", "Get Dark Data"},
                    {&SonicClickGetAbsoluteDataBtn, "SonicClickGetAbsoluteDataBtn", "Get Absolute Data"},
                    {&SonicClickGetIlluminationBtn, "SonicClickGetIlluminationBtn", "Get Color Illumination"},
                    {&SonicClickCloseAPIBtn, "SonicClickCloseAPIBtn", "Close ILT950 API"}};
    for (int i = 0; i < 7; ++i) {
        *buttons[i].member = modDialogParts::AddButton(this, QString::fromLatin1(buttons[i].name),
                                                       QString::fromLatin1(buttons[i].caption), 300, 200 + i * 640, 3600, 520);
        connect(*buttons[i].member, &SonicClickButton::Click, this, [this, i] { RunCommand(i); });
    }
}

// Open and the other six buttons are always in opposite states, so a second open cannot be clicked
// while the first is in force.
void frmSpectrILightILT950::EnableApiButtons(bool open) {
    modPageLayout::ToggleButtonEnabled(SonicClickOpenAPIBtn, !open);
    for (SonicClickButton* b : {SonicClickSetIntTimeBtn, SonicClickSetScanAvgBtn, SonicClickGetDarkDataBtn,
                                SonicClickGetAbsoluteDataBtn, SonicClickGetIlluminationBtn, SonicClickCloseAPIBtn})
        modPageLayout::ToggleButtonEnabled(b, open);
}

void frmSpectrILightILT950::Form_Load() {
    EnableApiButtons(false);
    mOpen = false;
    mAux.reset();
    if (modGlobals::G().gTestMgr) {
        // A failure here leaves mAux null, which RunCommand later reports as a server that is not
        // running.
        try {
            mAux = modGlobals::G().gTestMgr->TaskAuxFcns();
        } catch (...) {
        }
    }
}

void frmSpectrILightILT950::Form_Unload(int& Cancel) {
    (void)Cancel;
    // Must come before mAux is released, since the close command travels through it. It is sent
    // even if nothing was opened, and shows no message either way.
    RunCommand(6);
    mAux.reset();
}

namespace {
// The server writes a reading with "#.0", which leaves no digit before the
// point of a value under 1 (".0", "-.5"): shown with its zero.
QString WithLeadingZero(const QString& reading) {
    const QString t = reading.trimmed();
    if (t.startsWith(QLatin1Char('.'))) return QStringLiteral("0") + t;
    // mid(1) drops the minus but keeps the point: "-.5" becomes "-0" + ".5" = "-0.5".
    if (t.startsWith(QLatin1String("-."))) return QStringLiteral("-0") + t.mid(1);
    return reading;
}
} // namespace

void frmSpectrILightILT950::RunCommand(int code) {
    // Slots 1 to 4: command code, a flag set for command 0 alone, error text, result. The call
    // fills the last two in place.
    VBArray rec = VBArray::Variants(1, 4);
    rec.set(1, Variant(int16_t(code)));
    if (code == 0) {
        mOpen = false;
        rec.set(2, Variant(false));
    }
    QString err;
    if (!mAux) {
        // Without a test server there is no instrument to talk to.
        err = QStringLiteral("The Test Server is not running.");
    } else {
        // Declared outside the try so that the wait cursor lasts through the whole call, yet ends
        // with this block, before a message box appears.
        std::unique_ptr<WaitCursor> busy;
        if (code == 0) busy = std::make_unique<WaitCursor>();
        try {
            mAux->RunSpectriLightTestForm(rec);
            // An empty text in slot 3 means success; the branches below test nothing else.
            err = VB::CStr(rec.get(3));
        } catch (const VBError& e) {
            err = e.Description();
        } catch (...) {
            err = QStringLiteral("The Test Server did not answer.");
        }
    }
    mLastError = err;
    const QString result = rec.get(4).isEmpty() ? QString() : VB::CStr(rec.get(4));
    switch (code) {
    case 0:
        if (err.isEmpty()) {
            EnableApiButtons(true);
            Message(QStringLiteral("ILT950 Serial No.: ") + result);
            mOpen = true;
        } else {
            // A failed open puts the buttons back to closed, leaving Open available for another
            // attempt.
            EnableApiButtons(false);
            Message(QStringLiteral("Error in OpenAPI: ") + err);
        }
        break;
    case 1:
        Message(err.isEmpty() ? QStringLiteral("ILT950 Integration Time set to: 500mS")
                              : QStringLiteral("Error Setting ILT950 Integration Time to 500mS: ") + err);
        break;
    case 2:
        Message(err.isEmpty() ? QStringLiteral("ILT950 Scan Average set to: 5 samples")
                              : QStringLiteral("Error Setting ILT-950 Scan Average to 5 samples: ") + err);
        break;
    case 3:
        Message(err.isEmpty() ? QStringLiteral("Dark Scan Complete and Successful") : QStringLiteral("Error: ") + err);
        break;
    case 4:
        Message(err.isEmpty() ? QStringLiteral("Radiant Power is: ") + WithLeadingZero(result) + QStringLiteral(" mW")
                              : QStringLiteral("Error: ") + err);
        break;
    case 5:
        Message(err.isEmpty() ? QStringLiteral("Color Illumination is: ") + WithLeadingZero(result) + QStringLiteral(" mW")
                              : QStringLiteral("Error: ") + err);
        break;
    default:
        // Code 6 treats the instrument as closed whatever the server answered; an error is kept in
        // mLastError without being shown.
        mOpen = false;
        EnableApiButtons(false);
        break;
    }
    if (code <= 2) update();
}
