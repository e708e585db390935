// Behaviour of the form runtime and controls the pages stand on.
#include "platform/desktop/Desktop.h"
#include "ui/forms/Form.h"
#include "ui/forms/FormFonts.h"
#include "ui/forms/FormHandlers.h"
#include "ui/forms/FormMsgBox.h"
#include "ui/forms/FormRuntime.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/CommonDialog.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/SSDBGrid.h"
#include "ui/forms/ControlArray.h"
#include "ui/forms/MaskEdBox.h"
#include "ui/forms/OptionButton.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/StatusBar.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/UpDown.h"
#include "ui/forms/WaitCursor.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include "common/VBError.h"

#include "DialogAnswer.h"
#include "QtTestRunner.h"

namespace {

// A page that counts its life-cycle events.
class CountingForm : public Form {
public:
    // The object name is the prefix of the log entries below, so forms that share one log need
    // different names.
    explicit CountingForm(const QString& name) { setObjectName(name); }
    int loads = 0, activates = 0, deactivates = 0, unloads = 0;
    // Handed to the runtime as Cancel by Form_QueryUnload: 0 lets the unload go on, 1 keeps the
    // form loaded.
    int cancelQuery = 0;
    // Stays -1 until the form is first asked whether it may unload.
    int lastUnloadMode = -1;
    // Runs last in Form_Activate, after the count and the log entry, so whatever it shows or
    // unloads is logged after this form's own activation.
    std::function<void()> onActivate;
    // Not owned, and null means no log. The tests declare the list before the forms that write to
    // it, so it outlives them.
    QStringList* log = nullptr;

protected:
    void Form_Load() override { ++loads; }
    void Form_Activate() override {
        ++activates;
        if (log) log->append(objectName() + ".Activate");
        if (onActivate) onActivate();
    }
    void Form_Deactivate() override {
        ++deactivates;
        if (log) log->append(objectName() + ".Deactivate");
    }
    // The mode is recorded before the answer is given, so a refused unload leaves its mode to be
    // checked too.
    void Form_QueryUnload(int& Cancel, int UnloadMode) override {
        lastUnloadMode = UnloadMode;
        Cancel = cancelQuery;
    }
    void Form_Unload(int&) override { ++unloads; }
};

// Runs `action` on the first message box that appears; the returned answer
// tells whether it came (its waits have deadlines).
std::shared_ptr<kestrel::test::DialogAnswer> AnswerMessageBox(std::function<void(QMessageBox*)> action) {
    // To be armed before the call that opens the box: that call blocks until the box is answered,
    // so nothing after it could do the answering.
    return kestrel::test::AnswerDialog<QMessageBox>(std::move(action));
}

// Shows a form modally; its own code (`onActivate`) is to unload it. A form
// still up after the deadline is unloaded so the test ends, and fails.
bool ShowModalWithDeadline(Form& form) {
    // Set up before Show, because a modal Show returns only once the form has gone. The lambda
    // refers to the caller's form, which outlives this local deadline.
    kestrel::test::ModalDeadline deadline([&form] { form.Unload(); });
    form.Show(vbModal);
    // False means that the deadline, not the form's own code, ended the dialog. Callers have to
    // check it, since Show returns in both cases.
    return !deadline.Expired();
}

}  // namespace

// Qt Test runs the private slots as tests in the order they are declared, with init and cleanup
// around each test and around each data row. A slot whose name ends in _data supplies the rows for
// the slot named without that ending.
class FormsTest : public QObject {
    Q_OBJECT
private slots:
    // Installed anew for each test, because cleanup takes the message box handler away and one
    // test puts its own in its place.
    void init() { FormMsgBox::Install(); }
    void cleanup() {
        // A handler set by a test may refer to that test's locals, as the one in
        // errorsRaisedInHandlersAreShownAndGoNoFurther does with its list of boxes, so it must not
        // outlast the test.
        Desktop::SetMsgBoxHandler({});
        // Hides forms still alive after the test without unloading or deleting them, so that none
        // stands in front when the next test waits for its own page to become active.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<Form*>(w)) f->hide();
    }

    void showLoadsOnceAndActivates();
    void activateRunsAgainWhenOwnModalDialogCloses();
    void activateDoesNotRunAfterMessageBox();
    void lateActivationBehindAModalDialogRaisesNothing();
    void lateAnswersForFormsLeftSinceRaiseNothing();
    void lateAnswerWithNoOtherToComeIsFollowed();
    void modalDialogOpensCentredOnItsPageOrTheScreen();
    void activateDoesNotRunWhenComingBackFromAnotherProgram();
    void hiddenFormIsNotActivated();
    void switchingPagesDeactivatesTheOldOne();
    void queryUnloadCancelKeepsFormLoaded();
    void messageBoxAnswersFollowButtonCode_data();
    void messageBoxAnswersFollowButtonCode();
    void keyPreviewSeesKeysFirstAndCanSwallowOrReplace();
    void keyPreviewOffLeavesKeysToTheControl();
    void controlArrayHandlersGetTheIndex();
    void optionGroupsFollowTheirContainers();
    void valuesSetFromCodeRaiseEventsOnlyOnChange();
    void comboBoxClickAndChange();
    void validateCancelKeepsTheFocus();
    void toggleEnabledSetsFlagTintAndCaptionColour();
    void upDownStepsWithinRangeAndWritesBuddy();
    void maskEdBoxClipTextDropsLiterals();
    void statusBarPanelsAndIdleText();
    void waitCursorNests();
    void gridRowsFromSeparatedText();
    void gridDeleteSelectedAsksFirst();
    void gridKeyDownCanSwallow();
    void gridDisplayFormatKeepsStoredText();
    void gridStyleSetsChosenWhenRowLoads();
    void gridColumnColours();
    void gridNewRowEntrySwitch();
    void gridNumericColumnRefusesTextAndKeepsCell();
    void gridBeforeColUpdateCanRefuse();
    void gridDropDownPickCommitsAtOnce();
    void gridStyleSetFontsReachCells();
    void commonDialogOpensAndCancels();
    void richTextBoxLoadsAndSavesPlainText();
    void richTextBoxRendersTheEnginesRtfDocuments();
    void richTextBoxRtfText_data();
    void richTextBoxRtfText();
    void pageFontsMapToLiberationFaces();
    void errorsRaisedInHandlersAreShownAndGoNoFurther();
};

namespace {

// A page with a text box and a key log.
class KeyForm : public Form {
public:
    KeyForm() {
        setObjectName("frmKeys");
        auto* layout = new QVBoxLayout(this);
        box = new TextBox("txtBox", this);
        other = new TextBox("txtOther", this);
        layout->addWidget(box);
        layout->addWidget(other);
    }
    TextBox* box;
    TextBox* other;
    QStringList keys;
    // The next three fields hold -1 for "no such rule": no key the tests send has that code, so a
    // fresh form logs keys and lets them through unchanged.
    int swallowCode = -1;
    int swallowAscii = -1;
    int replaceAscii = -1;
    int replaceWith = 0;

protected:
    // Logged before the swallowing, so the log shows a swallowed key as well. Setting KeyCode to 0
    // is how the page keeps the key from the control.
    void Form_KeyDown(int& KeyCode, int Shift) override {
        keys << QString("down %1 %2").arg(KeyCode).arg(Shift);
        if (KeyCode == swallowCode) KeyCode = 0;
    }
    // The same scheme for characters: 0 drops the character, another value takes its place.
    // Swallowing is tested first, so it wins if both rules name the same character.
    void Form_KeyPress(int& KeyAscii) override {
        keys << QString("press %1").arg(KeyAscii);
        if (KeyAscii == swallowAscii) KeyAscii = 0;
        else if (KeyAscii == replaceAscii) KeyAscii = replaceWith;
    }
    void Form_KeyUp(int& KeyCode, int Shift) override { keys << QString("up %1 %2").arg(KeyCode).arg(Shift); }
};

}  // namespace

// With the preview on, the page's handlers get a key before the control that has the focus, and
// what they leave in the by-reference code is what the control gets.
void FormsTest::keyPreviewSeesKeysFirstAndCanSwallowOrReplace() {
    KeyForm page;
    page.SetKeyPreview(true);
    page.Show();
    QVERIFY(QTest::qWaitForWindowActive(&page));
    page.box->setFocus();
    QTest::keyClick(page.box, 'A');
    // One letter makes three events in this order. The codes are the virtual key code and the
    // character code, both 65 for a capital A, and the shift state is 0 because no modifier was
    // passed.
    QCOMPARE(page.keys, (QStringList{"down 65 0", "press 65", "up 65 0"}));
    QCOMPARE(page.box->Text(), QString("A"));

    page.keys.clear();
    QTest::keyClick(page.box, Qt::Key_Up);
    // An arrow key makes no character, so there is no press entry between down and up. 38 is the
    // virtual key code, not Qt's own value for the key.
    QCOMPARE(page.keys, (QStringList{"down 38 0", "up 38 0"}));
    page.keys.clear();
    QTest::keyClick(page.box, Qt::Key_Down, Qt::ShiftModifier | Qt::ControlModifier);
    // The shift state is a sum, 1 for Shift and 2 for Ctrl, hence 3. QTest sends the modifier keys
    // as events of their own too, so the log is searched for this entry instead of being compared
    // whole.
    QVERIFY(page.keys.contains("down 40 3"));

    page.swallowAscii = '5';
    page.replaceAscii = 'x';
    page.replaceWith = 'y';
    QTest::keyClicks(page.box, "15x");
    // Onto the "A" already there, "1" passes, "5" is dropped and "x" arrives as "y", which gives
    // "A1y".
    QCOMPARE(page.box->Text(), QString("A1y"));

    page.swallowCode = 8;  // Backspace
    QTest::keyClick(page.box, Qt::Key_Backspace);
    // Swallowing the key-down is enough to stop the deletion: the last letter is still there.
    QCOMPARE(page.box->Text(), QString("A1y"));
}

