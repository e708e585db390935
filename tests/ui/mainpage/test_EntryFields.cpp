// Numeric entry fields and up-downs: typing is filtered, values are clamped on
// leaving, arrows and decade steps move the up-down as the operator expects.
#include "MainPageTestSupport.h"
#include "OperatorInput.h"

#include "platform/clock/Clock.h"
#include "platform/sound/Sound.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/MaskEdBox.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/UpDown.h"
#include "ui/shell/modEntryFields.h"

#include <QtTest>

using namespace modEntryFields;

// Tests the helpers behind numeric entry on real text boxes, masked boxes and up-downs. The tests
// connect a helper to a box's Change signal or focus handlers, as a page would, then type, click
// or set values and compare text, value and step. Refused input is judged by the tones that Sound
// has recorded. QtTest calls init before every test function and data row, so each starts with an
// empty record, and a test that checks twice clears it in between.
class EntryFieldsTest : public QObject {
    Q_OBJECT
private slots:
    // A refused entry sounds the fail tone, whose sweep holds the caller for
    // its length, as the speaker did: on the virtual clock that length passes
    // at once.
    void initTestCase() { Clock::UseVirtual(true); }
    // Later test classes run in the same process, so the real clock has to be put back.
    void cleanupTestCase() { Clock::UseVirtual(false); }
    void init() { Sound::ClearRecorded(); }

