// The environment of the thermal resistance page tests: the real program's
// start-up with the real emberline on the simulated analyzer (virtual clock),
// the pages reached from the main page, a stand-in for the recalibration page
// that the condition pages hand over to; the operator's clicks and typing
// come from OperatorInput.
#pragma once

#include "../shell/ShellTestSupport.h"

#include "OperatorInput.h"

#include "common/VBConv.h"
#include "interface/generated/Enums.h"
#include "interface/generated/clsSystem.h"
#include "interface/generated/clsTestMgr.h"
#include "interface/generated/clsTestResist.h"
#include "platform/profile/Profile.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/UpDown.h"
#include "ui/graphing/SaveOptionsParts.h"
#include "ui/graphing/frmSystemSaveOptions.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/pages/common/modSetupPage.h"
#include "ui/pages/resist/frmResistTestCondList.h"
#include "ui/pages/resist/frmResistTestCondMatrix.h"
#include "ui/pages/resist/frmResistTestSetup.h"
#include "ui/pages/resist/modResistPages.h"
#include "ui/shell/modGlobals.h"
#include "ui/shell/modShellPages.h"
#include "ui/shell/modWaitUtils.h"

#include <QDir>
#include <QHeaderView>
#include <QtTest>

namespace ResistPagesSupport {

using namespace ShellTestSupport;
using namespace OperatorInput;
using modGlobals::G;

// The page the condition pages' Continue opens, until the recalibration page
// is part of the program.
class RecalStandIn : public Form {
public:
    RecalStandIn() { setObjectName(QStringLiteral("frmResistTestRecalibration")); resize(400, 300); }
    int activations = 0;
protected:
    void Form_Activate() override { ++activations; }
};

struct Launches {
    QList<QPair<QString, QStringList>> calls;
};

class Fixture {
public:
    void SetUp() {
        Env().SetUp();
        modShellPages::RegisterPages();
        modResistPages::RegisterPages();
        mRecal = std::make_unique<RecalStandIn>();
        modResistPages::SetPageFactory(QStringLiteral("frmResistTestRecalibration"), [this] { return mRecal.get(); });
        mLaunches = std::make_shared<Launches>();
        modPageFrame::SetLauncher([l = mLaunches](const QString& p, const QStringList& a) {
            l->calls.append({p, a});
            return true;
        });
        Env().InstallSysparam();
        const QByteArray today = modWaitUtils::TodayText().toLatin1();
        Env().WriteFile(Env().AppDir() + "Quorvane.ini",
                        "[General]\r\nTipsStatus=False\r\nBackupDate=" + today + "\r\nUpdate Date=" + today +
                            "\r\nShareReminder=False\r\nKillPrintShares=False\r\nKillFileShares=False\r\n");
    }
    // Starts the program (the server with it) and waits for the main page.
    bool Start() {
        if (!modStartup::Main({})) return false;
        return QTest::qWaitFor([] { return modPageStack::ActivePage() == modPageStack::MainPage(); }, 10000);
    }
    void TearDown() {
        for (Form* f : std::initializer_list<Form*>{frmResistTestSetup::Exists() ? &frmResistTestSetup::Instance() : nullptr,
                                                    frmResistTestCondList::Exists() ? &frmResistTestCondList::Instance() : nullptr,
                                                    frmResistTestCondMatrix::Exists() ? &frmResistTestCondMatrix::Instance() : nullptr,
                                                    mRecal.get()})
            if (f && f->IsLoaded()) f->Unload();
        Env().TearDown();
        // The pages are made anew for the next test, as at a program start.
        if (frmResistTestSetup::Exists()) delete &frmResistTestSetup::Instance();
        if (frmResistTestCondList::Exists()) delete &frmResistTestCondList::Instance();
        if (frmResistTestCondMatrix::Exists()) delete &frmResistTestCondMatrix::Instance();
        modShellPages::UnregisterPages();
        modResistPages::UnregisterPages();
        modResistPages::SetPageFactory(QStringLiteral("frmResistTestRecalibration"), {});
        modPageFrame::SetLauncher({});
        mRecal.reset();
    }

