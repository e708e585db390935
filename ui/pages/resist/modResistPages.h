// Makes the thermal resistance pages reachable: the main page's Thermal
// Resistance button opens the set-up page. The pages of the test areas and
// the resistance pages the others hand over to (the recalibration and run
// pages, the graph page, the accuracy estimate, the key-code window) are
// found here by name; a page without a factory is not part of this build yet,
// and the buttons leading to it stay greyed.
#pragma once

#include "common/Variant.h"

#include <QString>
#include <QStringList>

#include <functional>

class Form;
class QLabel;

namespace modResistPages {

void RegisterPages();
void UnregisterPages();

// A page by its name; null when none is registered.
using PageFactory = std::function<Form*()>;
void SetPageFactory(const QString& pageName, PageFactory factory);
Form* Page(const QString& pageName);
// The names that have a factory, sorted.
QStringList PageNames();

// The name of the file in gDataDir + subFolder whose name equals `file` in
// any case (a definition file copied from another instrument may differ in
// case), or `file` itself when there is none.
QString ExistingNameAnyCase(const QString& subFolder, const QString& file);

// What the graph page, the accuracy dialog and the key-code window read of the
// run page "frmResistTestRun". A run page either implements it beside Form or
// offers the same members by name: the properties IsRunning, NumTests and
// MultiActive and the invokable methods LoadEquilLabel(int, QLabel*),
// UpdateMeasureDelay(int, bool) and GetAccuracyEstimate(int, Variant&).
class RunPageLink {
public:
    virtual ~RunPageLink() = default;
    // True while a thermal resistance test runs.
    virtual bool IsRunning() const = 0;
    // Tests of the run (the graph page offers at most 10 of them).
    virtual int NumTests() const = 0;
    // The current test measures more than one channel.
    virtual bool MultiActive() const = 0;
    // The equilibrium state of channel ch into the label.
    virtual void LoadEquilLabel(int ch, QLabel* label) = 0;
    // A measurement delay (us) picked on the graph page; fromGraph True.
    virtual void UpdateMeasureDelay(int delay, bool fromGraph) = 0;
    // The estimate of channel ch: (1 To 2) of (1 To 3) arrays, see
    // AccuracyEstimate.
    virtual void GetAccuracyEstimate(int ch, Variant& result) = 0;
};
// The run page's link, creating the page when it does not exist yet; null
// when no run page is part of the program.
RunPageLink* RunPage();

// The fields of a measurement row of the engine's Progress event: power, Tj,
// Vj, Tr, instantaneous and average theta, separated by TAB.
QStringList RowFields(const QString& row);
// The junction temperature of a row: its second field as a number (0 when it
// holds none); the fields are not of fixed width.
float RowTj(const QString& row);
// The nominal accuracy estimate of one channel from its newest row, the two
// auxiliary temperatures and thetas of the channel (Empty or "" when there is
// none) and the channel's calibration slope (degC/V): element 1 the three
// thetas (average theta-jr of the row, then the two auxiliary thetas),
// element 2 their accuracies |slope * 0.002 / (Tj - T)| as fractions, ""
// where the temperature difference is 0 or a temperature is missing.
Variant AccuracyEstimate(const QString& row, const Variant& auxTemp1, const Variant& auxTemp2,
                         const Variant& auxTheta1, const Variant& auxTheta2, double slope);

}  // namespace modResistPages
