/*
 * Asks whether an existing data file is to be replayed or overwritten, and keeps the answer for
 * its caller. ShowFor runs the dialog modally; Continue_Click and Cancel_Click store the result
 * and hide the form instead of unloading it, so OK and SelReviewMode can still be read afterwards.
 * Read OK first: Cancel leaves the review mode of an earlier Continue in place. Instance creates
 * the one shared dialog on demand, and Exists tests for it without creating it.
 */
#include "ui/pages/heating/frmHeatingCharTestDataExists.h"

#include "interface/generated/Enums.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/pages/common/modPageFrame.h"

#include <QGroupBox>
#include <QLabel>

namespace {
frmHeatingCharTestDataExists* gInstance = nullptr;
}

frmHeatingCharTestDataExists& frmHeatingCharTestDataExists::Instance() {
    if (!gInstance) gInstance = new frmHeatingCharTestDataExists();
    return *gInstance;
}
bool frmHeatingCharTestDataExists::Exists() { return gInstance != nullptr; }

frmHeatingCharTestDataExists::frmHeatingCharTestDataExists(QWidget* parent) : Form(parent) {
    using namespace modPageFrame;
    setObjectName(QStringLiteral("frmHeatingCharTestDataExists"));
    SetCaption(QStringLiteral("Choose Data File Option"));
    resize(Twips::ToPixels(5600), Twips::ToPixels(3600));
    LabelDataExists = AddLabel(this, QStringLiteral("LabelDataExists"),
                               QStringLiteral("The data filename specified already exists. Please choose one of the "
                                              "following options to continue:"),
                               240, 200, 5100, 700);
    LabelDataExists->setWordWrap(true);
    FrameOptions = AddFrame(this, QStringLiteral("FrameOptions"), QStringLiteral("Test File Option"), 240, 1000, 5100, 1200);
    for (int i = 0; i < 2; ++i) {
        auto* o = OptionTestFile.Add(
            i, new OptionButton(QString(), i == 0 ? QStringLiteral("Review") : QStringLiteral("Overwrite"), FrameOptions));
        // The two choices sit 400 twips apart inside the frame: Review at 320, Overwrite at 720.
        Twips::Move(o, 400, 320 + i * 400, 3000, 340);
    }
    OptionTestFile(0)->SetValue(true);
    SonicClickContinueBtn = AddButton(this, QStringLiteral("SonicClickContinueBtn"), QStringLiteral("Continue"), 240, 2500,
                                      1800, 520);
    SonicClickCancelBtn = AddButton(this, QStringLiteral("SonicClickCancelBtn"), QStringLiteral("Cancel"), 2200, 2500, 1800,
                                    520);
    SonicClickHelpBtn = AddButton(this, QStringLiteral("SonicClickHelpBtn"), QStringLiteral(" ?"), 4300, 2500, 1000, 520);
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { Continue_Click(); });
    connect(SonicClickCancelBtn, &SonicClickButton::Click, this, [this] { Cancel_Click(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(10); });
}

frmHeatingCharTestDataExists::~frmHeatingCharTestDataExists() {
    if (gInstance == this) gInstance = nullptr;
}

void frmHeatingCharTestDataExists::ShowFor(Form* owner) {
    if (owner) owner->activateWindow();
    Show(vbModal);
}

void frmHeatingCharTestDataExists::Form_Activate() {
    // Continue and Cancel set the flag, so each new showing starts on Review. It is cleared here
    // at once, so that a further activation during the same showing does not undo the operator's
    // choice.
    if (mReselect) {
        mReselect = false;
        OptionTestFile(0)->SetValue(true);
    }
}

void frmHeatingCharTestDataExists::Continue_Click() {
    mReselect = true;
    mOK = true;
    for (int i = 0; i < 2; ++i)
        if (OptionTestFile(i)->Value()) {
            // Option 0 gives the review mode, option 1 the create mode. With neither option set
            // the loop leaves the earlier mode as it was.
            mSelReviewMode = i == 0 ? kHC_Review : kHC_Create;
            break;
        }
    Hide();
}

void frmHeatingCharTestDataExists::Cancel_Click() {
    mReselect = true;
    mOK = false;
    Hide();
}