    RecalStandIn* Recal() const { return mRecal.get(); }
    Launches& Launched() { return *mLaunches; }
    QString Data(const QString& rel = QString()) const { return G().gDataDir + rel; }

private:
    std::unique_ptr<RecalStandIn> mRecal;
    std::shared_ptr<Launches> mLaunches;
};

// The page is the program's active form and the platform's active window, so
// no late window activation runs its Activate again afterwards.
inline bool WaitActive(Form* f, int ms = 5000) {
    return QTest::qWaitFor(
        [f] { return FormRuntime::Instance().ActiveForm() == f && QApplication::activeWindow() == f; }, ms);
}

template <class T>
T* Find(QWidget* w, const QString& name) {
    T* c = w->findChild<T*>(name);
    if (!c) qWarning("no control %s", qPrintable(name));
    return c;
}

// The server has answered a call made now: being one thread, it has
// finished what it was doing (an engine takes a page's cancel within its own
// event and ends its run in that call), and every event it raised before
// the answer has reached the pages.
inline void ServerAnswered() {
    (void)G().gTestMgr->System()->SysInfo();
    QCoreApplication::processEvents();
}

inline QStringList BoxPrompts() {
    QStringList out;
    for (const QString& b : Env().Boxes()) out << b.section(QLatin1Char('|'), 0, 0);
    return out;
}

// Answers the next graph save dialog with the graphs whose box index `tick`
// accepts, the picture format (0 BMP, 1 JPEG) and "Use White Background".
inline void AnswerSystemSaveOptions(std::function<bool(int)> tick, int imgType, bool white) {
    WhenShown("frmSystemSaveOptions", [tick, imgType, white](Form* f) {
        auto* d = static_cast<frmSystemSaveOptions*>(f);
        for (int i = 0; i < frmSystemSaveOptions::kBoxes; ++i) TickTo(d->chkBoxGrType(i), tick(i));
        TickTo(d->Parts().optImgType[imgType], true);
        TickTo(d->Parts().chkBoxNegativeImage, white);
        Click(d->Parts().OK);
    });
}

inline QString Ini(const QString& file, const QString& section, const QString& key) {
    Profile::ClearCache();
    return Profile::GetPrivateProfileString(section, key, QStringLiteral("<none>"), file);
}

// A setup written through the server as a page would: name, device type 1,
// the given calibrated channels (slope -500, offset 350), conditions type.
inline void ServerSetup(const QString& name, const QString& comment, QList<int> calibrated, int conditions,
                        const Variant& list = Variant()) {
    TestTypes type = kTestResist;
    Variant info;
    auto sys = G().gTestMgr->System();
    sys->GetSetupData(type, info);
    VBArray& a = info.array();
    a.set(kSFileName, Variant(name));
    a.set(kSFileComment, Variant(comment));
    a.set(kSDevType, Variant(int16_t(1)));
    VBArray cal(VarType::Variant, 1, 8, 1, 2);
    for (int ch = 1; ch <= 8; ++ch) {
        cal.set(ch, 1, Variant(calibrated.contains(ch) ? -500.0f : 0.0f));
        cal.set(ch, 2, Variant(calibrated.contains(ch) ? 350.0f : 0.0f));
    }
    a.set(kSCalibArray, Variant(cal));
    a.set(kSJTCompType, Variant(int32_t(0)));
    a.set(kSRDataFileName, Variant(name + "_Eqx.txt"));
    a.set(kSRConditions, Variant(int32_t(conditions)));
    if (!list.isEmpty()) a.set(kSRListSetup, list);
    sys->WriteSetupFile(type, info);
}

// A packed list of row strings in watts mode.
inline Variant PackedList(const QStringList& rows, bool relayLookup = false, const QString& relayFile = QString()) {
    VBArray lines = VBArray::Strings(1, int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) lines.set(i + 1, Variant(rows[i]));
    VBArray list = VBArray::Variants(1, 8);
    list.set(kRLAirFlowUnits, Variant(int16_t(0)));
    list.set(kRLTestParams, Variant(lines));
    list.set(kRLTestMode, Variant(int16_t(0)));
    list.set(kRLLookupWind, Variant(false));
    list.set(kRLLookupTemp, Variant(false));
    list.set(kRLLookupRelay, Variant(relayLookup));
    list.set(kRLRelayFName, Variant(relayFile));
    list.set(kRLPowerMode, Variant(int16_t(kPwrCtrlAutoWatt)));
    return Variant(list);
}

}  // namespace ResistPagesSupport
