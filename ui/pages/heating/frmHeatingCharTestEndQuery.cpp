/*
 * Puts the stop question to the operator and passes the reply to the heating run page. Yes, No and
 * ScuttleEndQuery all go through Answer, which sends the reply first and then unloads the dialog.
 * ScuttleEndQuery serves a test that ended by itself while the question was open and counts as No.
 */
#include "ui/pages/heating/frmHeatingCharTestEndQuery.h"

#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/heating/frmHeatingCharTestRun.h"

#include <QLabel>

namespace {
frmHeatingCharTestEndQuery* gInstance = nullptr;
const QString kQuestion = QStringLiteral("Do you really want to stop the current test?");
}  // namespace

frmHeatingCharTestEndQuery& frmHeatingCharTestEndQuery::Instance() {
    if (!gInstance) gInstance = new frmHeatingCharTestEndQuery();
    return *gInstance;
}
bool frmHeatingCharTestEndQuery::Exists() { return gInstance != nullptr; }

frmHeatingCharTestEndQuery::frmHeatingCharTestEndQuery(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmHeatingCharTestEndQuery"));
    SetCaption(QStringLiteral("End Test Request"));
    resize(Twips::ToPixels(5400), Twips::ToPixels(2100));
    QueryMsg = modPageFrame::AddLabel(this, QStringLiteral("QueryMsg"), kQuestion, 240, 240, 4920, 600);
    QueryMsg->setAlignment(Qt::AlignCenter);
    QueryMsg->setWordWrap(true);
    SonicClickYesBtn = modPageFrame::AddButton(this, QStringLiteral("SonicClickYesBtn"), QStringLiteral("Yes"), 900, 1100, 1500, 520);
    SonicClickNoBtn = modPageFrame::AddButton(this, QStringLiteral("SonicClickNoBtn"), QStringLiteral("No"), 3000, 1100, 1500, 520);
    connect(SonicClickYesBtn, &SonicClickButton::Click, this, [this] { Answer(true); });
    connect(SonicClickNoBtn, &SonicClickButton::Click, this, [this] { Answer(false); });
}

frmHeatingCharTestEndQuery::~frmHeatingCharTestEndQuery() {
    if (gInstance == this) gInstance = nullptr;
}

void frmHeatingCharTestEndQuery::Form_Activate() { QueryMsg->setText(kQuestion); }

void frmHeatingCharTestEndQuery::Answer(bool yes) {
    // Exists is asked first because Instance would create a run page just to receive the reply.
    // Without a run page the answer is dropped and the dialog still closes, so Answer can be
    // called whether or not a test page is there.
    if (frmHeatingCharTestRun::Exists()) {
        bool r = yes;
        frmHeatingCharTestRun::Instance().SendHCQueryResponse(r);
    }
    Unload();
}

void frmHeatingCharTestEndQuery::ScuttleEndQuery() { Answer(false); }
