/*
 * Offers five calibrator types as option buttons and turns the operator's pick into the value the
 * caller reads back. The caller stores the present type first, because activation selects that
 * button and raises the cancel flag. OKClick alone clears the flag, so a dialog closed any other
 * way reads as canceled.
 */
#include "ui/pages/calib/frmTcCalType.h"

#include "platform/desktop/Desktop.h"
#include "ui/forms/FormFonts.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modDialogParts.h"

#include <QLabel>

namespace {
frmTcCalType* gInstance = nullptr;
// The index here is the button index that OKClick stores as the type, so a new order would change
// what stored types mean.
const char* const kTypeCaptions[frmTcCalType::kTypes] = {"EuroTron Unical", "Martel 8001", "Martel 8010",
                                                          "Additel 221A", "Piecal (manual)"};
}  // namespace

frmTcCalType& frmTcCalType::Instance() {
    if (!gInstance) gInstance = new frmTcCalType();
    return *gInstance;
}

bool frmTcCalType::Exists() { return gInstance != nullptr; }

frmTcCalType::frmTcCalType(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmTcCalType"));
    // The first form built becomes the shared one, even if built directly.
    if (!gInstance) gInstance = this;
    FormFonts::Install();
    setFont(FormFonts::PageFont());
    SetCaption(QStringLiteral("Tc Calibrator Type Selection"));
    Twips::Move(this, 0, 0, 4400, 3900);
    Label1 = modDialogParts::AddLabel(this, QStringLiteral("Label1"), QStringLiteral("Select Tc Calibrator Type"), 360,
                                      200, 3600, 330);
    for (int i = 0; i < kTypes; ++i) {
        auto* b = KitBtn.Add(i, new OptionButton(QStringLiteral("KitBtn"), QString::fromLatin1(kTypeCaptions[i]), this));
        // Rows are 420 twips apart: button 4 sits at 640 + 4 * 420 = 2320 and ends at 2680, above
        // the OK button.
        Twips::Move(b, 720, 640 + 420 * i, 3000, 360);
    }
    KitBtn.On(&OptionButton::Click, [this](int index) {
        if (OptionButton* b = KitBtn(index)) b->setFocus();
    });
    SonicClickOKBtn = modDialogParts::AddButton(this, QStringLiteral("SonicClickOKBtn"), QStringLiteral("OK"), 1400,
                                                2900, 1500, 495);
    connect(SonicClickOKBtn, &SonicClickButton::Click, this, [this] { OKClick(); });
}

frmTcCalType::~frmTcCalType() {
    if (gInstance == this) gInstance = nullptr;
}

void frmTcCalType::Form_Activate() {
    if (OptionButton* b = KitBtn(mPresetType)) {
        b->SetValue(true);
        b->setFocus();
    }
    mCanceled = true;
}

void frmTcCalType::OKClick() {
    // The first option selected; none (a stored type outside the list) keeps it.
    int16_t chosen = mPresetType;
    for (int i = 0; i < kTypes; ++i)
        if (KitBtn(i)->Value()) {
            chosen = int16_t(i);
            break;
        }
    mCalType = chosen;
    // Stored 1, picked 3, answered No: the result is 1, yet it still counts as an OK, not a
    // cancel.
    if (mCalType != mPresetType &&
        Desktop::MsgBox(QStringLiteral("Do you really want to change the Tc Calibrator Type?"), Desktop::vbYesNo,
                        QStringLiteral("Tc Calibrator Change Alert")) == Desktop::vbNo)
        mCalType = mPresetType;
    mCanceled = false;
    Unload();
}
