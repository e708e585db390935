// The shared set-up page header and checks, and the page layout routines.
#include "MainPageTestSupport.h"

#include "interface/generated/Enums.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/shell/modPageLayout.h"
#include "ui/shell/modSetupControls.h"

#include <QtTest>

using namespace modSetupControls;

// Drives the set-up page helpers against bare widgets, without building a set-up page: the header
// combos and fields, the checks made before saving, the channel combos and the layout routines.
// DeviceTypes fills the global name list, so the two header slots call it after creating their
// DataRoot and before they load anything. Each slot builds its own widgets. Where a check may
// raise a message box, a MsgBoxLog records the prompt for comparison.
class SetupControlsTest : public QObject {
    Q_OBJECT
    static void DeviceTypes() {
        // The bounds 0 to 12 must match the 13 names below, because the loop runs over the names
        // and writes by the same index.
        VBArray types = VBArray::Strings(0, 12);
        const QStringList names = {"Undesignated", "Diode", "Zener Diode", "NPN Transistor", "PNP Transistor",
                                   "P-Darlington Transistor", "N-channel MOSFET", "P-channel MOSFET", "SCR", "TRIAC",
                                   "IGBT", "Thermal Test Die", "LED-Compensated"};
        for (int i = 0; i < names.size(); ++i) types.set(i, Variant(names[i]));
        modGlobals::G().gDeviceTypes = Variant(types);
    }
private slots:
    void headerOnlyWithItsControls() {
        DataRoot root;
        DeviceTypes();
        WriteFile(root.Data("Pump"));
        // Three files are written but the combo must end with two entries: the _PPPrm.dat file is
        // not a set-up of its own.
        WriteFile(root.Data("Pump_PPPrm.dat"));
        WriteFile(root.Data("Fan"));
        ComboBox setups(QStringLiteral("cboSetupFile"));
        TextBox comment(QStringLiteral("SetupFileComment"));
        // Value-initialised, so the slots left unassigned are null and the load has to skip them.
        HeaderControls controls{};
        controls[1] = &setups;
        controls[3] = &comment;
        // Values and controls pair up by index: value 1 selects in the combo, value 3 goes to the
        // text box, and value 4 finds no control.
        LoadSetupHeaderControls(controls, {Variant(), Variant(QStringLiteral("Pump")), Variant(4),
                                           Variant(QStringLiteral("note")), Variant(1), Variant(2)});
        QCOMPARE(setups.ListCount(), 2);
        QCOMPARE(setups.List(setups.ListIndex()), QStringLiteral("Pump"));
        QCOMPARE(comment.Text(), QStringLiteral("note"));
    }

    void deviceTypesAndOptions() {
        DataRoot root;
        DeviceTypes();
        ComboBox types(QStringLiteral("cboDeviceType"));
        FillDeviceTypeCombo(&types);
        QCOMPARE(types.ListCount(), 13);
        // Filling appends without clearing, so a second call takes 13 entries to 26; the Clear
        // below is needed to get back to one set.
        FillDeviceTypeCombo(&types);
        QCOMPARE(types.ListCount(), 26);
        types.Clear();
        FillDeviceTypeCombo(&types);
        QWidget group;  // the sense-current buttons are one group
        OptionButton linear(QStringLiteral("JTCompType_0")), tabular(QStringLiteral("JTCompType_1"));
        OptionButton s0(QStringLiteral("SenseCurrent_0"), QString(), &group),
            s1(QStringLiteral("SenseCurrent_1"), QString(), &group), s2(QStringLiteral("SenseCurrent_2"), QString(), &group);
        HeaderControls controls{nullptr, nullptr, &types, nullptr, &linear, &tabular, &s0, &s1, &s2};
        // 13 is one past the last name and -1 one before the first. Both must fall back to entry 0
        // and still let the options be set.
        for (int bad : {13, -1}) {
            LoadSetupHeaderControls(controls, {Variant(), Variant(), Variant(bad), Variant(), Variant(1), Variant(2)});
            QCOMPARE(types.Text(), QStringLiteral("Undesignated"));
            QVERIFY(tabular.Value());
            QVERIFY(s2.Value());
        }
        // Index 9 counts from zero, which makes TRIAC the tenth name. The two zeros move both
        // option groups off the choices the loop left.
        LoadSetupHeaderControls(controls, {Variant(), Variant(), Variant(9), Variant(), Variant(0), Variant(0)});
        QCOMPARE(types.Text(), QStringLiteral("TRIAC"));
        QVERIFY(linear.Value());
        QVERIFY(s0.Value());
        MsgBoxLog log;
        QVERIFY(!CheckDeviceType(QStringLiteral("Undesignated")));
        QVERIFY(CheckDeviceType(QStringLiteral("TRIAC")));
        QCOMPARE(log.Prompts(),
                 QStringList{QStringLiteral("You must specify a device type to continue. \"Undesignated\" is not allowed!")});
    }

