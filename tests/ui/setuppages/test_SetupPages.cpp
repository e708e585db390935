// What every set-up page (thermal resistance, heating characterization,
// power pulse, surge, power cycling) does with a setup name it cannot use,
// driven from the main page against the real emberline on the simulated
// analyzer: a typed name with characters a file name cannot hold is repaired
// in the box and said so, and a refusal of the server at Continue is shown
// and stops Continue, the program running on.
#include "../resistpages/ResistPagesSupport.h"
#include "QtTestRunner.h"

#include "sim/Environment.h"
#include "ui/forms/StatusBar.h"
#include "ui/pages/heating/frmHeatingCharTestSetup.h"
#include "ui/pages/modProgramPages.h"
#include "ui/pages/pulse/frmPulseTestSetup.h"
#include "ui/pages/pulse/frmSurgeBatchTestSetup.h"
#include "ui/pages/pwrcycle/frmPwrCycPulseSetup.h"
#include "ui/pages/pwrcycle/modPwrCycPages.h"

#include <QFile>
#include <QFileInfo>

using namespace ResistPagesSupport;

namespace {

struct SetupPage {
    const char* mainButton;
    std::function<Form*()> page;
    std::function<ComboBox*()> setupBox;
    std::function<SonicClickButton*()> continueButton;
    std::function<QWidget*()> elsewhere;  // a box the focus can move to
    // Continue of a blank new setup writes it before its own checks stop it
    // (the power cycling page checks the device and its heating data first
    // and writes on the way to its conditions page).
    bool continueWrites = true;
    std::function<ComboBox*()> dataBox = nullptr;  // the data file's name, where the page takes one
    // The option under which the page takes that name (none: always).
    std::function<OptionButton*()> dataOption = nullptr;
};

QList<SetupPage> SetupPages() {
    return {
        {"SonicClickThermalResistanceBtn", [] { return &frmResistTestSetup::Instance(); },
         [] { return frmResistTestSetup::Instance().SetupBox(); },
         [] { return frmResistTestSetup::Instance().SonicClickContinueBtn; },
         [] { return frmResistTestSetup::Instance().SetupFileComment; }, true,
         [] { return frmResistTestSetup::Instance().DataBox(); }},
        {"SonicClickHeatingCharacterizationBtn", [] { return &frmHeatingCharTestSetup::Instance(); },
         [] { return frmHeatingCharTestSetup::Instance().SetupBox(); },
         [] { return frmHeatingCharTestSetup::Instance().SonicClickContinueBtn; },
         [] { return frmHeatingCharTestSetup::Instance().SetupFileComment; }, true,
         [] { return frmHeatingCharTestSetup::Instance().DataBox(); },
         [] { return frmHeatingCharTestSetup::Instance().DataFileTypeBtn(1); }},
        {"SonicClickPowerPulseBtn", [] { return &frmPulseTestSetup::Instance(); },
         [] { return frmPulseTestSetup::Instance().SetupBox(); },
         [] { return frmPulseTestSetup::Instance().SonicClickContinueBtn; },
         [] { return frmPulseTestSetup::Instance().SetupFileComment; }, true,
         [] { return frmPulseTestSetup::Instance().DataBox(); },
         [] { return frmPulseTestSetup::Instance().DataFileTypeBtn(1); }},
        {"SonicClickSurgeTestBtn", [] { return &frmSurgeBatchTestSetup::Instance(); },
         [] { return frmSurgeBatchTestSetup::Instance().SetupBox(); },
         [] { return frmSurgeBatchTestSetup::Instance().SonicClickContinueBtn; },
         [] { return frmSurgeBatchTestSetup::Instance().SetupFileComment; }},
        {"SonicClickPowerCyclerBtn", [] { return &frmPwrCycPulseSetup::Instance(); },
         [] { return frmPwrCycPulseSetup::Instance().SetupBox(); },
         [] { return frmPwrCycPulseSetup::Instance().SonicClickContinueBtn; },
         [] { return frmPwrCycPulseSetup::Instance().SetupFileComment; }, false,
         [] { return frmPwrCycPulseSetup::Instance().DataBox(); },
         [] { return frmPwrCycPulseSetup::Instance().DataFileTypeBtn(1); }},
    };
}

QString StatusOf(QWidget* page) {
    auto* s = page->findChild<StatusBar*>(QStringLiteral("StatusBar"));
    return s && s->Panels(1) ? s->Panels(1)->Text() : QString();
}

// A click as the operator gives it: through the window system's mouse events.
void ClickThrough(SonicClickButton* b) {
    QVERIFY(b);
    QVERIFY2(b->isEnabled(), qPrintable(b->objectName() + " is greyed"));
    QTest::mouseClick(b, Qt::LeftButton);
    QCoreApplication::processEvents();
}

}  // namespace

class SetupPagesTest : public QObject {
    Q_OBJECT

