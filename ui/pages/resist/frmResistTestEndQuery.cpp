/*
 * Asks the operator to confirm a stop and passes the Yes or No to the run page. SetQueryMess
 * stores which question applies, Form_Activate puts it on the label, and both buttons as well as
 * ScuttleEndQuery end in Answer, which reports and then unloads the dialog.
 */
#include "ui/pages/resist/frmResistTestEndQuery.h"

#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/resist/frmResistTestRun.h"

#include <QLabel>

namespace {
frmResistTestEndQuery* gInstance = nullptr;
}

frmResistTestEndQuery& frmResistTestEndQuery::Instance() {
    if (!gInstance) gInstance = new frmResistTestEndQuery();
    return *gInstance;
}
bool frmResistTestEndQuery::Exists() { return gInstance != nullptr; }

frmResistTestEndQuery::frmResistTestEndQuery(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmResistTestEndQuery"));
    SetCaption(QStringLiteral("End Test Request"));
    resize(Twips::ToPixels(5400), Twips::ToPixels(2100));
    QueryMsg = modPageFrame::AddLabel(this, QStringLiteral("QueryMsg"),
                                      QStringLiteral("Do you really want to stop the current test?"), 240, 240, 4920, 600);
    QueryMsg->setAlignment(Qt::AlignCenter);
    QueryMsg->setWordWrap(true);
    SonicClickYesBtn = modPageFrame::AddButton(this, QStringLiteral("SonicClickYesBtn"), QStringLiteral("Yes"), 900, 1100, 1500, 520);
    SonicClickNoBtn = modPageFrame::AddButton(this, QStringLiteral("SonicClickNoBtn"), QStringLiteral("No"), 3000, 1100, 1500, 520);
    connect(SonicClickYesBtn, &SonicClickButton::Click, this, [this] { Answer(true); });
    connect(SonicClickNoBtn, &SonicClickButton::Click, this, [this] { Answer(false); });
}

frmResistTestEndQuery::~frmResistTestEndQuery() {
    // Clearing the pointer lets the next Instance() build a new dialog instead of returning a
    // destroyed one.
    if (gInstance == this) gInstance = nullptr;
}

void frmResistTestEndQuery::SetQueryMess(int16_t& count, bool& all) { mAllTests = count >= 2 && all; }

void frmResistTestEndQuery::Form_Activate() {
    QueryMsg->setText(mAllTests ? QStringLiteral("Do you really want to stop all tests?")
                                : QStringLiteral("Do you really want to stop the current test?"));
}

void frmResistTestEndQuery::Answer(bool yes) {
    // The Exists check matters because Instance() may create a page, and an answer must not open a
    // run page just to receive it.
    if (frmResistTestRun::Exists()) frmResistTestRun::Instance().SendQueryResponse(yes);
    Unload();
}

void frmResistTestEndQuery::ScuttleEndQuery() { Answer(false); }