// The preview is off on a new form, so the page's overrides stay silent although they exist. The
// keys are sent to the box directly, so the test need not wait for the window to become active.
void FormsTest::keyPreviewOffLeavesKeysToTheControl() {
    KeyForm page;
    page.Show();
    page.box->setFocus();
    QTest::keyClicks(page.box, "ab");
    QVERIFY(page.keys.isEmpty());
    QCOMPARE(page.box->Text(), QString("ab"));
}

void FormsTest::controlArrayHandlersGetTheIndex() {
    QWidget page;
    ControlArray<OptionButton> opts("optSetupFList");
    opts.Add(0, new OptionButton("", "All", &page));
    QList<int> clicked;
    // The handler is given once for the whole array: it is connected to element 0, which exists
    // already, and kept for elements added later, such as number 1 on the next line.
    opts.On(&OptionButton::Click, [&](int Index) { clicked << Index; });
    opts.Add(1, new OptionButton("", "Recent", &page));  // connected as it is added

    QCOMPARE(opts.Count(), 2);
    QCOMPARE(opts.UBound(), 1);
    // Finds the element from the page by array name and index. It relies on the object name the
    // array gives its elements, the array name, an underscore and the index, here optSetupFList_1.
    auto* recent = ControlArrays::Find<OptionButton>(&page, "optSetupFList", 1);
    QVERIFY(recent);
    QCOMPARE(recent, opts(1));
    QCOMPARE(recent->objectName(), QString("optSetupFList_1"));
    QCOMPARE(ControlArrays::IndexOf(recent), 1);
    QCOMPARE(ControlArrays::ControlNameOf(recent), QString("optSetupFList"));
    // An index without an element gives null, so callers with a computed index have to check.
    QCOMPARE(opts(5), nullptr);

    recent->click();
    opts(0)->SetValue(true);
    // Both ways of choosing raise Click with the element's own index, the operator's click on 1
    // and SetValue on 0. Element 1 loses its choice at the second step without adding an entry.
    QCOMPARE(clicked, (QList<int>{1, 0}));
}

// One choice per container: the options of a frame inside a page form a
// group of their own, a choice there leaves the page's own choice alone, and
// a button put into a container later joins that container's group.
void FormsTest::optionGroupsFollowTheirContainers() {
    QWidget page;
    QWidget* frame = new QWidget(&page);
    auto* o1 = new OptionButton("o1", "o1", &page);
    auto* o2 = new OptionButton("o2", "o2", &page);
    auto* i1 = new OptionButton("i1", "i1", frame);
    // Made without a parent and moved into the frame on the next line, to check that a group is
    // joined on a change of parent and not just at construction.
    auto* i2 = new OptionButton("i2", "i2");
    i2->setParent(frame);
    page.show();
    auto state = [&] {
        // Four digits in the order o1, o2, i1, i2: "0110" means o2 is chosen on the page and i1 in
        // the frame.
        return QString("%1%2%3%4").arg(int(o1->Value())).arg(int(o2->Value())).arg(int(i1->Value())).arg(int(i2->Value()));
    };
    i1->click();
    QCOMPARE(state(), QString("0010"));
    o1->click();
    QCOMPARE(state(), QString("1010"));
    o2->click();
    QCOMPARE(state(), QString("0110"));
    i2->click();
    // i2 took the choice from i1, so it did join the frame's group, while o2 in the page's group
    // was left alone.
    QCOMPARE(state(), QString("0101"));
    o1->SetValue(true);
    QCOMPARE(state(), QString("1001"));
    // Cleared from code, and a click on the chosen one keeps it.
    o1->SetValue(false);
    // The page's group now has no choice at all, which the button allows when it is cleared from
    // code. The frame's choice is untouched.
    QCOMPARE(state(), QString("0001"));
    i2->click();
    QCOMPARE(state(), QString("0001"));
}

void FormsTest::valuesSetFromCodeRaiseEventsOnlyOnChange() {
    QWidget page;
    OptionButton a("optA", "A", &page), b("optB", "B", &page);
    int clicksA = 0, clicksB = 0;
    QObject::connect(&a, &OptionButton::Click, [&] { ++clicksA; });
    QObject::connect(&b, &OptionButton::Click, [&] { ++clicksB; });
    a.SetValue(true);
    a.SetValue(true);
    // The second SetValue finds the button chosen already and raises nothing, so a page can set
    // values again without setting off its own handlers.
    QCOMPARE(clicksA, 1);
    b.SetValue(true);  // selects B, clears A without a Click of A
    QCOMPARE(clicksB, 1);
    QCOMPARE(clicksA, 1);
    QVERIFY(!a.Value());
    b.SetValue(false);
    QVERIFY(!b.Value());
    // Clearing an option button raises no Click, whether it is done directly, as here, or by
    // choosing another in the group, as above.
    QCOMPARE(clicksB, 1);

    TextBox text("txtBoxSlope", &page);
    int changes = 0;
    QObject::connect(&text, &TextBox::Change, [&] { ++changes; });
    text.SetText("-450.8");
    text.SetText("-450.8");
    QCOMPARE(changes, 1);
    text.SetText("");
    // Clearing a box that held text is a change like another, so the count goes from 1 to 2.
    QCOMPARE(changes, 2);

    CheckBox check("chkBoxWindLookup", "", &page);
    int checkClicks = 0;
    QObject::connect(&check, &CheckBox::Click, [&] { ++checkClicks; });
    check.SetValue(vbChecked);
    check.SetValue(vbChecked);
    check.SetValue(vbUnchecked);
    // Of three calls two changed something. Unlike an option button, a check box raises Click when
    // it is cleared as well as when it is set.
    QCOMPARE(checkClicks, 2);
    QCOMPARE(check.Value(), vbUnchecked);
}

void FormsTest::comboBoxClickAndChange() {
    QWidget page;
    ComboBox combo("ComboSetupFName", vbComboDropdown, &page);
    int clicks = 0, changes = 0;
    QObject::connect(&combo, &ComboBox::Click, [&] { ++clicks; });
    QObject::connect(&combo, &ComboBox::Change, [&] { ++changes; });
    combo.AddItem("alpha");
    combo.AddItem("beta");
    // Adding items chooses none of them, where a plain QComboBox takes the first item added as its
    // current one. Pages can therefore read -1 as "nothing chosen yet".
    QCOMPARE(combo.ListIndex(), -1);
    QCOMPARE(clicks, 0);
    combo.SetListIndex(1);
    combo.SetListIndex(1);
    QCOMPARE(clicks, 1);
    QCOMPARE(combo.Text(), QString("beta"));
    combo.SetText("gamma");
    combo.SetText("gamma");
    // Choosing from the list counted as a Click and not as a Change. Text set from code counts as
    // one Change, and setting the same text again as none.
    QCOMPARE(changes, 1);
    // "gamma" is not in the list, so the box shows it while no item is chosen.
    QCOMPARE(combo.ListIndex(), -1);

    ComboBox list("ComboDevType", vbComboDropdownList, &page);
    int listClicks = 0;
    QObject::connect(&list, &ComboBox::Click, [&] { ++listClicks; });
    list.AddItem("Undesignated");
    list.AddItem("Diode");
    list.SetItemData(1, 7);
    // In the list-only style the text picks an item: the match ignores case, and the choice raises
    // Click as SetListIndex does.
    list.SetText("diode");
    QCOMPARE(list.ListIndex(), 1);
    QCOMPARE(list.ItemData(list.ListIndex()), 7);
    QCOMPARE(listClicks, 1);
}

// The Validate handler runs when the focus is about to move to a control that causes validation,
// and setting its Cancel keeps the focus where it is. LostFocus and GotFocus follow only a move
// that really happens.
void FormsTest::validateCancelKeepsTheFocus() {
    KeyForm page;
    auto* button = new SonicClickButton("SonicClickHelpBtn", "?", &page);
    page.layout()->addWidget(button);
    // Marks the button as one that may take the focus without asking the control being left, so a
    // Help button stays usable while a box holds a bad value.
    FormFocus::SetCausesValidation(button, false);
    page.Show();
    QVERIFY(QTest::qWaitForWindowActive(&page));

    int validates = 0, lost = 0, got = 0;
    // Captured by reference, so changing it later switches the handler from refusing to accepting.
    bool cancel = true;
    FormFocus::SetValidate(page.box, [&](bool& Cancel) { ++validates; Cancel = cancel; });
    FormFocus::SetLostFocus(page.box, [&] { ++lost; });
    FormFocus::SetGotFocus(page.other, [&] { ++got; });
    page.box->setFocus();
    // The focus must really be in the box first, or there would be no leaving to validate.
    QTRY_VERIFY(page.box->hasFocus());

    page.other->setFocus();
    QCOMPARE(validates, 1);
    QVERIFY(page.box->hasFocus());
    // The refused move must leave no trace: neither the loss in the box nor the arrival in the
    // other one is reported.
    QCOMPARE(lost, 0);
    QCOMPARE(got, 0);

    button->setFocus();  // does not cause validation
    QCOMPARE(validates, 1);
    // The focus did leave this time, so the loss is reported although no validation took place.
    QCOMPARE(lost, 1);
    page.box->setFocus();

    cancel = false;
    page.other->setFocus();
    // This is the second validation altogether: the move to the button and the return from it
    // added none.
    QCOMPARE(validates, 2);
    QVERIFY(page.other->hasFocus());
    QCOMPARE(lost, 2);
    QCOMPARE(got, 1);
}

