/*
 * Polls thermocouple element 1 on a ticker and closes the window once it is near enough to the
 * target, or when Continue is clicked. Form_Activate copies the target from the run page into a
 * label and starts the ticker; each tick reads the thermocouples, shows the result and compares it
 * with the number parsed back from that label, so the label text is the working store of the
 * target. Both ways out stop the ticker before they call Unload, and Form_Unload stops it again
 * and drops the test reference.
 */
#include "ui/pages/resist/frmResistWaitForTemp.h"

#include "common/VBConv.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestResist.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/Twips.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/resist/frmResistTestRun.h"
#include "ui/shell/modGlobals.h"

#include <QLabel>

#include <cmath>
#include <optional>

namespace {
// Set by the first Instance() call and cleared by the destructor, so Exists() can be asked without
// creating the window.
frmResistWaitForTemp* gInstance = nullptr;

// The number a reading or caption holds; none for an empty or non-numeric
// text (an absent thermocouple is no temperature, not 0 degC).
std::optional<double> Reading(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    try {
        // ParseNumber reports malformed text by throwing; here that becomes the same empty result
        // as a blank text.
        return VB::ParseNumber(t);
    } catch (...) {
        return std::nullopt;
    }
}
}  // namespace

frmResistWaitForTemp& frmResistWaitForTemp::Instance() {
    if (!gInstance) gInstance = new frmResistWaitForTemp();
    return *gInstance;
}
bool frmResistWaitForTemp::Exists() { return gInstance != nullptr; }

frmResistWaitForTemp::frmResistWaitForTemp(QWidget* parent) : Form(parent) {
    setObjectName(QStringLiteral("frmResistWaitForTemp"));
    SetCaption(QStringLiteral("Waiting For Target Temperature"));
    resize(Twips::ToPixels(5200), Twips::ToPixels(2600));
    using modPageFrame::AddLabel;
    AddLabel(this, QStringLiteral("LabelTargetTemp"), QStringLiteral("Target Temp.:"), 240, 300, 1600, 340);
    LabelTargetTempFld = AddLabel(this, QStringLiteral("LabelTargetTempFld"), QString(), 1900, 260, 1500, 400);
    AddLabel(this, QStringLiteral("LabelTargetTempUnits"), QString::fromUtf8("°C"), 3500, 300, 500, 340);
    AddLabel(this, QStringLiteral("LabelTrTemp"), QStringLiteral("Tr Temp.:"), 240, 860, 1600, 340);
    LabelTrTempFld = AddLabel(this, QStringLiteral("LabelTrTempFld"), QString(), 1900, 820, 1500, 400);
    AddLabel(this, QStringLiteral("LabelTrTempUnits"), QString::fromUtf8("°C"), 3500, 860, 500, 340);
    for (QLabel* l : {LabelTargetTempFld, LabelTrTempFld}) {
        l->setAlignment(Qt::AlignCenter);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    SonicClickContinueBtn =
        modPageFrame::AddButton(this, QStringLiteral("SonicClickContinueBtn"), QStringLiteral("Continue"), 1200, 1600, 1800, 520);
    SonicClickHelpBtn = modPageFrame::AddButton(this, QStringLiteral("SonicClickHelpBtn"), QStringLiteral("?"), 3300, 1600, 600, 520);
    SonicClickHelpBtn->setToolTip(QStringLiteral("Show Quorvane Help Topic"));
    connect(SonicClickContinueBtn, &SonicClickButton::Click, this, [this] { Continue_Click(); });
    connect(SonicClickHelpBtn, &SonicClickButton::Click, this, [] { modPageFrame::ShowHelp(modPageFrame::kResistHelpTopic); });
    TimerTc.setObjectName(QStringLiteral("TimerTc"));
    TimerTc.setInterval(1000);
    connect(&TimerTc, &Ticker::Tick, this, FormHandlers::Guarded([this] { TimerTc_Timer(); }));
}

frmResistWaitForTemp::~frmResistWaitForTemp() {
    // A window built directly through the public constructor is not the shared one and must leave
    // the pointer alone.
    if (gInstance == this) gInstance = nullptr;
}

void frmResistWaitForTemp::Form_Load() {
    // The ticker stays off until Form_Activate has filled in the target.
    TimerTc.setEnabled(false);
    if (modGlobals::G().gTestMgr) mTestResist = modGlobals::G().gTestMgr->TestResist();
}

void frmResistWaitForTemp::Form_Activate() {
    LabelTrTempFld->clear();
    QString target;
    if (frmResistTestRun::Exists()) {
        try {
            target = VB::CStr(frmResistTestRun::Instance().TargetTemp());
        } catch (...) {
        }
    }
    // Without a run page, or when its target cannot be fetched, the label stays blank. Reading
    // then finds no target, so no tick can end the wait.
    LabelTargetTempFld->setText(target);
    mTicks = 0;
    TimerTc.setEnabled(true);
}

void frmResistWaitForTemp::TimerTc_Timer() {
    // Keeps a tick that arrives while an earlier one is still inside this method from starting a
    // second read.
    if (mTimerBusy) return;
    mTimerBusy = true;
    try {
        QString tr;
        bool read = false;
        try {
            Variant arr;
            if (modGlobals::G().gTestMgr) {
                modGlobals::G().gTestMgr->System()->ReadTCs(arr);
                // The bounds are tested before element 1 is fetched, since the array may be empty
                // or start elsewhere.
                if (arr.isArray() && arr.array().LBound() <= 1 && arr.array().UBound() >= 1) {
                    const Variant v = arr.array().get(1);
                    if (!v.isEmpty() && !v.isNull()) tr = VB::CStr(v);
                    read = true;
                }
            }
        } catch (...) {
            // A failed read is no reading.
        }
        ++mTicks;
        const std::optional<double> t = read ? Reading(tr) : std::nullopt;
        LabelTrTempFld->setText(t ? tr.trimmed() : QStringLiteral("Out of range"));
        const std::optional<double> target = Reading(LabelTargetTempFld->text());
        // The bound is strict on both sides: with a target of 85, a reading of 87.4 ends the wait
        // and 87.5 does not.
        if (t && target && std::fabs(*t - *target) < 2.5) {
            TimerTc.setEnabled(false);
            // Cleared here because this path returns before the reset at the end of the method; a
            // flag left set would block the ticks of a later showing.
            mTimerBusy = false;
            Unload();
            return;
        }
    } catch (...) {
    }
    mTimerBusy = false;
}

void frmResistWaitForTemp::Continue_Click() {
    TimerTc.setEnabled(false);
    Unload();
}

void frmResistWaitForTemp::Form_Unload(int& Cancel) {
    (void)Cancel;
    TimerTc.setEnabled(false);
    mTestResist.reset();
}
