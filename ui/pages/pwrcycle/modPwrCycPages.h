// Makes the power cycling pages reachable (the main page's Power Cycling
// button and the Power Cycle buttons of the other set-up pages open the
// power-cycling set-up page) and holds what those pages share: the help
// topic, the port colours, reading numbers out of boxes and records.
#pragma once

#include "common/Variant.h"

#include <QString>

class Form;

namespace modPwrCycPages {

constexpr short kHelpTopic = 10;
constexpr int kPorts = 32;

// Back colours (&HBBGGRR) of the power-cycling pages.
constexpr int kLightYellow = 0xC0FFFF;   // RGB 255, 255, 192
constexpr int kLightRed = 0xC0C0FF;      // RGB 255, 192, 192
constexpr int kGrey = 0xC0C0C0;          // RGB 192, 192, 192
constexpr int kRed = 0x0000FF;           // RGB 255, 0, 0

// The power-cycling test being set up, resumed or run (program-wide, beside
// gSetupData): the cycler units and ports it uses, whether it is a resumed
// one, and the run page's two values per port (an Integer table 1..2 x
// 1..ports).
struct PwrCycState {
    short gPwrCycUnits = 0;
    short gPwrCycPorts = 0;
    bool gPwrCycExisting = false;
    Variant gPwrCycPortTable;
};
PwrCycState& PC();
// Back to the start values (as at a program start).
void ResetState();

void RegisterPages();
void UnregisterPages();

// A page by name (the other test areas' pages and the run page); null while
// it is not part of the program.
Form* Page(const QString& pageName);

// The leading number of a box text: "", "-" and text read 0.
double Num(const QString& text);
// Round to the nearest integer, halves to even.
double RoundEven(double v);

// Field i of gSetupData-like records.
Variant Field(const Variant& rec, int i);
QString FieldText(const Variant& rec, int i);
double FieldDbl(const Variant& rec, int i, double fallback = 0);
int FieldInt(const Variant& rec, int i, int fallback = 0);
// Element p of a port array field (27 or 28), fallback when missing.
double PortValue(const Variant& rec, int field, int port, double fallback = 0);
void SetField(Variant& rec, int i, const Variant& v);
// Sets element p of a port array field, making it an array of 32 of that
// type (Long for 27, Single for 28) when it is not one.
void SetPortValue(Variant& rec, int field, int port, const Variant& v);

// The data-file base name of a typed name: trimmed, a final three-letter
// extension dropped and a trailing "_PCyc" (any case) dropped, so "Run7",
// "Run7.txt", "Run7_PCyc" and "Run7_PCyc.txt" all name the test Run7.
QString DataFileBase(const QString& typed);

QString TestDir(int which);

// The server's text of missing pulse parameters with the line after it that
// tells how they are made: the device selected for single tests on the
// cycler units, power pulse tests at the aging and the evaluation current,
// then the device reset. Any other text (a current too small) as it is.
QString WithPulseParamsRoad(const QString& serverText);

// Reads (bRead) or writes the condition file of the ongoing test named by
// rec. The server keeps a refusal (another power device, a damaged file) to
// itself and hands it out as field 30 of its next record: that text is put
// into rec's field 30, empty when the file was read or written.
void ReadWriteOnGoing(Variant& rec, bool bRead);

// What the run page asks of the graph page (which implements it).
class GraphPageLink {
public:
    virtual ~GraphPageLink() = default;
    virtual void UpdateData(const Variant& data, bool bHisto, bool bRedraw) = 0;
    virtual void SetSetupFName(const QString& name) = 0;
    virtual void SetSaveBmpName(const QString& name) = 0;
    virtual bool isFullScreenMode() const = 0;
    virtual void RestoreQuadMode() = 0;
    virtual void ErasePPPwrDataArray() = 0;
    virtual void SetGrSaved(bool saved) = 0;
};
// The graph page, null while it is not part of the program.
GraphPageLink* GraphLink();

}  // namespace modPwrCycPages