// ToggleEnabled changes three things together, the enabled flag, the tint and the caption colour,
// so pages use it in place of setEnabled to keep the look and the state in step.
void FormsTest::toggleEnabledSetsFlagTintAndCaptionColour() {
    Form page;
    SonicClickButton button("SonicClickContinueBtn", "Continue", &page);
    page.ToggleEnabled(&button, false);
    QVERIFY(!button.isEnabled());
    QCOMPARE(button.TintBright(), 50);
    QCOMPARE(button.CaptionColor(), 0x808080);
    page.ToggleEnabled(&button, true);
    QVERIFY(button.isEnabled());
    QCOMPARE(button.TintBright(), 20);
    QCOMPARE(button.CaptionColor(), 0xFFFFFF);
    // The colour must reach the style sheet Qt draws the button with, not just the property that
    // reports it.
    QVERIFY(button.styleSheet().contains("#ffffff"));
}

void FormsTest::upDownStepsWithinRangeAndWritesBuddy() {
    QWidget page;
    TextBox buddy("TextChanSel", &page);
    UpDown spin("UpDownChanSel", &page);
    spin.SetMin(1);
    spin.SetMax(8);
    spin.SetBuddy(&buddy);
    spin.SetValue(1);
    // Setting the value writes it into the buddy box. The counters are connected after this, so
    // they start with both controls in step.
    QCOMPARE(buddy.Text(), QString("1"));
    int changes = 0, ups = 0, buddyChanges = 0;
    QObject::connect(&spin, &UpDown::Change, [&] { ++changes; });
    QObject::connect(&spin, &UpDown::UpClick, [&] { ++ups; });
    QObject::connect(&buddy, &TextBox::Change, [&] { ++buddyChanges; });

    spin.SetValue(1);
    QCOMPARE(changes, 0);
    spin.SetIncrement(5);
    // From 1 with an increment of 5 the steps go to 6, then to 8 because 11 lies above Max, and
    // then nowhere.
    spin.StepUp();
    QCOMPARE(spin.Value(), 6);
    spin.StepUp();  // clamped at Max
    QCOMPARE(spin.Value(), 8);
    spin.StepUp();  // at Max: nothing changes
    QCOMPARE(spin.Value(), 8);
    QCOMPARE(changes, 2);
    // UpClick reports the press itself, so it comes three times, while Change and the buddy's
    // Change come twice, for the two steps that moved the value.
    QCOMPARE(ups, 3);
    QCOMPARE(buddy.Text(), QString("8"));
    QCOMPARE(buddyChanges, 2);

    buddy.SetText("3");  // typed into the buddy: the arrow goes on from there
    spin.SetIncrement(1);
    // The value is read back from the buddy before the step: 3 less 1 is 2, where going on from
    // the arrow's own 8 would have given 7.
    QTest::mouseClick(spin.findChild<QWidget*>("Down"), Qt::LeftButton);
    QCOMPARE(spin.Value(), 2);
    spin.SetValue(100);
    // A value set from code is clamped to the range as well, not refused.
    QCOMPARE(spin.Value(), 8);
}

void FormsTest::maskEdBoxClipTextDropsLiterals() {
    QWidget page;
    MaskEdBox plain("MaskEdBoxPPDuration", &page);
    int changes = 0;
    QObject::connect(&plain, &MaskEdBox::Change, [&] { ++changes; });
    plain.SetText("0.100");
    plain.SetText("0.100");
    QCOMPARE(changes, 1);
    // Without a mask there are no literals to drop, so ClipText equals Text.
    QCOMPARE(plain.ClipText(), QString("0.100"));

    MaskEdBox masked("MaskEdBoxDate", &page);
    masked.SetMask("##/##");
    // An empty masked box shows an underscore for each digit still to come, with the slash in its
    // place. Text is therefore not empty here, so ClipText is what to read for the entry alone.
    QCOMPARE(masked.Text(), QString("__/__"));
    masked.SetText("1231");
    // The four digits flow around the literal: "1231" fills the mask to "12/31", and ClipText
    // gives back the digits without the slash.
    QCOMPARE(masked.Text(), QString("12/31"));
    QCOMPARE(masked.ClipText(), QString("1231"));
}

void FormsTest::statusBarPanelsAndIdleText() {
    QWidget page;
    StatusBar bar(&page, 3);
    QCOMPARE(bar.objectName(), QString("StatusBar"));
    QCOMPARE(bar.PanelCount(), 3);
    QCOMPARE(bar.Panels(1)->Text(), QString("Status Messages"));
    bar.Panels(1)->SetText("Reading setup");
    QCOMPARE(bar.Panels(1)->Text(), QString("Reading setup"));
    bar.ShowIdle();
    QCOMPARE(bar.Panels(1)->Text(), StatusBar::kIdleText);
    // Panels are counted from 1, so with three of them both 0 and 4 lie outside and give null.
    QCOMPARE(bar.Panels(0), nullptr);
    QCOMPARE(bar.Panels(4), nullptr);
    bar.Panels(3)->SetStyle(sbrTime);
    // A time panel fills in its own text as soon as it gets the style, without waiting for a timer
    // to fire.
    QVERIFY(!bar.Panels(3)->Text().isEmpty());
    bar.SetStyle(sbrSimple);
    bar.SetSimpleText("Busy");
    QCOMPARE(bar.SimpleText(), QString("Busy"));
}

