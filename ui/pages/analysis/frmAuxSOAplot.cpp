/*
 * Builds a page where the user types a power device's limits and a table of thermal impedance
 * against pulse duration, and hands both to the single-chart graph page. Each edit passes through
 * BoxChanged, which filters the text and enables Graph once the first row is filled. GraphClick
 * copies the box texts and lets the static CheckSOAData turn them into numeric tables; it then
 * shows the returned error, or stores the tables and moves on. Row 0 is the DC row throughout: its
 * duration box is locked, so just its impedance is entered.
 */
#include "ui/pages/analysis/frmAuxSOAplot.h"
#include "ui/forms/FormHandlers.h"
#include "ui/pages/analysis/modAnalysisPages.h"

#include "common/VBConv.h"
#include "ui/forms/RichTextBox.h"
#include "ui/forms/SonicClickButton.h"
#include "ui/forms/TextBox.h"
#include "ui/forms/Twips.h"
#include "ui/pages/common/modPageFrame.h"
#include "ui/graphing/frmAuxGraphT.h"
#include "ui/pages/calib/modCalibPages.h"
#include "ui/shell/modEntryFields.h"
#include "ui/shell/modNumericEntry.h"
#include "ui/shell/modPageStack.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>

namespace {
constexpr int16_t kTaskSOAPlot = 5;
// Row 0 is DC and rows 1 to 5 are pulses. CheckSOAData takes arrays of fixed size 6, so this count
// cannot grow without changing them too.
constexpr int kRows = 6;
}  // namespace

frmAuxSOAplot::frmAuxSOAplot(QWidget* parent)
    : AnalysisPage(QStringLiteral("frmAuxSOAplot"), QStringLiteral("SOA Plotting Utility"), 11800, 9800, parent) {
    using namespace modPageFrame;
    QWidget* main = FrameMain;
    txtBoxGrHeader = AddFolderAndHeaderRows(ComboSetupFName, mDataFolder);

    auto* dev = AddFrame(main, QStringLiteral("FrameDevParams"), QStringLiteral("Device Parameters"), 300, 1200, 6200,
                         3300);
    // The order fixes what each parameter index means in CheckSOAData: 1 junction limit, 2
    // reference temperature, 3 voltage, 4 current, 5 resistance. Element 0 is blank because the
    // boxes count from 1.
    const char* names[6] = {"",
                            "Max. Allowed Junction Temperature",
                            "Maximum Reference Temperature",
                            "Maximum Allowed Voltage, Vds",
                            "Maximum Allowed Current, Ids",
                            "Full-ON Resistance, Rds-on"};
    const char* units[6] = {"", "\u00B0C", "\u00B0C", "V", "A", "ohms"};
    AddNumberRows(dev, txtBoxSOA_Parm, QStringLiteral("LabelSOA_Parm"), QStringLiteral("LabelSOA_Unit"), names, units, 5,
                  {150, 3600, 3900, 1200, 560});

    auto* th = AddFrame(main, QStringLiteral("FrameThermalData"), QStringLiteral("Thermal Data"), 300, 4700, 6200, 4200);
    AddLabel(th, QStringLiteral("LabelPulseDuration"), QStringLiteral("Pulse Duration"), 800, 350, 2000, 330);
    AddLabel(th, QStringLiteral("LabelImpedance"), QStringLiteral("Impedance"), 3400, 350, 2000, 330);
    AddLabel(th, QStringLiteral("LabelPulseUnits"), QStringLiteral("(millisec)"), 800, 650, 2000, 330);
    AddLabel(th, QStringLiteral("LabelImpedUnits"), QStringLiteral("(\u00B0C/W)"), 3400, 650, 2000, 330);
    for (int i = 0; i < kRows; ++i) {
        const int top = 1000 + 500 * i;
        auto* t = txtBoxSOA_T.Add(i, new TextBox(QString(), th));
        Twips::Move(t, 800, top, 1800, 360);
        auto* r = txtBoxSOA_R.Add(i, new TextBox(QString(), th));
        Twips::Move(r, 3400, top, 1800, 360);
        // Row 0 is left out because its duration box holds the text DC, not a number. Messages
        // count rows from 1, so index 1 is named row 2.
        if (i > 0) modNumericEntry::Declare(t, {QStringLiteral("Pulse duration of row %1").arg(i + 1)});
        modNumericEntry::Declare(r, {QStringLiteral("Impedance of row %1").arg(i + 1)});
    }
    // The text counts as filled in HasThermalData and reads as 0 in CheckSOAData. It is set before
    // the Change handlers are connected below, so BoxChanged does not run for it.
    txtBoxSOA_T(0)->SetText(QStringLiteral("DC"));
    txtBoxSOA_T(0)->SetLocked(true);

    rtfBoxInfo = AddInstructions(6800, 100, 4800, 7400);
    LabelErrMsg = AddLabel(main, QStringLiteral("LabelErrMsg"), QString(), 6800, 7950, 4800, 900);
    LabelErrMsg->setWordWrap(true);
    modCalibPages::SetForeColor(LabelErrMsg, modCalibPages::kRed);

    SonicClickGraphBtn = AddButton(main, QStringLiteral("SonicClickGraphBtn"), QStringLiteral("Graph"), 6900, 9000,
                                   1800, 550);
    SonicClickClearBtn = AddButton(main, QStringLiteral("SonicClickClearBtn"), QStringLiteral("Clear"), 9300, 9000,
                                   1800, 550);
    connect(SonicClickGraphBtn, &SonicClickButton::Click, this, [this] { GraphClick(); });
    connect(SonicClickClearBtn, &SonicClickButton::Click, this, [this] { ClearClick(); });

    QList<TextBox*> boxes;
    for (int i = 1; i <= 5; ++i) boxes << txtBoxSOA_Parm(i);
    for (int i = 0; i < kRows; ++i) boxes << txtBoxSOA_T(i) << txtBoxSOA_R(i);
    for (TextBox* b : boxes) {
        connect(b, &TextBox::Change, this, [this, b] { BoxChanged(b); });
        // The box is the context object, so Qt drops this connection when the box is destroyed.
        // Selecting the text on focus lets typing replace the old value.
        connect(qApp, &QApplication::focusChanged, b, FormHandlers::Guarded([b](QWidget*, QWidget* now) {
            if (now == b) b->SelectAllText();
        }));
    }
}

