/*
 * Asks whether an existing log file should be reviewed or overwritten. The caller shows the shared
 * instance modally, then reads OKed and, if that is true, DataOptSelected. Both answer buttons
 * just hide the form, so the result is still there after it closes, and the next activation resets
 * it.
 */
#include "ui/pages/analysis/frmAuxTcLogDataExists.h"

#include "ui/forms/FormFonts.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/pages/common/modPageFrame.h"

#include <QGroupBox>
#include <QLabel>

namespace {
// The first form built, whether through Instance or directly. Its destructor clears the pointer,
// so a later Instance call builds a new form.
frmAuxTcLogDataExists* gInstance = nullptr;
constexpr short kHelpTopic = 10;
}  // namespace

frmAuxTcLogDataExists& frmAuxTcLogDataExists::Instance() {
    if (!gInstance) gInstance = new frmAuxTcLogDataExists();
    return *gInstance;
}

bool frmAuxTcLogDataExists::Exists() { return gInstance != nullptr; }

frmAuxTcLogDataExists::frmAuxTcLogDataExists(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmAuxTcLogDataExists"));
    if (!gInstance) gInstance = this;
    SetCaption(QStringLiteral("Choose Data File Option"));
    setFont(FormFonts::PageFont());
    Twips::Move(this, 0, 0, 6000, 3600);
    LabelDataExists = modPageFrame::AddLabel(
        this, QStringLiteral("LabelDataExists"),
        QStringLiteral("The data filename specified already exists. Please choose one of the following options to "
                       "continue:"),
        240, 160, 5500, 700);
    LabelDataExists->setWordWrap(true);
    auto* frame = modPageFrame::AddFrame(this, QStringLiteral("FrameTestFile"), QStringLiteral("Test File Option"), 240,
                                         950, 5500, 1300);
    // The order is tied to ContinueClick, which reads index 0 as Review.
    const char* names[2] = {"Review", "Overwrite"};
    for (int i = 0; i < 2; ++i) {
        auto* o = OptionTestFile.Add(i, new OptionButton(QString(), QString::fromLatin1(names[i]), frame));
        Twips::Move(o, 400, 330 + 430 * i, 3000, 400);
    }
    SonicClickContinueBtn = modPageFrame::AddButton(this, QStringLiteral("SonicClickContinueBtn"),
                                                    QStringLiteral("Continue"), 600, 2600, 1500, 500);
    SonicClickCancelBtn = modPageFrame::AddButton(this, QStringLiteral("SonicClickCancelBtn"), QStringLiteral("Cancel"),
                                                  2300, 2600, 1500, 500);
    SonicClickHelpBtn =
        modPageFrame::AddButton(this, QStringLiteral("SonicClickHelpBtn"), QStringLiteral("?"), 4000, 2600, 700, 500);
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { ContinueClick(); });
    connect(SonicClickCancelBtn, &SonicClickButton::Click, this, [this] { CancelClick(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(kHelpTopic); });
}

frmAuxTcLogDataExists::~frmAuxTcLogDataExists() {
    // A second form built directly was never registered, so its end must not clear the pointer to
    // the first.
    if (gInstance == this) gInstance = nullptr;
}

void frmAuxTcLogDataExists::Form_Activate() {
    // Cleared at each showing, so an earlier Continue cannot pass for an answer if the form closes
    // without one. Review is preset because it leaves the file as it is.
    mOKed = false;
    OptionTestFile(0)->SetValue(true);
}

void frmAuxTcLogDataExists::ContinueClick() {
    mOKed = true;
    // The result runs opposite to the option index: Review (0) gives 1 and Overwrite (1) gives 0.
    mDataOpt = OptionTestFile(0)->Value() ? 1 : 0;
    Hide();
}

void frmAuxTcLogDataExists::CancelClick() {
    // mDataOpt keeps its old value here, so it means something only while OKed is true.
    mOKed = false;
    Hide();
}