    void checksBeforeSaving() {
        MsgBoxLog log;
        VBArray cal(VarType::Variant, 1, 8, 1, 2);
        for (int i = 1; i <= 8; ++i) {
            cal.set(i, 1, Variant(0));
            cal.set(i, 2, Variant(0.3));
        }
        QVERIFY(!CheckSlopeOffset(Variant(cal)));
        // Text that is no number must count as no slope instead of raising a conversion error.
        // Column 2 holds 0.3 throughout, which alone is not enough; only 2.1 in column 1 passes.
        cal.set(5, 1, Variant(QStringLiteral("x")));
        QVERIFY(!CheckSlopeOffset(Variant(cal)));
        cal.set(6, 1, Variant(2.1));
        QVERIFY(CheckSlopeOffset(Variant(cal)));
        QCOMPARE(log.boxes.size(), 2);
        QCOMPARE(log.boxes[0].prompt,
                 QStringLiteral("You must specify a calibration slope and offset for at least 1 channel to continue."));
        QVERIFY(CheckDataFileGiven(false, QString()));
        // Blanks count as no name once the flag is true; with it false, even an empty name is
        // accepted.
        QVERIFY(!CheckDataFileGiven(true, QStringLiteral("   ")));
        QCOMPARE(log.boxes.last().prompt, QStringLiteral("No data file is specified."));
    }

    void channelCombos() {
        ComboBox combo(QStringLiteral("cboChannel"));
        std::array<bool, 9> active{};
        active[2] = active[5] = true;
        FillActiveChannelCombo(&combo, active, 5);
        QCOMPARE(combo.ListCount(), 2);
        QCOMPARE(combo.Text(), QStringLiteral("5"));
        // Channel 7 is not active, so the selection falls back to the first active one, 2.
        FillActiveChannelCombo(&combo, active, 7);
        QCOMPARE(combo.Text(), QStringLiteral("2"));
        FillActiveChannelCombo(&combo, std::array<bool, 9>{});
        QCOMPARE(combo.ListIndex(), -1);
        FillChannelNumbers(&combo);
        QCOMPARE(combo.ListCount(), 8);
        QCOMPARE(combo.Text(), QStringLiteral("1"));
    }

    void pageLayout() {
        QWidget page;
        auto* status = new StatusBar(&page, 2);
        auto* bar = new QWidget(&page);
        bar->setObjectName(QStringLiteral("ShapeBannerBar"));
        // 6000 twips is 400 pixels at the usual 15 twips per pixel, so the 1024 checked below can
        // only come from the fit.
        Twips::SetWidth(status, 6000);
        modPageLayout::FitPageToScreen(&page);
        QCOMPARE(page.width(), 1024);
        QCOMPARE(page.height(), 768);
        // The status bar docked at the bottom, the banner as wide as it.
        QCOMPARE(status->geometry(), QRect(0, 768 - status->height(), 1024, status->height()));
        QVERIFY(status->height() > 0);
        QCOMPARE(Twips::Width(bar), Twips::Width(status));
        QWidget bare;
        modPageLayout::FitPageToScreen(&bare);
        QCOMPARE(bare.height(), 768);

        QWidget a(&page), b(&page), c(&page);
        Twips::SetWidth(&a, 1200);
        Twips::SetWidth(&b, 495);
        Twips::SetLeft(&c, 30);
        // The first entry stays where it is and the others are placed from the right edge inwards.
        // With a bar of 15360 twips, b starts at 14855 and a at 13655.
        modPageLayout::RightAlignButtons(bar, {&c, &b, &a});
        // Twips land on whole pixels.
        const int barWidth = Twips::Width(bar);
        QCOMPARE(b.x(), Twips::ToPixels(barWidth - 10 - 495));
        QCOMPARE(a.x(), Twips::ToPixels(barWidth - 10 - 495 - 1200));
        QCOMPARE(Twips::Left(&c), 30);

        modPageLayout::SetStatusText(QStringLiteral("Reading..."), &page);
        QCOMPARE(status->Panels(1)->Text(), QStringLiteral("Reading..."));
        modPageLayout::SetStatusText(QStringLiteral("nowhere"), nullptr);  // no active page: nothing happens

        QList<QWidget*> members{&a, &b, &c};
        // Qt reports children of a hidden parent as not visible, so without this the check on b
        // could not pass.
        page.show();
        modPageLayout::ShowOnlyArrayMember(1, members);
        QVERIFY(!a.isVisible() && b.isVisible() && !c.isVisible());
        QVERIFY(!a.isEnabled() && b.isEnabled());
        // An index outside the list hides every member.
        modPageLayout::ShowOnlyArrayMember(5, members);
        QVERIFY(!a.isVisible() && !b.isVisible() && !c.isVisible());
    }
};

static RegisterTest<SetupControlsTest> registerSetupControls;
#include "test_SetupControls.moc"