    // The second argument of DecadeStep matters at exact powers of ten: 10 gives 10 with false and
    // 1 with true, while 11 gives 10 with both. Zero and negative values fall back to a step of 1.
    void decadeStep_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("down");
        QTest::addColumn<int>("up");
        QTest::newRow("0") << 0 << 1 << 1;
        QTest::newRow("9") << 9 << 1 << 1;
        QTest::newRow("10") << 10 << 10 << 1;
        QTest::newRow("11") << 11 << 10 << 10;
        QTest::newRow("100") << 100 << 100 << 10;
        QTest::newRow("999") << 999 << 100 << 100;
        QTest::newRow("1000") << 1000 << 1000 << 100;
        QTest::newRow("1000000") << 1000000 << 1000000 << 100000;
        QTest::newRow("above") << 5000000 << 1000000 << 1000000;
        QTest::newRow("negative") << -50 << 1 << 1;
    }
    void decadeStep() {
        QFETCH(int, value);
        QFETCH(int, down);
        QFETCH(int, up);
        QCOMPARE(DecadeStep(value, false), down);
        QCOMPARE(DecadeStep(value, true), up);
    }

    // The operator types into the buddy; its change routine adapts the step.
    void adaptUpDownStep_data() {
        // The columns last and increment are the state before typing, value and newIncrement the
        // state after the change routine has run.
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("increment");
        QTest::addColumn<int>("typed");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("newIncrement");
        // From 100 to 110 is one step of 10, but at 100 the step upwards is 100. The step grows
        // and is applied to the last value: 100 + 100 = 200.
        QTest::newRow("tens become hundreds") << 100 << 10 << 110 << 200 << 100;
        // One step of 100 down from 100 would land on 0. The step shrinks to 10 and is taken from
        // the last value instead: 100 - 10 = 90.
        QTest::newRow("down from 100 by 100") << 100 << 100 << 0 << 90 << 10;
        QTest::newRow("down from 10 by 10") << 10 << 10 << 0 << 9 << 1;
        QTest::newRow("1 to 0") << 1 << 1 << 0 << 0 << 1;
        // The distance from 5 to 500 is not one step of 1, so the number counts as typed by hand
        // and the step is kept.
        QTest::newRow("typed far away stays") << 5 << 1 << 500 << 500 << 1;
        QTest::newRow("up from 9") << 9 << 1 << 10 << 10 << 1;
        QTest::newRow("clamped at max") << 900 << 100 << 1000 << 1000 << 100;
    }
    void adaptUpDownStep() {
        QFETCH(int, last);
        QFETCH(int, increment);
        QFETCH(int, typed);
        QFETCH(int, value);
        QFETCH(int, newIncrement);
        TextBox box(QStringLiteral("txtValue"));
        UpDown ud(QStringLiteral("UpDown1"));
        ud.SetMin(0);
        ud.SetMax(1000);
        ud.SetBuddy(&box);
        // The caller keeps the last value and passes it by reference; the routine brings it up to
        // date on each call.
        int32_t lastValue = last;
        ud.SetValue(last);
        ud.SetIncrement(increment);
        int nested = 0;
        // The connection comes after value and step are set, so the preparation does not run the
        // routine. When the routine writes the up-down, the buddy's text changes and this handler
        // runs again inside the first call; step and lastValue must still come out right.
        QObject::connect(&box, &TextBox::Change, [&] {
            ++nested;
            AdaptUpDownStep(&ud, int32_t(std::lround(box.Text().toDouble())), lastValue);
        });
        box.SetText(QString::number(typed));
        // The up-down is written only when the step changes; otherwise the
        // typed number stands in the buddy.
        if (newIncrement != increment) QCOMPARE(ud.Value(), value);
        else QCOMPARE(ud.Value(), last);
        QCOMPARE(ud.Increment(), newIncrement);
        QCOMPARE(int(lastValue), value);
        QCOMPARE(box.Text(), QString::number(value));
    }

    void arrowKeys() {
        UpDown ud(QStringLiteral("UpDown1"));
        ud.SetMin(0);
        ud.SetMax(100);
        ud.SetIncrement(10);
        ud.SetValue(95);
        // The key codes are 38 for up, 40 for down and 37 for left. A step past a limit stops at
        // it: 95 + 10 gives 100 and 5 - 10 gives 0.
        UpDownArrowKey(&ud, 38);
        QCOMPARE(ud.Value(), 100);
        UpDownArrowKey(&ud, 38);
        QCOMPARE(ud.Value(), 100);
        ud.SetValue(5);
        UpDownArrowKey(&ud, 40);
        QCOMPARE(ud.Value(), 0);
        UpDownArrowKey(&ud, 40);
        QCOMPARE(ud.Value(), 0);
        UpDownArrowKey(&ud, 37);
        QCOMPARE(ud.Value(), 0);
    }

    // Keys typed into a field whose change routine runs the filter.
    void typedNumbersAreFiltered_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("sounds");
        QTest::newRow("number") << "12.5" << "12.5" << 0;
        QTest::newRow("lone minus") << "-" << "-" << 0;
        QTest::newRow("lone point") << "." << "." << 0;
        QTest::newRow("minus then letter") << "-a" << "-" << 1;
        QTest::newRow("letters in digits") << "1x2y" << "12" << 2;
        // The text "1e" is not a number, so the e is taken out with one sound. The 3 then follows
        // the 1, which leaves 13.
        QTest::newRow("exponent letter alone is no number") << "1e3" << "13" << 1;
    }
    void typedNumbersAreFiltered() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, sounds);
        TextBox box(QStringLiteral("txtNumber"));
        QObject::connect(&box, &TextBox::Change, [&] { FilterNumericText(&box); });
        box.show();
        QTest::keyClicks(&box, typed);
        QCOMPARE(box.Text(), shown);
        // Taking out a character must leave the caret at the end, or the next key would land in
        // the wrong place.
        QCOMPARE(box.SelStart(), int(shown.size()));
        // The error sound is one long sweep ending in a 40 Hz tone.
        int lowTones = 0;
        // Each refusal adds one 40 Hz tone, so counting these counts refused characters and not
        // the many tones of a sweep.
        for (const Sound::Tone& t : Sound::Recorded()) lowTones += t.freqHz == 40;
        QCOMPARE(lowTones, sounds);
    }

    void allowedCharacters() {
        TextBox box(QStringLiteral("txtDelay"));
        QObject::connect(&box, &TextBox::Change, [&] { FilterAllowedChars(&box, QStringLiteral("0123456789")); });
        box.show();
        QTest::keyClicks(&box, "4.5");
        QCOMPARE(box.Text(), QStringLiteral("45"));
        QCOMPARE(Sound::Recorded().size(), 1);
        // This filter refuses with a single tone of 450 Hz, not with the sweep of the numeric
        // filter.
        QCOMPARE(Sound::Recorded().first().freqHz, 450);
        // The caret at the start with an invalid text: unchanged, but a beep.
        Sound::ClearRecorded();
        MaskEdBox mask(QStringLiteral("mskValue"));
        mask.SetText(QStringLiteral("12a"));
        mask.SetSelStart(0);
        FilterAllowedChars(&mask, QStringLiteral("0123456789"));
        QCOMPARE(mask.Text(), QStringLiteral("12a"));
        QCOMPARE(Sound::Recorded().size(), 1);
        // An empty text is left alone.
        Sound::ClearRecorded();
        TextBox empty(QStringLiteral("txtEmpty"));
        FilterAllowedChars(&empty, QStringLiteral("0"));
        QVERIFY(Sound::Recorded().isEmpty());
    }

    void clampOnLeaving_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("minimum");
        QTest::addColumn<float>("maximum");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("sound");
        QTest::newRow("inside") << "5" << 1.0f << 10.0f << false << "5" << false;
        QTest::newRow("empty becomes 0 then min") << "" << 1.0f << 10.0f << false << "1" << true;
        QTest::newRow("empty quiet") << "" << 1.0f << 10.0f << true << "1" << false;
        // The empty text counts as 0, which lies inside this range, so it is filled in without a
        // sound.
        QTest::newRow("empty within range") << "" << 0.0f << 10.0f << false << "0" << false;
        QTest::newRow("above") << "1500" << 0.5f << 1000.0f << false << "1000" << true;
        QTest::newRow("below fraction") << "0.1" << 0.5f << 1000.0f << false << "0.5" << true;
        // The number at the start, 7, is what gets compared. As it is in range, the text keeps its
        // unit.
        QTest::newRow("leading number") << "7 mA" << 1.0f << 10.0f << false << "7 mA" << false;
        QTest::newRow("no number") << "abc" << 1.0f << 10.0f << false << "1" << true;
        // This is beyond the range of a double, and still has to end at the maximum rather than
        // count as no number.
        QTest::newRow("huge") << "1e400" << 1.0f << 10.0f << false << "10" << true;
    }
    void clampOnLeaving() {
        QFETCH(QString, text);
        QFETCH(float, minimum);
        QFETCH(float, maximum);
        QFETCH(bool, quiet);
        QFETCH(QString, result);
        QFETCH(bool, sound);
        TextBox box(QStringLiteral("txtPower"));
        box.SetText(text);
        ClampTextValue(&box, minimum, maximum, quiet);
        QCOMPARE(box.Text(), result);
        QCOMPARE(!Sound::Recorded().isEmpty(), sound);
    }

    // Leaving a field runs the clamp from its validation.
    void clampRunsWhenTheFieldIsLeft() {
        QWidget page;
        auto* box = new TextBox(QStringLiteral("txtCurrent"), &page);
        auto* other = new TextBox(QStringLiteral("txtOther"), &page);
        other->move(0, 40);
        // The clamp corrects the text and leaves the validation's bool alone, so the focus may
        // move on.
        FormFocus::SetValidate(box, [box](bool&) { ClampTextValue(box, 0.0f, 20.0f, true); });
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        OperatorInput::TypeInto(box, "35", other);
        QCOMPARE(box->Text(), QStringLiteral("20"));
    }

    void storedValuesLoadIntoUpDown() {
        UpDown ud(QStringLiteral("UpDown1"));
        ud.SetMin(1);
        ud.SetMax(1000);
        ud.SetValue(50);
        ud.SetIncrement(7);
        SetUpDownValue(&ud, Variant(), true);
        QCOMPARE(ud.Value(), 50);
        // A stored value above the maximum ends at the minimum, not at the maximum, and the step
        // of 7 is kept.
        SetUpDownValue(&ud, Variant(5000), true);
        QCOMPARE(ud.Value(), 1);
        QCOMPARE(ud.Increment(), 7);
        // With true as last argument the step follows the value: 250 lies in the hundreds, so it
        // becomes 100. With false, as for 12 below, the step stays.
        SetUpDownValue(&ud, Variant(250.5), true);
        QCOMPARE(ud.Value(), 250);
        QCOMPARE(ud.Increment(), 100);
        SetUpDownValue(&ud, Variant(QStringLiteral("12")), false);
        QCOMPARE(ud.Value(), 12);
        QCOMPARE(ud.Increment(), 100);
        // A text that is no number is ignored, as an empty Variant is, and the former 12 stays.
        SetUpDownValue(&ud, Variant(QStringLiteral("abc")), false);
        QCOMPARE(ud.Value(), 12);
    }

    // A box that selects its whole text as it takes the focus, so the number
    // typed replaces the value, also when the operator clicks into it (the
    // click's press would put the caret where the mouse is): the offset boxes
    // of the recalibration pages select on their focus event, the set-up and
    // run pages' boxes in their GotFocus.
    void selectAllOnFocusLetsTypingReplaceTheValue_data() {
        QTest::addColumn<bool>("inGotFocus");
        QTest::newRow("offset box") << false;
        QTest::newRow("GotFocus of a text box") << true;
    }
    void selectAllOnFocusLetsTypingReplaceTheValue() {
        QFETCH(bool, inGotFocus);
        QWidget page;
        QLineEdit* box = nullptr;
        if (inGotFocus) {
            auto* t = new TextBox(QStringLiteral("TextMeasureDelay"), &page);
            FormFocus::SetGotFocus(t, [t] { t->SelectAllText(); });
            t->SetText(QStringLiteral("12.5"));
            box = t;
        } else {
            auto* m = new MaskEdBox(QStringLiteral("MaskEdBoxOffsetTemp"), &page);
            SelectAllOnFocus(m);
            m->SetText(QStringLiteral("12.5"));
            box = m;
        }
        auto* other = new TextBox(QStringLiteral("txtOther"), &page);
        other->move(0, 40);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.activateWindow();
        // The second round shows that the text is selected each time the focus comes back, not
        // just the first time. Clicking the other box first makes sure that the focus really
        // enters anew.
        for (int round = 0; round < 2; ++round) {
            OperatorInput::Click(other);
            QTRY_VERIFY_WITH_TIMEOUT(other->hasFocus(), 5000);
            OperatorInput::Click(box);
            QTRY_COMPARE_WITH_TIMEOUT(box->selectedText(), QStringLiteral("12.5"), 5000);
        }
        // The key goes to the page's focused box, where it replaces the selected 12.5 instead of
        // joining it.
        OperatorInput::PressChar(&page, '3');
        QCOMPARE(box->text(), QStringLiteral("3"));
    }
};

static RegisterTest<EntryFieldsTest> registerEntryFields;
#include "test_EntryFields.moc"
