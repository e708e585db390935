/*
 * Asks whether a power cycle test is to be started or resumed, and passes the answer to the set-up
 * page. SetupFormInfo fills in heading and text before the form is shown; the buttons then go
 * through Answer and unload the form. mAnswered tells Form_Unload whether a button has already
 * replied, so that one showing gives one answer.
 */
#include "ui/pages/pwrcycle/frmPwrCycInitResume.h"

#include "ui/forms/SonicClickButton.h"
#include "ui/pages/pwrcycle/frmPwrCycPulseSetup.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace {
frmPwrCycInitResume* gInstance = nullptr;
}

frmPwrCycInitResume& frmPwrCycInitResume::Instance() {
    if (!gInstance) gInstance = new frmPwrCycInitResume();
    return *gInstance;
}
bool frmPwrCycInitResume::Exists() { return gInstance != nullptr; }

frmPwrCycInitResume::frmPwrCycInitResume(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmPwrCycInitResume"));
    SetCaption(QStringLiteral("Options for Stopping Test"));
    resize(640, 250);
    HeaderLabel = new QLabel(QStringLiteral("Resuming an Existing Test"), this);
    HeaderLabel->setObjectName(QStringLiteral("HeaderLabel"));
    HeaderLabel->setGeometry(16, 12, 608, 30);
    HeaderLabel->setAlignment(Qt::AlignCenter);
    QFont f = HeaderLabel->font();
    f.setPointSize(12);
    f.setBold(true);
    HeaderLabel->setFont(f);
    // The text box does not wrap, so the indented parameter lines keep their layout; SetupFormInfo
    // replaces the starting text.
    MsgTest = new QPlainTextEdit(QStringLiteral("Text1"), this);
    MsgTest->setObjectName(QStringLiteral("MsgTest"));
    MsgTest->setReadOnly(true);
    MsgTest->setLineWrapMode(QPlainTextEdit::NoWrap);
    MsgTest->setGeometry(16, 50, 608, 130);
    SonicClickYesBtn = new SonicClickButton(QStringLiteral("SonicClickYesBtn"), QStringLiteral("Yes"), this);
    SonicClickYesBtn->setGeometry(200, 194, 100, 40);
    SonicClickNoBtn = new SonicClickButton(QStringLiteral("SonicClickNoBtn"), QStringLiteral("No"), this);
    SonicClickNoBtn->setGeometry(340, 194, 100, 40);
    connect(SonicClickYesBtn, &SonicClickButton::Click, this, [this] { Yes_Click(); });
    connect(SonicClickNoBtn, &SonicClickButton::Click, this, [this] { No_Click(); });
}

frmPwrCycInitResume::~frmPwrCycInitResume() {
    if (gInstance == this) gInstance = nullptr;
}

void frmPwrCycInitResume::Form_Load() { mAnswered = false; }

void frmPwrCycInitResume::SetupFormInfo(bool bNew, const QString& msg) {
    HeaderLabel->setText(bNew ? QStringLiteral("Initiating a New Test") : QStringLiteral("Resuming an Existing Test"));
    // The question's lines are separated by CR LF; the box shows them as lines.
    mMsg = msg;
    QString text = msg;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    MsgTest->setPlainText(text);
}

void frmPwrCycInitResume::Answer(bool yes) {
    mAnswered = true;
    frmPwrCycPulseSetup& page = frmPwrCycPulseSetup::Instance();
    // The set-up page's Continue_Click goes on to the test conditions at 6; 7 leaves the operator
    // on the page.
    page.SetRetCode(yes);
    page.SetOutToInitRes(yes ? 6 : 7);
}

void frmPwrCycInitResume::Yes_Click() {
    // Answer must come before Unload: Form_Unload would otherwise find mAnswered false and report
    // No.
    Answer(true);
    Unload();
}

void frmPwrCycInitResume::No_Click() {
    Answer(false);
    Unload();
}

void frmPwrCycInitResume::Form_Unload(int& Cancel) {
    (void)Cancel;
    // Closed by its close box (or any other way than its buttons): the
    // question counts as declined, so the set-up page works again.
    if (!mAnswered) Answer(false);
    // Cleared again so that the next showing starts unanswered.
    mAnswered = false;
}