void frmAuxSOAplot::BoxChanged(TextBox* box) {
    // The numeric filter must not touch the DC text.
    if (box != txtBoxSOA_T(0)) modEntryFields::FilterNumericText(box);
    ToggleEnabled(SonicClickGraphBtn, HasThermalData());
}

// Counts filled rows from the top and stops at the first one with a blank box, so the result hangs
// on row 0: an impedance in row 3 alone gives false. It tests for text only; an impedance of 0
// enables Graph and is then refused by CheckSOAData.
bool frmAuxSOAplot::HasThermalData() const {
    int rows = 0;
    for (int i = 0; i < kRows; ++i) {
        auto* t = txtBoxSOA_T(i);
        auto* r = txtBoxSOA_R(i);
        if (t->Text().trimmed().isEmpty() || r->Text().trimmed().isEmpty()) break;
        ++rows;
    }
    return rows > 0;
}

frmAuxSOAplot::~frmAuxSOAplot() = default;

void frmAuxSOAplot::ActivatePage() {
    ToggleEnabled(SonicClickGraphBtn, HasThermalData());
    LabelErrMsg->setText(QString());
    rtfBoxInfo->SetTextRTF(modAnalysisPages::TaskInfoText(kTaskSOAPlot));
    RefillFolderList(ComboSetupFName, mDataFolder);
}

// The DC text stays, since its box is locked and the user could not type it again. The tables of
// the last Graph are kept too, so the Handed getters still report them.
void frmAuxSOAplot::ClearClick() {
    for (int i = 0; i < kRows; ++i) {
        txtBoxSOA_R(i)->SetText(QString());
        if (i > 0) txtBoxSOA_T(i)->SetText(QString());
    }
    for (int i = 1; i <= 5; ++i) txtBoxSOA_Parm(i)->SetText(QString());
    txtBoxGrHeader->SetText(QString());
    LabelErrMsg->setText(QString());
}

// Uses no page state, so it works on texts from elsewhere as well. The outputs are filled while
// the checks run: use them only when the returned text is empty, as an error can leave table
// partly filled and deviceParams unset.
QString frmAuxSOAplot::CheckSOAData(const std::array<QString, 6>& durations, const std::array<QString, 6>& impedances,
                                    const std::array<QString, 6>& parameters, GrArray& table, GrArray& deviceParams) {
    table = GrArray::Make2(1, 2, 0, kRows - 1);
    for (int i = 0; i < kRows; ++i) {
        // The numeric prefix of the text; "DC" and empty boxes give 0.
        const double z = VB::Val(impedances[size_t(i)]);
        const double d = VB::Val(durations[size_t(i)]);
        table(1, i) = z;
        table(2, i) = d;
        // Row 0 needs an impedance; the other rows need both values or neither. A duration of 10
        // with a blank impedance gives true != false and fails, while a fully blank row passes and
        // stays in the table as 0, 0.
        const bool bad = i == 0 ? z == 0.0 : (z == 0.0) != (d == 0.0);
        if (bad) return QStringLiteral("Error: matched pairs of Pulse Duration and Impedance are required.");
    }
    deviceParams = GrArray::Make1(1, 5);
    // A blank box reads as 0, so it fails the test below for parameters 1, 3 and 4 but means 0
    // degrees or 0 ohms for 2 and 5.
    for (int i = 1; i <= 5; ++i) deviceParams(i) = VB::Val(parameters[size_t(i)]);
    // The reference temperature may lie at or below 0 degC and the full-on
    // resistance may be 0; the other limits must be positive.
    for (int i : {1, 3, 4})
        if (deviceParams(i) <= 0.0) return QStringLiteral("Error: Invalid or zero Device Parameters");
    if (deviceParams(1) < deviceParams(2))
        return QStringLiteral("Error: Max. Junction Temp. must be greater than Max. Ref. Temp.");
    return QString();
}

void frmAuxSOAplot::GraphClick() {
    LabelErrMsg->setText(QString());
    std::array<QString, 6> d, z, p;
    for (int i = 0; i < kRows; ++i) {
        d[size_t(i)] = txtBoxSOA_T(i)->Text();
        z[size_t(i)] = txtBoxSOA_R(i)->Text();
    }
    for (int i = 1; i <= 5; ++i) p[size_t(i)] = txtBoxSOA_Parm(i)->Text();
    GrArray table, params;
    const QString err = CheckSOAData(d, z, p, table, params);
    if (!err.isEmpty()) {
        LabelErrMsg->setText(err);
        return;
    }
    // The members change only after the checks pass, so a refused attempt leaves the previously
    // handed data in place.
    mTable = table;
    mParams = params;
    mHeader = txtBoxGrHeader->Text().trimmed();
    frmAuxGraphT& graph = frmAuxGraphT::Instance();
    // The data is set before the page change, so the graph page already has it when it is shown.
    graph.SetSOAplotting(mTable, mParams, mHeader);
    modPageStack::GoToPage(this, &graph);
}