void FormsTest::waitCursorNests() {
    QVERIFY(!WaitCursor::IsShown());
    {
        WaitCursor outer;
        {
            WaitCursor inner;
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        // The end of the inner scope must not take away the cursor the outer one still needs.
        QVERIFY(WaitCursor::IsShown());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    QVERIFY(!WaitCursor::IsShown());
    // Qt keeps a stack of override cursors. None may be left once the outermost scope has ended,
    // or the program would go on showing the wait cursor.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

// Loading happens once per life of the form, from the first Show to the Unload. Activation happens
// when the form becomes the active one, so showing a page that is active already raises neither.
void FormsTest::showLoadsOnceAndActivates() {
    CountingForm page("frmPage");
    page.Show();
    QVERIFY(QTest::qWaitForWindowActive(&page));
    QCOMPARE(page.loads, 1);
    // The activation may arrive from the window system after Show has returned, hence the wait
    // instead of a plain comparison.
    QTRY_COMPARE(page.activates, 1);
    page.Show();
    QCOMPARE(page.loads, 1);
    QCOMPARE(page.activates, 1);
    QVERIFY(page.Unload());
    QVERIFY(!page.IsLoaded());
    QCOMPARE(page.unloads, 1);
    // Unload called by the program reports this mode. A close from the title bar reports another
    // one, see queryUnloadCancelKeepsFormLoaded.
    QCOMPARE(page.lastUnloadMode, vbFormCode);
    page.Show();
    // Unload ended the first life, so Show runs Form_Load again on the same object.
    QCOMPARE(page.loads, 2);
    QTRY_COMPARE(page.activates, 2);
}

// A modal form of the program takes the activation from the page and gives it back on closing, so
// code in a page's Activate runs again after each of its dialogs.
void FormsTest::activateRunsAgainWhenOwnModalDialogCloses() {
    QStringList log;
    CountingForm page("frmPage");
    page.log = &log;
    page.Show();
    QTRY_COMPARE(page.activates, 1);

    CountingForm dialog("frmDialog");
    dialog.log = &log;
    bool wasModal = false;
    dialog.onActivate = [&] {
        wasModal = dialog.IsModalShown();
        // Put off until Activate has returned, so the dialog is unloaded from its running event
        // loop and not from inside its own activation handler.
        QTimer::singleShot(0, &dialog, [&] { dialog.Unload(); });
    };
    QVERIFY(ShowModalWithDeadline(dialog));  // returns when the dialog unloads
    QVERIFY(wasModal);
    QTRY_COMPARE(page.activates, 2);
    // The form being left is told before the one that becomes active, on opening and on closing
    // alike.
    QCOMPARE(log, (QStringList{"frmPage.Activate", "frmPage.Deactivate", "frmDialog.Activate",
                               "frmDialog.Deactivate", "frmPage.Activate"}));
    QCOMPARE(FormRuntime::Instance().ActiveForm(), &page);
}

void FormsTest::modalDialogOpensCentredOnItsPageOrTheScreen() {
    // Shown modally, placed where its own code left it (the top-left corner),
    // it is measured while it is up.
    auto showAndMeasure = [](CountingForm& dialog) {
        QRect at;
        dialog.onActivate = [&] {
            // Measured from inside Activate, when the dialog already stands where it will be seen.
            // The frame is included, as it is for the page's rectangle below.
            at = dialog.frameGeometry();
            QTimer::singleShot(0, &dialog, [&] { dialog.Unload(); });
        };
        const bool unloaded = ShowModalWithDeadline(dialog);
        // The handler refers to the local rectangle while the dialog belongs to the caller, so it
        // must not stay behind after this lambda returns.
        dialog.onActivate = nullptr;
        // After an expired deadline an empty rectangle is returned, whose centre fails the
        // comparisons, so a dialog that hung cannot pass with a stale position.
        return unloaded ? at : QRect();
    };
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        CountingForm alone("frmAlone");
        // Placed in the corner on purpose, so that a centred position proves that Show moved it.
        alone.setGeometry(0, 0, 300, 160);
        const QRect r = showAndMeasure(alone);
        // One pixel of tolerance takes up the rounding when an odd and an even size are halved.
        QVERIFY(std::abs(r.center().x() - screen.center().x()) <= 1);
        QVERIFY(std::abs(r.center().y() - screen.center().y()) <= 1);
    }
    CountingForm page("frmPage");
    // Off-centre on purpose, so centring on the page and on the screen can be told apart. On a
    // screen of 800 by 600 the page's centre lies near 340,230 and the screen's near 400,300.
    page.setGeometry(screen.left() + 40, screen.top() + 30, screen.width() * 3 / 4, screen.height() * 2 / 3);
    page.Show();
    QTRY_COMPARE(FormRuntime::Instance().ActiveForm(), &page);
    const QRect owner = page.frameGeometry();
    CountingForm dialog("frmDialog");
    dialog.setGeometry(0, 0, 300, 160);
    QRect r = showAndMeasure(dialog);
    QVERIFY2(std::abs(r.center().x() - owner.center().x()) <= 1, qPrintable(QString::number(r.center().x())));
    QVERIFY2(std::abs(r.center().y() - owner.center().y()) <= 1, qPrintable(QString::number(r.center().y())));
    // Centring moves the dialog and leaves its size alone.
    QCOMPARE(dialog.size(), QSize(300, 160));
    // A dialog that places itself stays where it put itself.
    CountingForm manual("frmManual");
    manual.SetStartUpPosition(vbStartUpManual);
    manual.setGeometry(screen.left() + 5, screen.top() + 7, 200, 100);
    showAndMeasure(manual);
    QCOMPARE(manual.geometry().topLeft(), QPoint(screen.left() + 5, screen.top() + 7));
}

// A message box is not a form: the page behind it stays the active form throughout, so its
// Activate does not run again when the box closes, unlike after a modal form.
void FormsTest::activateDoesNotRunAfterMessageBox() {
    CountingForm page("frmPage");
    page.Show();
    QTRY_COMPARE(page.activates, 1);

    bool boxSeen = false;
    const auto answered = AnswerMessageBox([&](QMessageBox* box) {
        // Set first, because a failed comparison below returns from this lambda only. The flag is
        // looked at again after the box has gone.
        boxSeen = true;
        // The property by which a box of the program's own can be told from other windows.
        QCOMPARE(box->property(FormMsgBox::kMessageBoxProperty).toBool(), true);
        QCOMPARE(box->text(), QString("Delete the setup?"));
        box->button(QMessageBox::No)->click();
    });
    const int answer = Desktop::MsgBox("Delete the setup?", Desktop::vbYesNo + Desktop::vbQuestion, "Quorvane");
    QVERIFY(boxSeen);
    QVERIFY(!answered->TimedOut());
    QCOMPARE(answer, Desktop::vbNo);
    // The page becomes the active window again when the box closes.
    QEvent back(QEvent::WindowActivate);
    QApplication::sendEvent(&page, &back);
    // Gives an activation that was merely queued the time to arrive, as the next lines check that
    // nothing happened.
    QTest::qWait(20);
    QCOMPARE(page.activates, 1);
    QCOMPARE(page.deactivates, 0);
    QCOMPARE(FormRuntime::Instance().ActiveForm(), &page);
}

// The window system delivers activations some time after the program asked
// for them: the page's may come while the dialog opened from it is up already,
// and the dialog's own after that. Neither raises anything again, so what the
// operator typed into the dialog stays.
void FormsTest::lateActivationBehindAModalDialogRaisesNothing() {
    QStringList log;
    CountingForm page("frmPage");
    page.log = &log;
    page.Show();
    QTRY_COMPARE(page.activates, 1);

    CountingForm dialog("frmDialog");
    dialog.log = &log;
    auto* entry = new QLineEdit(&dialog);
    // Makes a second Activate visible: it would wipe out the text put in below.
    dialog.onActivate = [&] { entry->clear(); };
    // Started before the modal Show, which blocks. It fires in the dialog's own event loop, when
    // the dialog is up and has been activated.
    QTimer::singleShot(0, &dialog, [&] {
        entry->setText("typed");
        // The page's answer comes first and the dialog's after it, the order in which the program
        // asked for them.
        for (Form* late : {static_cast<Form*>(&page), static_cast<Form*>(&dialog)}) {
            QEvent activate(QEvent::WindowActivate);
            QApplication::sendEvent(late, &activate);
        }
        // Should this fail, the lambda returns before Unload, and the deadline in
        // ShowModalWithDeadline ends the dialog and the test.
        QCOMPARE(FormRuntime::Instance().ActiveForm(), &dialog);
        dialog.Unload();
    });
    QVERIFY(ShowModalWithDeadline(dialog));
    QCOMPARE(entry->text(), QString("typed"));
    QCOMPARE(log, (QStringList{"frmPage.Activate", "frmPage.Deactivate", "frmDialog.Activate",
                               "frmDialog.Deactivate", "frmPage.Activate"}));
    // With no dialog up, the window system's activation counts again.
    CountingForm other("frmOther");
    other.Show();
    QTRY_COMPARE(other.activates, 1);
    // The operator acts once the window system has answered the program.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget*>(&other), 5000);
    QEvent back(QEvent::WindowActivate);
    QApplication::sendEvent(&page, &back);
    // The three are the first Show, the close of the dialog and the event just sent.
    QCOMPARE(page.activates, 3);
    QCOMPARE(FormRuntime::Instance().ActiveForm(), &page);
}

// Pages that go on to the next one from their own Activate: the window
// system answers every activation the program asked for, the last one
// after the others; the answers for the pages already left raise nothing,
// and the page in front stays the active one.
void FormsTest::lateAnswersForFormsLeftSinceRaiseNothing() {
    QStringList log;
    CountingForm first("frmFirst"), second("frmSecond"), third("frmThird");
    for (CountingForm* f : {&first, &second, &third}) f->log = &log;
    // Each page shows the next from inside its own Activate, so the three Show calls are nested
    // and first.Show returns with the third page already active.
    first.onActivate = [&] { second.Show(); };
    second.onActivate = [&] { third.Show(); };
    first.Show();
    QCOMPARE(FormRuntime::Instance().ActiveForm(), &third);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget*>(&third), 5000);
    // The answers for the pages already left may still be on their way. After this pause the
    // active form and the log must be as they were.
    QTest::qWait(50);
    QCOMPARE(FormRuntime::Instance().ActiveForm(), &third);
    // The third page has no Deactivate and the first two have one Activate each, so no late answer
    // moved the activation back, not even for a moment.
    QCOMPARE(log, (QStringList{"frmFirst.Activate", "frmFirst.Deactivate", "frmSecond.Activate", "frmSecond.Deactivate",
                               "frmThird.Activate"}));
    // The operator's own activation of a page behind still counts.
    first.onActivate = nullptr;
    QEvent click(QEvent::WindowActivate);
    QApplication::sendEvent(&first, &click);
    QCOMPARE(FormRuntime::Instance().ActiveForm(), &first);
    QCOMPARE(first.activates, 2);
}

// The program went back to a form by its own means (as a closing dialog
// gives its page back) while the window system's answer for the form it
// showed before is still to come: that answer is the last word, and the
// program's active form follows the window in front.
void FormsTest::lateAnswerWithNoOtherToComeIsFollowed() {
    CountingForm back("frmBack"), front("frmFront");
    back.Show();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget*>(&back), 5000);
    front.Show();
    // Stands for the program returning to the page by itself. It is called straight after Show,
    // while the window system's answer for the other form may still be outstanding.
    FormRuntime::Instance().WindowActivated(&back);
    QCOMPARE(FormRuntime::Instance().ActiveForm(), &back);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget*>(&front), 5000);
    // No later request competes with that answer, so it is taken as real. Ignoring it would leave
    // the program's active form different from the window the operator sees.
    QTRY_COMPARE_WITH_TIMEOUT(FormRuntime::Instance().ActiveForm(), &front, 5000);
}

void FormsTest::activateDoesNotRunWhenComingBackFromAnotherProgram() {
    CountingForm page("frmPage");
    page.Show();
    QTRY_COMPARE(page.activates, 1);
    // What the window receives when another program comes to the front and
    // the operator then comes back.
    QEvent away(QEvent::WindowDeactivate);
    QApplication::sendEvent(&page, &away);
    QEvent back(QEvent::WindowActivate);
    QApplication::sendEvent(&page, &back);
    // The page was still the program's active form while its window was inactive, so the return
    // changes nothing and neither event is raised.
    QCOMPARE(page.activates, 1);
    QCOMPARE(page.deactivates, 0);
}