    // The main page's mode button opens the set-up page.
    void Open(const SetupPage& p) {
        modPageStack::GoHome();
        QVERIFY(WaitActive(modPageStack::MainPage()));
        auto* b = Find<SonicClickButton>(modPageStack::MainPage(), QString::fromLatin1(p.mainButton));
        ClickThrough(b);
        QVERIFY2(WaitActive(p.page()), p.mainButton);
    }
    bool ServerAnswers() {
        try {
            return G().gTestMgr && G().gTestMgr->System() != nullptr;
        } catch (...) {
            return false;
        }
    }

private slots:
    void init() {
        Env().SetUp();
        modProgramPages::RegisterPages();
        Env().InstallSysparam();
        // Two cycler units, so that the power cycling page opens.
        QByteArray sys = Env().DefaultSysparam();
        sys.replace("PwrCycTarnUnitCount=0", "PwrCycTarnUnitCount=2");
        sys.replace("PowerAccessoryType=0", "PowerAccessoryType=2");
        sys.replace("PwrCyclerV=0", "PwrCyclerV=12");
        Env().WriteFile(Env().AppDir() + "sysparam.dat", sys);
        Env().WriteFile(Env().AppDir() + "Simulator.ini", "[Cycler]\r\nUnits=2\r\n");
        QVERIFY2(StartAtMainPage(), qPrintable(Env().Boxes().join(" // ")));
    }
    void cleanup() {
        for (const SetupPage& p : SetupPages()) {
            Form* f = p.page();
            if (f->IsLoaded()) f->Unload();
        }
        Env().TearDown();
        if (frmResistTestSetup::Exists()) delete &frmResistTestSetup::Instance();
        if (frmHeatingCharTestSetup::Exists()) delete &frmHeatingCharTestSetup::Instance();
        if (frmPulseTestSetup::Exists()) delete &frmPulseTestSetup::Instance();
        if (frmSurgeBatchTestSetup::Exists()) delete &frmSurgeBatchTestSetup::Instance();
        if (frmPwrCycPulseSetup::Exists()) delete &frmPwrCycPulseSetup::Instance();
        modPwrCycPages::ResetState();
    }

    // "../../evil" typed as a setup name: the page opens "evil" (the
    // characters a file name cannot hold removed), the box shows it, the
    // status bar says so, and Continue writes that setup inside the data
    // folder; nothing is written outside it.
    void typedNameIsRepairedInTheBoxAndStaysInside() {
        for (const SetupPage& p : SetupPages()) {
            Open(p);
            Env().Boxes().clear();
            TypeInto(p.setupBox(), "../../evil", p.elsewhere());
            QCOMPARE(p.setupBox()->Text(), QString("evil"));
            QCOMPARE(modSetupPage::FieldText(G().gSetupData, kSFileName), QString("evil"));
            QVERIFY2(StatusOf(p.page()).contains("\"../../evil\" was changed to \"evil\""),
                     qPrintable(p.mainButton + QString(": ") + StatusOf(p.page())));
            ClickThrough(p.continueButton());
            QVERIFY2(ServerAnswers(), p.mainButton);
            if (p.continueWrites) QVERIFY2(QFileInfo::exists(G().gDataDir + "evil"), p.mainButton);
            // The new setup is blank otherwise: Continue stops at a check of
            // the page, which stays.
            QCOMPARE(modPageStack::ActivePage(), p.page());
            // Home writes the setup as it leaves.
            ClickThrough(Find<SonicClickButton>(p.page(), "SonicClickHomeBtn"));
            QVERIFY2(WaitActive(modPageStack::MainPage()), p.mainButton);
            QVERIFY2(QFileInfo::exists(G().gDataDir + "evil"), p.mainButton);
            QVERIFY2(!BoxPrompts().join("\n").contains("lies outside"), qPrintable(BoxPrompts().join("\n")));
            QFile::remove(G().gDataDir + "evil");
        }
        QVERIFY(!QFileInfo::exists(G().gDataDir + "../evil"));
        QVERIFY(!QFileInfo::exists(G().gDataDir + "../../evil"));
    }

    // A data file name with characters a file name cannot hold: Continue
    // takes it repaired (blanks become "-", the rest removed), the box shows
    // what is used and the status bar says what was changed.
    void typedDataFileNameIsRepairedAndSaidSo() {
        for (const SetupPage& p : SetupPages()) {
            if (!p.dataBox) continue;
            Open(p);
            TypeInto(p.setupBox(), "Dev", p.elsewhere());
            if (p.dataOption) {
                QTest::mouseClick(p.dataOption(), Qt::LeftButton, {}, QPoint(6, p.dataOption()->height() / 2));
                QVERIFY2(p.dataOption()->Value(), p.mainButton);
            }
            TypeInto(p.dataBox(), "run 1?*", p.elsewhere());
            ClickThrough(p.continueButton());
            QVERIFY2(ServerAnswers(), p.mainButton);
            QVERIFY2(p.dataBox()->Text() == "run-1", qPrintable(p.mainButton + QString(": ") + p.dataBox()->Text() +
                                                                " / " + StatusOf(p.page()) + " / " + BoxPrompts().join("|")));
            QVERIFY2(StatusOf(p.page()).contains("\"run 1?*\" was changed to \"run-1\""),
                     qPrintable(p.mainButton + QString(": ") + StatusOf(p.page())));
            Env().Boxes().clear();
            modPageStack::GoHome();
        }
    }