void FormsTest::hiddenFormIsNotActivated() {
    CountingForm page("frmPage"), dialog("frmDialog");
    page.Show();
    QTRY_COMPARE(page.activates, 1);
    page.Hide();
    dialog.Show();
    QTRY_COMPARE(dialog.activates, 1);
    // The window system may hand the activation to a hidden window when the
    // one in front goes away; a hidden form stays inactive.
    dialog.Hide();
    QEvent back(QEvent::WindowActivate);
    QApplication::sendEvent(&page, &back);
    // The count stays at the 1 from the first Show, although the event reached the form.
    QCOMPARE(page.activates, 1);
}

void FormsTest::switchingPagesDeactivatesTheOldOne() {
    CountingForm first("frmFirst"), second("frmSecond");
    first.Show();
    QTRY_COMPARE(first.activates, 1);
    first.Hide();
    second.Show();
    QTRY_COMPARE(second.activates, 1);
    // Hiding the first page and showing the second make one Deactivate together, not two.
    QCOMPARE(first.deactivates, 1);
    second.Hide();
    first.Show();
    QTRY_COMPARE(first.activates, 2);
    // Hide keeps the form loaded, so coming back activates it without running Form_Load a second
    // time and its contents survive.
    QCOMPARE(first.loads, 1);
}

void FormsTest::queryUnloadCancelKeepsFormLoaded() {
    CountingForm page("frmPage");
    page.Show();
    page.cancelQuery = 1;
    // A refusal is passed on to Qt as a rejected close: close returns false, and the form stays
    // loaded and visible with Form_Unload not run.
    QVERIFY(!page.close());  // title-bar close
    QVERIFY(page.IsLoaded());
    QVERIFY(page.isVisible());
    QCOMPARE(page.lastUnloadMode, vbFormControlMenu);
    QCOMPARE(page.unloads, 0);
    page.cancelQuery = 0;
    QVERIFY(page.close());
    QVERIFY(!page.IsLoaded());
    QCOMPARE(page.unloads, 1);
}

void FormsTest::messageBoxAnswersFollowButtonCode_data() {
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("press");  // 0 = Escape
    QTest::addColumn<int>("answer");
    // The casts give the values the declared column type, int, which Qt Test checks as each value
    // is added.
    QTest::newRow("ok") << int(Desktop::vbOKOnly) << int(QMessageBox::Ok) << Desktop::vbOK;
    QTest::newRow("yes") << int(Desktop::vbYesNo) << int(QMessageBox::Yes) << Desktop::vbYes;
    QTest::newRow("retry") << int(Desktop::vbRetryCancel) << int(QMessageBox::Retry) << Desktop::vbRetry;
    // Escape takes the Cancel button where there is one. With a single OK button, as in the next
    // row, it answers OK, so the caller still gets a valid answer.
    QTest::newRow("escape cancels") << int(Desktop::vbYesNoCancel) << 0 << Desktop::vbCancel;
    QTest::newRow("escape on ok only") << int(Desktop::vbOKOnly) << 0 << Desktop::vbOK;
}

void FormsTest::messageBoxAnswersFollowButtonCode() {
    QFETCH(int, buttons);
    QFETCH(int, press);
    QFETCH(int, answer);
    const auto answered = AnswerMessageBox([press](QMessageBox* box) {
        if (press) box->button(QMessageBox::StandardButton(press))->click();
        else QTest::keyClick(box, Qt::Key_Escape);
    });
    // MsgBox blocks here until the answer armed above has pressed the button or the key, then
    // translates Qt's button into the program's own code.
    QCOMPARE(Desktop::MsgBox("Text", buttons), answer);
    QVERIFY(!answered->TimedOut());
}

void FormsTest::gridRowsFromSeparatedText() {
    QWidget page;
    SSDBGrid grid("SSDBGrid1", &page);
    grid.SetCols(3);
    grid.Columns(0).SetCaption("Test #");
    grid.Columns(2).SetStyle(ssStyleCheckBox);
    grid.Columns(1).SetLocked(true);
    grid.AddItem("1\t2.5\t-1");
    grid.AddItem("3");  // missing fields are empty
    // The separator counts from here on, for rows added later and for RowText. Rows already stored
    // keep their fields, since they were split when they were added.
    grid.SetFieldSeparator(",");
    // The second argument is the position: the row goes between the two others, which makes the
    // first column read 1, 2, 3.
    grid.AddItem("2,7,0", 1);
    QCOMPARE(grid.Rows(), 3);
    QCOMPARE(grid.Columns(0).Caption(), QString("Test #"));
    QCOMPARE(grid.RowText(1), QString("2,7,0"));
    QCOMPARE(grid.CellText(0, 2), QString("-1"));
    QCOMPARE(grid.CellText(2, 1), QString(""));
    // Locking the column before any row existed still reaches the cells added later, which lose
    // the editable flag.
    QVERIFY(!(grid.Table()->item(0, 1)->flags() & Qt::ItemIsEditable));
    QVERIFY(grid.Table()->item(0, 0)->flags() & Qt::ItemIsEditable);
    grid.SetRow(2);
    // Through a column, Text reads and writes the current row, so SetRow has to come first.
    grid.Columns(1).SetText("9");
    QCOMPARE(grid.Columns(1).Text(), QString("9"));
    QCOMPARE(grid.Row(), 2);
    // A bookmark identifies a row for later use, and AddItemRowIndex turns it back into the row's
    // index.
    QCOMPARE(grid.AddItemRowIndex(grid.Bookmark()), 2);
    grid.RemoveItem(0);
    QCOMPARE(grid.CellText(0, 0), QString("2"));
    grid.RemoveAll();
    QCOMPARE(grid.Rows(), 0);
    // Reading a cell that does not exist gives empty text and is not an error.
    QCOMPARE(grid.CellText(0, 0), QString());
}

void FormsTest::gridDeleteSelectedAsksFirst() {
    QWidget page;
    SSDBGrid grid("SSDBGrid1", &page);
    grid.SetCols(1);
    for (const char* r : {"a", "b", "c", "d"}) grid.AddItem(r);
    int cancel = 1, before = 0, after = 0;
    QObject::connect(&grid, &SSDBGrid::BeforeDelete, [&](int& Cancel, int&) { ++before; Cancel = cancel; });
    QObject::connect(&grid, &SSDBGrid::AfterDelete, [&](int&) { ++after; });
    grid.SelectRow(1);
    // Added through the selection model, which keeps row 1 selected, so the selection is two rows
    // that do not touch.
    grid.Table()->selectionModel()->select(grid.Table()->model()->index(3, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(grid.SelectedRows(), (QList<int>{1, 3}));
    // The handler set Cancel, so DeleteSelected reports false and removes nothing.
    QVERIFY(!grid.DeleteSelected());
    QCOMPARE(grid.Rows(), 4);
    cancel = 0;
    QVERIFY(grid.DeleteSelected());
    QCOMPARE(grid.Rows(), 2);
    // Rows 1 and 3 are gone. Row 3 becomes row 2 once row 1 has been removed, so this also checks
    // that the right ones were taken.
    QCOMPARE(grid.RowText(0) + grid.RowText(1), QString("ac"));
    // BeforeDelete came once per call for the whole selection and not once per row. AfterDelete
    // came for the one call that really deleted.
    QCOMPARE(before, 2);
    QCOMPARE(after, 1);
}

void FormsTest::gridKeyDownCanSwallow() {
    Form page;
    auto* layout = new QVBoxLayout(&page);
    auto* grid = new SSDBGrid("SSDBGrid1", &page);
    layout->addWidget(grid);
    int inits = 0;
    QObject::connect(grid, &SSDBGrid::InitColumnProps, [&] { ++inits; });
    grid->SetCols(2);
    grid->AddItem("1\t2");
    QList<int> codes;
    QObject::connect(grid, &SSDBGrid::KeyDown, [&](int& KeyCode, int) {
        codes << KeyCode;
        if (KeyCode == 46) KeyCode = 0;  // Delete swallowed
    });
    page.Show();
    // Raised once by the time the page is first up. Hiding and showing the page again, at the end
    // of this test, must not raise it a second time, or column properties set meanwhile would be
    // overwritten by a page's handler.
    QCOMPARE(inits, 1);
    grid->SetRow(0);
    grid->SetCol(0);
    grid->Table()->setFocus();
    QTest::keyClick(grid->Table(), Qt::Key_Delete);
    QTest::keyClick(grid->Table(), Qt::Key_Right);
    QCOMPARE(codes, (QList<int>{46, 39}));
    // The right arrow was passed on and moved the cell from column 0 to 1. The codes are virtual
    // key codes, 46 for Delete and 39 for Right.
    QCOMPARE(grid->Col(), 1);
    page.Hide();
    page.Show();
    QCOMPARE(inits, 1);
}

void FormsTest::gridDisplayFormatKeepsStoredText() {
    QWidget page;
    SSDBGrid grid("SSDBGrid1", &page);
    grid.SetCols(3);
    grid.SetFieldSeparator(",");
    grid.Columns(1).SetNumberFormat("##0.0##");
    grid.Columns(2).SetNumberFormat("###.##");
    grid.AddItem("1,3.14159265,12.5");
    grid.AddItem("2,abc,");
    // The format asks for at least one decimal and allows three, so 3.14159265 shows as 3.142. The
    // format of the next column has optional digits only, and 12.5 gets no padding.
    QCOMPARE(grid.DisplayText(0, 1), QString("3.142"));
    QCOMPARE(grid.DisplayText(0, 2), QString("12.5"));
    QCOMPARE(grid.CellText(0, 1), QString("3.14159265"));  // read back as stored
    QCOMPARE(grid.RowText(0), QString("1,3.14159265,12.5"));
    QCOMPARE(grid.DisplayText(1, 1), QString("abc"));       // not a number: as stored
    QCOMPARE(grid.DisplayText(1, 2), QString(""));
    QCOMPARE(grid.DisplayText(0, 0), QString("1"));         // no format
    grid.Columns(1).SetNumberFormat("0.00");
    // A new format applies at once to rows already there, and works from the stored text, not from
    // the 3.142 shown before.
    QCOMPARE(grid.DisplayText(0, 1), QString("3.14"));
}

void FormsTest::gridStyleSetsChosenWhenRowLoads() {
    QWidget page;
    SSDBGrid grid("SSDBGrid1", &page);
    grid.SetCols(5);
    grid.SetFieldSeparator(",");
    SSDBStyleSet& def = grid.AddStyleSet("defStyle");
    def.ForeColor = 0x000000;
    SSDBStyleSet& err = grid.AddStyleSet("errStyle");
    err.ForeColor = 0x0000FF;  // red text
    SSDBStyleSet& bold = grid.AddStyleSet("Bold");
    bold.FontBold = true;
    QCOMPARE(grid.StyleSetCount(), 3);
    // Style set names are looked up without regard to case, and an unknown name gives null.
    QVERIFY(grid.StyleSet("ERRSTYLE") != nullptr);
    QVERIFY(grid.StyleSet("none") == nullptr);
    QList<int> loaded;
    // Connected before the first AddItem, since a row is loaded as it is added. The handler picks
    // the style from the value: 0.5 in column 4 gets defStyle, 1.5 lies above the limit of 1.0 and
    // gets errStyle.
    QObject::connect(&grid, &SSDBGrid::RowLoaded, [&](int bookmark) {
        loaded << bookmark;
        const bool bad = grid.CellText(bookmark, 4).toDouble() > 1.0;
        grid.Columns(4).SetCellStyleSet(bad ? "errStyle" : "defStyle", bookmark);
        grid.Columns(0).SetCellStyleSet("Bold", bookmark);
    });
    grid.AddItem("1,0.1,0.2,0.3,0.5");
    grid.AddItem("2,0.1,0.2,0.3,1.5");
    QCOMPARE(loaded, (QList<int>{0, 1}));
    QCOMPARE(grid.Columns(4).CellStyleSet(0), QString("defStyle"));
    QCOMPARE(grid.Columns(4).CellStyleSet(1), QString("errStyle"));
    QCOMPARE(grid.Table()->item(1, 4)->foreground().color(), QColor(255, 0, 0));
    QVERIFY(grid.Table()->item(1, 0)->font().bold());
    QCOMPARE(grid.Columns(3).CellStyleSet(1), QString());
    // A value changed by the page loads the row again and the style follows.
    grid.SetCellText(1, 4, "0.7");
    QCOMPARE(loaded.last(), 1);
    QCOMPARE(grid.Columns(4).CellStyleSet(1), QString("defStyle"));
    QCOMPARE(grid.Table()->item(1, 4)->foreground().color(), QColor(0, 0, 0));
    // A changed style set shows after Refresh, which loads every row.
    loaded.clear();
    // Changing a style set does not repaint the cells that use it by itself. Refresh loads the
    // rows again, and their handlers apply the new look.
    grid.StyleSet("defStyle")->BackColor = 0x80FF80;  // light green
    grid.Refresh();
    QCOMPARE(loaded, (QList<int>{0, 1}));
    QCOMPARE(grid.Table()->item(0, 4)->background().color(), QColor(128, 255, 128));
    // An edit by the operator loads the row too.
    loaded.clear();
    grid.Table()->item(0, 4)->setText("3");
    // One entry exactly: setting cell styles inside the handler does not load the row again, or
    // this would never end.
    QCOMPARE(loaded, (QList<int>{0}));
    QCOMPARE(grid.Columns(4).CellStyleSet(0), QString("errStyle"));
}

void FormsTest::gridColumnColours() {
    QWidget page;
    SSDBGrid grid("SSDBGrid1", &page);
    grid.SetCols(3);
    grid.AddItem("a\tb\tc");
    grid.Columns(1).SetBackColor(0xC0FFFF);  // light yellow
    grid.Columns(2).SetForeColor(0x808080);
    grid.AddItem("d\te\tf");  // a later row takes the column look too
    for (int r = 0; r < 2; ++r) {
        // Colours are stored with red in the low byte and blue in the high one, so 0xC0FFFF
        // becomes red 255, green 255, blue 192.
        QCOMPARE(grid.Table()->item(r, 1)->background().color(), QColor(255, 255, 192));
        QCOMPARE(grid.Table()->item(r, 2)->foreground().color(), QColor(128, 128, 128));
        QVERIFY(!grid.Table()->item(r, 0)->data(Qt::BackgroundRole).isValid());
    }
    QCOMPARE(grid.Columns(1).BackColor(), qint64(0xC0FFFF));
    // A style set's colour wins over the column's; clearing it returns to the column's.
    grid.AddStyleSet("Bad").BackColor = 0x0000FF;
    grid.Columns(1).SetCellStyleSet("Bad", 0);
    QCOMPARE(grid.Table()->item(0, 1)->background().color(), QColor(255, 0, 0));
    grid.Columns(1).SetCellStyleSet("", 0);
    QCOMPARE(grid.Table()->item(0, 1)->background().color(), QColor(255, 255, 192));
    grid.Columns(1).SetBackColor(ssColorDefault);
    // The default colour removes the cell's own background entry instead of painting a default, so
    // the table's look shows through again.
    QVERIFY(!grid.Table()->item(0, 1)->data(Qt::BackgroundRole).isValid());
    QCOMPARE(grid.RowText(0), QString("a\tb\tc"));
}

void FormsTest::gridNewRowEntrySwitch() {
    Form page;
    auto* layout = new QVBoxLayout(&page);
    auto* grid = new SSDBGrid("SSDBGrid1", &page);
    layout->addWidget(grid);
    grid->SetCols(2);
    grid->AddItem("1\t2");
    QList<int> inserted;
    QObject::connect(grid, &SSDBGrid::AfterInsert, [&](int b) { inserted << b; });
    QVERIFY(!grid->AllowAddNew());  // rows come only from the page unless switched on
    page.Show();
    grid->SetRow(0);
    grid->Table()->setFocus();
    QTest::keyClick(grid->Table(), Qt::Key_Down);
    QTest::keyClick(grid->Table(), Qt::Key_Return);
    // Neither Down nor Return on the last row adds a row while the switch is off.
    QCOMPARE(grid->Rows(), 1);
    grid->SetAllowAddNew(true);
    QTest::keyClick(grid->Table(), Qt::Key_Down);
    QCOMPARE(grid->Rows(), 2);
    QCOMPARE(grid->Row(), 1);
    // The new row is empty and current. Its text is two empty fields joined by the tab separator.
    QCOMPARE(grid->RowText(1), QString("\t"));
    QCOMPARE(inserted, (QList<int>{1}));
    grid->SetRow(0);
    QTest::keyClick(grid->Table(), Qt::Key_Down);  // not on the last row: moves only
    QCOMPARE(grid->Rows(), 2);
    grid->SetAllowAddNew(false);
    grid->SetRow(1);
    QTest::keyClick(grid->Table(), Qt::Key_Down);
    QCOMPARE(grid->Rows(), 2);
    page.Hide();
}

namespace {
// Opens the cell's editor as a double click does and types into it.
QWidget* EditCell(SSDBGrid* grid, int row, int col) {
    // The editor of an edit that ended goes first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    grid->Table()->setCurrentCell(row, col);
    // Opens the editor directly, so the test does not depend on the position of the cell on the
    // screen.
    grid->Table()->edit(grid->Table()->model()->index(row, col));
    QCoreApplication::processEvents();
    // The drop-down is looked for first, by its object name, and otherwise the plain line edit.
    // The result is null if no editor opened, so callers check their cast.
    return grid->Table()->findChild<QWidget*>("CellDropDown") ? grid->Table()->findChild<QWidget*>("CellDropDown")
                                                             : grid->Table()->findChild<QLineEdit*>();
}
}  // namespace

void FormsTest::gridNumericColumnRefusesTextAndKeepsCell() {
    Form page;
    auto* layout = new QVBoxLayout(&page);
    auto* grid = new SSDBGrid("gridMatrix", &page);
    layout->addWidget(grid);
    grid->SetCols(3);
    grid->Columns(1).SetDataType(ssDataTypeDouble);
    grid->Columns(2).SetDataType(ssDataTypeInteger);
    grid->AddItem("1\t2.5\t7");
    QList<QString> refused;
    QObject::connect(grid, &SSDBGrid::EditRefused, [&](int, int, const QString& t) { refused << t; });
    page.Show();
    struct Case {
        int col;
        const char* typed;
        const char* kept;
    };
    // The cases run in turn on the same row, so the value kept in one is the start of the next.
    // 1.5e400 is too large for a double and 40000 for a 16-bit integer, whose limit is 32767.
    // Empty text is accepted in a numeric column, and column 0 has no type and takes anything.
    const Case cases[] = {{1, "abc", "2.5"}, {1, "1.5e400", "2.5"}, {1, "-0.25", "-0.25"}, {1, "", ""},
                          {2, "40000", "7"},  {2, "-12", "-12"},     {0, "x", "x"}};
    for (const Case& c : cases) {
        auto* edit = qobject_cast<QLineEdit*>(EditCell(grid, 0, c.col));
        QVERIFY2(edit, c.typed);
        edit->setText(QString::fromLatin1(c.typed));
        // True means that an edit was under way and has ended, not that the value was accepted: it
        // is true for the refused cases too.
        QVERIFY(grid->CommitEdit());
        QCOMPARE(grid->CellText(0, c.col), QString::fromLatin1(c.kept));
    }
    QCOMPARE(refused, (QList<QString>{"abc", "1.5e400", "40000"}));
    page.Hide();
}

void FormsTest::gridBeforeColUpdateCanRefuse() {
    Form page;
    auto* layout = new QVBoxLayout(&page);
    auto* grid = new SSDBGrid("gridData", &page);
    layout->addWidget(grid);
    grid->SetCols(2);
    grid->AddItem("None\tline");
    QStringList seen;
    QObject::connect(grid, &SSDBGrid::BeforeColUpdate, [&](int col, const QString& oldV, const QString& newV, int& cancel) {
        seen << QString("%1:%2>%3").arg(col).arg(oldV, newV);
        // A non-zero cancel refuses the value, here "9". The cell then keeps its old text and no
        // Change follows.
        cancel = newV == "9" ? 1 : 0;
    });
    int changes = 0;
    QObject::connect(grid, &SSDBGrid::Change, [&] { ++changes; });
    page.Show();
    auto* edit = qobject_cast<QLineEdit*>(EditCell(grid, 0, 0));
    QVERIFY(edit);
    edit->setText("9");
    QVERIFY(grid->CommitEdit());
    QCOMPARE(grid->CellText(0, 0), QString("None"));
    QCOMPARE(changes, 0);
    edit = qobject_cast<QLineEdit*>(EditCell(grid, 0, 0));
    edit->setText("2");
    QVERIFY(grid->CommitEdit());
    QCOMPARE(grid->CellText(0, 0), QString("2"));
    QCOMPARE(changes, 1);
    // The second attempt still names "None" as the old value, which shows that the refused "9" was
    // never stored.
    QCOMPARE(seen, (QStringList{"0:None>9", "0:None>2"}));
    page.Hide();
}

void FormsTest::gridDropDownPickCommitsAtOnce() {
    Form page;
    auto* layout = new QVBoxLayout(&page);
    auto* grid = new SSDBGrid("gridData", &page);
    layout->addWidget(grid);
    grid->SetCols(2);
    grid->Columns(0).SetStyle(ssStyleComboBox);
    grid->Columns(0).SetValueList({"None", "1", "2", "3", "4", "5"});
    grid->AddItem("None\tline");
    int changes = 0;
    QObject::connect(grid, &SSDBGrid::Change, [&] { ++changes; });
    page.Show();
    auto* combo = qobject_cast<QComboBox*>(EditCell(grid, 0, 0));
    QVERIFY(combo);
    QCOMPARE(combo->currentText(), QString("None"));
    combo->setCurrentIndex(3);
    // Changing the index from code does not raise activated, which Qt keeps for a pick by the
    // user, so the test raises it itself.
    emit combo->activated(3);
    QCoreApplication::processEvents();
    // Stored without leaving the cell: no edit is under way any more.
    QCOMPARE(grid->CellText(0, 0), QString("3"));
    QCOMPARE(changes, 1);
    QVERIFY(!grid->CommitEdit());
    page.Hide();
}

void FormsTest::gridStyleSetFontsReachCells() {
    QWidget page;
    SSDBGrid grid("gridMatrix", &page);
    grid.SetCols(3);
    SSDBStyleSet& bold = grid.AddStyleSet("Bold");
    bold.FontName = "MS Sans Serif";
    bold.FontSize = 7.8;
    bold.FontBold = true;
    SSDBStyleSet& hilite = grid.AddStyleSet("Hilite");
    hilite.FontName = "MS Sans Serif";
    hilite.FontSize = 7.8;
    hilite.BackColor = 0x80FF80;
    QObject::connect(&grid, &SSDBGrid::RowLoaded, [&](int b) {
        grid.Columns(0).SetCellStyleSet("Bold", b);
        // Only row 0 gets this set, which leaves the same cell in row 1 as the unstyled one to
        // compare with at the end.
        if (b == 0) grid.Columns(1).SetCellStyleSet("Hilite", b);
    });
    grid.AddItem("1\t0\t0");
    grid.AddItem("2\t0\t0");
    const QFont f0 = grid.Table()->item(0, 0)->font();
    QVERIFY(f0.bold());
    QCOMPARE(f0.pointSizeF(), 7.8);
    QCOMPARE(f0.family(), QFont("MS Sans Serif").family());
    const QFont f1 = grid.Table()->item(0, 1)->font();
    // The set names a font and a size but no bold, and the bold of the neighbouring cell must not
    // spill over.
    QVERIFY(!f1.bold());
    QCOMPARE(f1.pointSizeF(), 7.8);
    QCOMPARE(grid.Table()->item(0, 1)->background().color(), QColor(128, 255, 128));
    // Cells without a style set keep the grid's font.
    QVERIFY(!grid.Table()->item(1, 1)->data(Qt::FontRole).isValid());
    QVERIFY(!grid.Table()->item(1, 1)->data(Qt::BackgroundRole).isValid());
}

void FormsTest::commonDialogOpensAndCancels() {
    QTemporaryDir dir;
    QFile f(dir.filePath("relay.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    CommonDialog dlg;
    dlg.Filter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*";
    dlg.InitDir = dir.path();
    dlg.DialogTitle = "Open Relay File";
    // The filter is a list of description and pattern pairs split by bars. Qt wants one string per
    // pair, and the description serves as it holds the pattern in brackets already.
    QCOMPARE(dlg.NameFilters(), (QStringList{"Text Files (*.txt)", "All Files (*.*)"}));

    // The real dialog: choose the file, then cancel a second time. Under load
    // the dialog may still be reading its folder when answered; the answer is
    // given again until the dialog closes, within its deadline.
    for (bool accept : {true, false}) {
        // Armed before ShowOpen, which blocks until the dialog closes.
        const auto answered = kestrel::test::AnswerDialog<QFileDialog>([accept, &dir](QFileDialog* fd) {
            fd->setProperty("sawNonNative", fd->testOption(QFileDialog::DontUseNativeDialog));
            if (accept) {
                fd->setDirectory(dir.path());
                fd->selectFile(dir.filePath("relay.txt"));
                // accept is a protected member of QFileDialog, so it is invoked by name through
                // the meta-object.
                QMetaObject::invokeMethod(fd, "accept");
            } else {
                fd->reject();
            }
        });
        const bool chosen = dlg.ShowOpen();
        QVERIFY(!answered->TimedOut());
        QCOMPARE(chosen, accept);
        // In the second round the dialog is cancelled, and the names from the first round must
        // still be there.
        QCOMPARE(dlg.FileName, dir.filePath("relay.txt"));
        QCOMPARE(dlg.FileTitle, QString("relay.txt"));
    }

    CommonDialog save;
    save.DefaultExt = "csv";
    // The handler takes the place of the real dialog. It gives a path without an extension for
    // saving, which DefaultExt completes to out.csv, and no path for opening, which ShowOpen
    // reports as false.
    CommonDialog::SetHandler([&](const CommonDialog&, bool isSave) {
        return isSave ? dir.filePath("out") : QString();
    });
    QVERIFY(save.ShowSave());
    QCOMPARE(save.FileName, dir.filePath("out.csv"));
    QVERIFY(!save.ShowOpen());
    // The handler refers to the local folder, so it is taken out before the test returns.
    CommonDialog::SetHandler({});
}

void FormsTest::richTextBoxLoadsAndSavesPlainText() {
    QTemporaryDir dir;
    const QString path = dir.filePath("cert.txt");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The literal is split after the degree sign because a hex escape takes in as many hex digits
    // as follow, and the C of the unit is one.
    f.write("Offset 25\xb0" "C\r\nLine 2\r\n");  // Windows-1252 degree sign
    f.close();

    RichTextBox box("RichTextBox1");
    int changes = 0;
    QObject::connect(&box, &RichTextBox::Change, [&] { ++changes; });
    box.LoadFile(path);
    // Loading decodes Windows-1252 and turns the line ends into plain newlines. Saving does the
    // reverse, so the copy below is the same byte for byte.
    QCOMPARE(box.Text(), QString::fromUtf8("Offset 25\u00b0C\nLine 2\n"));
    QCOMPARE(changes, 1);
    box.LoadFile(path);  // same text again
    QCOMPARE(changes, 1);
    box.SetLocked(true);
    QVERIFY(box.isReadOnly());

    const QString out = dir.filePath("copy.txt");
    box.SaveFile(out);
    QFile g(out);
    QVERIFY(g.open(QIODevice::ReadOnly));
    QCOMPARE(g.readAll(), QByteArray("Offset 25\xb0" "C\r\nLine 2\r\n"));

    bool failed = false;
    try {
        box.LoadFile(dir.filePath("missing.txt"));
    } catch (...) {
        failed = true;
    }
    QVERIFY(failed);
    // A failed load throws and leaves the text shown before in place.
    QCOMPARE(box.Text(), QString::fromUtf8("Offset 25\u00b0C\nLine 2\n"));
}

void FormsTest::pageFontsMapToLiberationFaces() {
    FormFonts::Install();
    QCOMPARE(QFont::substitute("MS Sans Serif").toLower(), QString("liberation sans"));
    QCOMPARE(QFont::substitute("Arial").toLower(), QString("liberation sans"));
    QCOMPARE(QFont::substitute("Courier New").toLower(), QString("liberation mono"));
    Form page;
    // The font keeps the name the page asked for. QFontInfo, two lines down, tells which face is
    // really used, so Liberation Sans must be installed where this runs.
    QCOMPARE(page.font().family(), QString("MS Sans Serif"));
    QCOMPARE(page.font().pointSizeF(), 8.0);
    QCOMPARE(QFontInfo(page.font()).family(), QString("Liberation Sans"));
}

void FormsTest::richTextBoxRendersTheEnginesRtfDocuments() {
    RichTextBox box("box");
    box.SetTextRTF("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\colortbl ;\\red255\\green0\\blue0;}"
                   "{\\stylesheet{\\s1 Heading;}}\\pard\\qc\\b Connect\\b0  the {\\i calibrator}\\par "
                   "\\cf1\\fs32 Red \\'b0C\\u8364?\\cf0\\fs20\\par\\ul under\\ulnone line\\line next\\par}");
    // The font, colour and style tables add nothing to the text, and the last \par adds no empty
    // line at its end. Of the two spaces after \b0 the first ends the control word and the second
    // is text.
    QCOMPARE(box.Text(), QString::fromUtf8("Connect the calibrator\nRed \u00B0C\u20AC\nunderline\nnext"));
    QTextCursor c(box.document());
    auto formatAt = [&](int pos) {
        // charFormat describes the character before the cursor, so the cursor goes one past the
        // wanted position.
        c.setPosition(pos + 1);
        return c.charFormat();
    };
    QCOMPARE(formatAt(0).fontWeight(), int(QFont::Bold));
    QCOMPARE(formatAt(8).fontWeight(), int(QFont::Normal));
    QVERIFY(formatAt(12).fontItalic());
    const int red = box.Text().indexOf("Red");
    QCOMPARE(formatAt(red).foreground().color(), QColor(255, 0, 0));
    // RTF gives font sizes in half points, so 32 is 16 points.
    QCOMPARE(formatAt(red).fontPointSize(), 16.0);
    QVERIFY(formatAt(box.Text().indexOf("under")).fontUnderline());
    QVERIFY(!formatAt(box.Text().indexOf("line\n")).fontUnderline());
    QCOMPARE(box.document()->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // Plain text stays plain; an unclosed document shows what it holds.
    box.SetTextRTF("just text");
    QCOMPARE(box.Text(), QStringLiteral("just text"));
    box.SetTextRTF("{\\rtf1 cut {\\b off");
    QCOMPARE(box.Text(), QStringLiteral("cut off"));
}

void FormsTest::richTextBoxRtfText_data() {
    QTest::addColumn<QString>("rtf");
    QTest::addColumn<QString>("text");
    QTest::newRow("hex escape, Windows-1252") << "{\\rtf1\\ansi 25\\'b0C \\'b5A \\'80}" << QString::fromUtf8("25\u00B0C \u00B5A \u20AC");
    QTest::newRow("unicode with fallback") << "{\\rtf1\\uc1 \\u937?hm}" << QString::fromUtf8("\u03A9hm");
    // RTF writes these codes as signed 16-bit numbers, so -3913 stands for 65536 less 3913, which
    // is 61623.
    QTest::newRow("negative unicode") << "{\\rtf1 \\u-3913?}" << QString(QChar(char16_t(61623)));
    QTest::newRow("two fallback characters") << "{\\rtf1\\uc2 \\u937\\'3f\\'3fx}" << QString::fromUtf8("\u03A9x");
    QTest::newRow("escaped braces and backslash") << "{\\rtf1 a\\{b\\}c\\\\d}" << QStringLiteral("a{b}c\\d");
    QTest::newRow("skipped destinations") << "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}}{\\*\\generator Writer;}{\\info{\\title T}}x}"
                                          << QStringLiteral("x");
    QTest::newRow("tab and line") << "{\\rtf1 a\\tab b\\line c}" << QStringLiteral("a\tb\nc");
    QTest::newRow("source line breaks are not text") << "{\\rtf1 one\r\ntwo\\par\r\nthree}" << QStringLiteral("onetwo\nthree");
}

void FormsTest::richTextBoxRtfText() {
    QFETCH(QString, rtf);
    QFETCH(QString, text);
    RichTextBox box("box");
    box.SetTextRTF(rtf);
    QCOMPARE(box.Text(), text);
    // The source is handed back as it was set, not written anew from the document.
    QCOMPARE(box.TextRTF(), rtf);
}


namespace {

// A page whose handlers raise the errors a server refusal raises.
class RaisingForm : public Form {
public:
    RaisingForm() {
        setObjectName("frmRaising");
        auto* layout = new QVBoxLayout(this);
        button = new SonicClickButton("SonicClickGoBtn", "Go", this);
        box = new TextBox("txtBox", this);
        other = new TextBox("txtOther", this);
        layout->addWidget(button);
        layout->addWidget(box);
        layout->addWidget(other);
        // Each handler raises from a different place: a click, a text change, a lost focus and, in
        // Form_KeyUp, a previewed key. One of them throws a standard exception, to cover errors
        // that are not a VBError.
        connect(button, &SonicClickButton::Click, this, [this] {
            // Counted before the throw, so the test can see that a second click still reaches the
            // handler.
            ++clicks;
            throw VBError(-2147221503, "clsSystem.WriteSetupFile", "Error in WriteSetupFile: refused");
        });
        connect(box, &TextBox::Change, this, [] { throw std::runtime_error("bad text"); });
        FormFocus::SetLostFocus(box, [] { throw VBError::TypeMismatch(); });
    }
    SonicClickButton* button;
    TextBox* box;
    TextBox* other;
    int clicks = 0;
    int keyUps = 0;

protected:
    void Form_KeyUp(int& KeyCode, int) override {
        ++keyUps;
        // 114 is the virtual key code of F3, so the other keys typed in the test pass without an
        // error.
        if (KeyCode == 114) throw VBError::Overflow();
    }
};

}  // namespace

// A handler that raises (a click, a typed character, a focus move, a key of
// the page's preview) stops there: its text is shown in a message box and the
// program goes on taking events; nothing reaches the event loop.
void FormsTest::errorsRaisedInHandlersAreShownAndGoNoFurther() {
    QStringList boxes;
    // Takes the place of the real boxes, so nothing waits for an answer. It records the text and
    // the button code together, which also checks the icon asked for.
    Desktop::SetMsgBoxHandler([&boxes](const QString& prompt, int buttons, const QString&) {
        boxes << prompt + "|" + QString::number(buttons);
        return Desktop::vbOK;
    });
    RaisingForm page;
    page.SetKeyPreview(true);
    page.Show();
    QVERIFY(QTest::qWaitForWindowActive(&page));

    QTest::mouseClick(page.button, Qt::LeftButton);
    // A second click, because the first error must not leave the button dead.
    QTest::mouseClick(page.button, Qt::LeftButton);
    QCOMPARE(page.clicks, 2);
    const QString refused = "Error in WriteSetupFile: refused|" + QString::number(Desktop::vbExclamation);
    QCOMPARE(boxes, (QStringList{refused, refused}));

    boxes.clear();
    page.box->setFocus();
    QTest::keyClick(page.box, 'a');
    // The character is in the box although the Change handler raised: the error stops the handler,
    // not the typing.
    QCOMPARE(page.box->Text(), QString("a"));
    QVERIFY(boxes.contains("Error: bad text|" + QString::number(Desktop::vbExclamation)));
    boxes.clear();
    page.other->setFocus();
    QCOMPARE(boxes, QStringList{"Error: Type mismatch|" + QString::number(Desktop::vbExclamation)});

    boxes.clear();
    // The typing above has raised key-ups too, so the count is compared with its value at this
    // point.
    const int keyUps = page.keyUps;
    QTest::keyClick(page.other, Qt::Key_F3);
    QCOMPARE(page.keyUps, keyUps + 1);
    QCOMPARE(boxes, QStringList{"Error: Overflow|" + QString::number(Desktop::vbExclamation)});
    // Still taking events.
    QTest::keyClicks(page.other, "ok");
    QCOMPARE(page.other->Text(), QString("ok"));

    // A page's own timer handler, guarded, the same way.
    boxes.clear();
    QTimer timer;
    timer.setSingleShot(true);
    // A handler connected straight to a Qt signal has no control around it to catch its errors, so
    // the page wraps it in Guarded itself.
    QObject::connect(&timer, &QTimer::timeout, &page, FormHandlers::Guarded([] { throw VBError::Overflow(); }));
    timer.start(0);
    QVERIFY(QTest::qWaitFor([&boxes] { return !boxes.isEmpty(); }, 5000));
    QCOMPARE(boxes, QStringList{"Error: Overflow|" + QString::number(Desktop::vbExclamation)});

    // Text that already begins with "Error in" is shown as it is, where "bad text" above got
    // "Error: " in front. An error without text gets the general message instead of an empty box.
    QCOMPARE(FormHandlers::ErrorBoxText("Error in X: y"), QString("Error in X: y"));
    QCOMPARE(FormHandlers::ErrorBoxText(""), QString("Error: Application-defined or object-defined error"));
}

KESTREL_QTEST_MAIN(FormsTest)
#include "test_Forms.moc"