    // The name box emptied (the operator about to name another setup): the
    // edits of the setup left are stored under its name first, as when
    // another setup is chosen, and come back with it.
    void emptiedNameKeepsTheEditsOfTheSetupLeft() {
        for (const SetupPage& p : SetupPages()) {
            Open(p);
            TypeInto(p.setupBox(), "Kept", p.elsewhere());
            ClickThrough(Find<SonicClickButton>(p.page(), "SonicClickHomeBtn"));
            QVERIFY2(WaitActive(modPageStack::MainPage()), p.mainButton);
            Open(p);
            QCOMPARE(p.setupBox()->Text(), QString("Kept"));
            TypeInto(p.elsewhere(), "edited, not yet saved");
            TypeInto(p.setupBox(), QString(), p.elsewhere());
            QVERIFY2(p.setupBox()->Text().isEmpty(), p.mainButton);
            QFile f(G().gDataDir + "Kept");
            QVERIFY2(f.open(QIODevice::ReadOnly), p.mainButton);
            QVERIFY2(f.readAll().contains("edited, not yet saved"), p.mainButton);
            f.close();
            TypeInto(p.setupBox(), "Kept", p.elsewhere());
            QCOMPARE(qobject_cast<QLineEdit*>(p.elsewhere())->text(), QString("edited, not yet saved"));
            modPageStack::GoHome();
            QVERIFY2(WaitActive(modPageStack::MainPage()), p.mainButton);
            QFile::remove(G().gDataDir + "Kept");
        }
    }

    // A new setup on a fresh bench: its file holds the measurement delay a
    // setup file starts from (30 us, what it reads a smaller one as), and the
    // server measures with it before the file was ever read back. The surge
    // test reads no junction after a delay and keeps its own.
    void newSetupStartsAtTheDelayItsFileReadsBack() {
        for (const SetupPage& p : SetupPages()) {
            if (QByteArray(p.mainButton) == "SonicClickSurgeTestBtn") continue;
            Open(p);
            TypeInto(p.setupBox(), "Fresh", p.elsewhere());
            ClickThrough(Find<SonicClickButton>(p.page(), "SonicClickHomeBtn"));
            QVERIFY2(WaitActive(modPageStack::MainPage()), p.mainButton);
            QFile f(G().gDataDir + "Fresh");
            QVERIFY2(f.open(QIODevice::ReadOnly), p.mainButton);
            const QByteArray text = f.readAll();
            QVERIFY2(text.contains("HoldOffDuration=30\r\n"), qPrintable(p.mainButton + QString(": ") + text));
            Variant op = G().gTestMgr->System()->OpParams();
            QCOMPARE(VB::CInt(op.array().get(kOpPMeasDelay)), 30);
            f.close();
            QFile::remove(G().gDataDir + "Fresh");
        }
    }

    // A setup the server will not write (here a name outside the data
    // folder, as a setup file from elsewhere could carry): Continue shows the
    // server's text and stays on the page, and the program runs on.
    void serverRefusalAtContinueIsShownAndStopsContinue() {
        for (const SetupPage& p : SetupPages()) {
            Open(p);
            TypeInto(p.setupBox(), "Dev", p.elsewhere());
            QCOMPARE(modSetupPage::FieldText(G().gSetupData, kSFileName), QString("Dev"));
            modSetupPage::SetField(G().gSetupData, kSFileName, Variant(QStringLiteral("../../evil")));
            Env().Boxes().clear();
            if (p.continueWrites) {
                ClickThrough(p.continueButton());
                QVERIFY2(ServerAnswers(), p.mainButton);
                const QString boxes = BoxPrompts().join("\n");
                QVERIFY2(boxes.contains("Error in WriteSetupFile: the name \"../../evil\" lies outside the data folder"),
                         qPrintable(p.mainButton + QString(": ") + boxes));
                QCOMPARE(modPageStack::ActivePage(), p.page());
                QVERIFY(!QFileInfo::exists(G().gDataDir + "../../evil"));
            }
            // Home does not leave a setup the server refused either.
            Env().Boxes().clear();
            auto* home = Find<SonicClickButton>(p.page(), "SonicClickHomeBtn");
            ClickThrough(home);
            QVERIFY2(BoxPrompts().join("\n").contains("lies outside the data folder"), p.mainButton);
            QCOMPARE(modPageStack::ActivePage(), p.page());
            // Mended, the page goes.
            modSetupPage::SetField(G().gSetupData, kSFileName, Variant(QStringLiteral("Dev")));
            ClickThrough(home);
            QVERIFY(WaitActive(modPageStack::MainPage()));
        }
    }
};

KESTREL_QTEST_MAIN(SetupPagesTest)
#include "test_SetupPages.moc"
