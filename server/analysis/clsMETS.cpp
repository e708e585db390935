/*
 * Turns captured cooling transients into a merged impedance curve, a time-constant spectrum, RC
 * networks and structure functions. The steps pass results on through member arrays, so order
 * matters: HeuristicFilter, optionally LowPassFilter, METS, DiscreteModel, Foster, FosterToCauer,
 * StructureFunction. A step whose input array is still unsized refuses and names the step that
 * makes it. Errors travel as exceptions inside a step and mostly leave it as false plus errmsg.
 * The steps share one parameter set, backed by an XML file that METS reads again on each run. The
 * VBArray overloads at the end lend the caller's storage to the DArray versions.
 */
#include "server/analysis/clsMETS.h"

#include "common/VBConv.h"
#include "server/analysis/modModel.h"
#include "platform/folders/Folders.h"

#include <Eigen/Dense>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <charconv>
#include <cmath>

using Aux_Math::DArray;
using Aux_Math::Div;

namespace {

const char* const kParamFileName = "METSParams.xml";

// Element names of the parameter file, in the order they are written and
// read, with their comment and parameter index.
struct ParamElement {
    // Looked up by name when reading, so the order of the table matters only for the written file.
    // The text goes into the XML unescaped and therefore has to be a valid element name.
    const char* name;
    const char* comment;
    // Position in the ParamSet. ReadParam also searches the table by this index to name a bad
    // parameter in its message.
    int index;
    // True sends the value read through CIntRound; false stores it as a double. StructFcnCutoffLog
    // has false here, so it starts as the Integer of MakeDefaultParams and is a Double once it has
    // been read from the file.
    bool integer;
};
const ParamElement kParamElements[] = {
    {"LowPassFilterLen", "Default is 19. Range is from 3 to 31, odd numbers only.", kPT_LoPassFilterLen, true},
    {"METSDifferentiatorLen", "Default is 7.", kPT_LagrangeDiffLen, true},
    {"METSKernelOrder", "Default is 13.", kPT_METSKernelOrder, true},
    {"TimeConstantsPerDecade", "Default is 15.", kPT_ExpsPerDec, true},
    {"HeuristicFilterPtsPerDecade", "Default is 15.", kPT_HFPtsPerDec, true},
    {"PowerStepAmplitude", "Default is 1.0.", kPT_PwrStepAmp, false},
    {"RemoveBelowFractOfMaxZ", "Default is .00001.", kPT_RemoveBelowFract, false},
    {"StructFcnCutoffLog", "Default is 4.", kPT_SFYCutoffLog, false},
};

// The type of each Variant matters as well as its value: ParamText writes Integer values through
// toLong and Double values as the shortest text that reads back unchanged.
clsMETS::ParamSet MakeDefaultParams() {
    clsMETS::ParamSet p;
    p[kPT_LoPassFilterLen] = Variant(int16_t(19));
    p[kPT_METSKernelOrder] = Variant(int16_t(13));
    p[kPT_LagrangeDiffLen] = Variant(int16_t(7));
    p[kPT_ExpsPerDec] = Variant(int16_t(15));
    p[kPT_HFPtsPerDec] = Variant(int16_t(15));
    p[kPT_SFYCutoffLog] = Variant(int16_t(4));
    p[kPT_RemoveBelowFract] = Variant(0.05);
    p[kPT_PwrStepAmp] = Variant(1.0);
    return p;
}

// Shortest C-locale text that reads back to the same double.
QString NumberText(double v) {
    // The shortest form of a double needs at most 24 characters, so the buffer cannot run out and
    // the error code needs no test. to_chars writes no terminating zero, hence the explicit length
    // taken from r.ptr.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// Text of a parameter for the XML file. Types that are not numbers fall to the default branch,
// because a caller may have stored such a value through let_METSParams; WriteMETSParams escapes
// the result.
QString ParamText(const Variant& v) {
    switch (v.type()) {
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte:
    case VarType::Boolean:
        return QString::number(v.toLong());
    case VarType::Single:
    case VarType::Double:
        return NumberText(v.toDouble());
    default:
        return v.toString();
    }
}

double Ln(double x) {
    // The negated comparison also refuses NaN, which x <= 0 would let through. Without the test, a
    // time of 0 would give minus infinity and spoil the logarithmic step that METS divides by.
    if (!(x > 0.0)) throw VBError::InvalidProcedureCall();
    return std::log(x);
}

// True when any element is not greater than 0 (NaN included).
bool HasNonPositive(const DArray& values) {
    for (int i = values.LBound(); i <= values.UBound(); ++i)
        if (!(*values.At(i) > 0.0)) return true;
    return false;
}

// METS calls this after scaling the spectrum, so that an infinity or NaN from the arithmetic
// becomes an overflow error and does not reach DiscreteModel. An array without values passes.
bool AllFinite(const DArray& values) {
    for (double v : values.Values())
        if (!std::isfinite(v)) return false;
    return true;
}

// A numbered error whose description goes on with what is wrong, naming the
// input and the rule.
[[noreturn]] void Refuse(int32_t number, const QString& source, const QString& detail) {
    throw VBError(number, source, clsMETS::METSErrorText(number) + QStringLiteral(": ") + detail);
}

// Six significant digits, for messages only. Values that must read back unchanged go through
// NumberText.
QString Num(double v) { return QString::number(v, 'g', 6); }

// Two input arrays of one curve or network (names tell which): both there,
// with the same bounds.
void RequirePair(const DArray& a, const DArray& b, const char* aName, const char* bName, const QString& source) {
    // Both arrays are tested for presence before their bounds are compared, so the message names
    // the missing array instead of reporting a mismatch. The pairs hold pointers, which avoids
    // copying the arrays.
    for (const auto& [arr, name] : {std::pair{&a, aName}, std::pair{&b, bName}})
        if (!arr->IsSized())
            Refuse(clsMETS::kMETSErrArgument, source, QStringLiteral("the %1 are unsized").arg(QString::fromUtf8(name)));
    if (!Aux_Math::SameBounds(a, b))
        Refuse(clsMETS::kMETSErrBounds, source,
               QStringLiteral("the %1 run from %2 to %3, the %4 from %5 to %6")
                   .arg(QString::fromUtf8(aName))
                   .arg(a.LBound())
                   .arg(a.UBound())
                   .arg(QString::fromUtf8(bName))
                   .arg(b.LBound())
                   .arg(b.UBound()));
}

// A term's value the caller gives: a finite number (else "Invalid
// argument"), above 0 or, with zeroAllowed, of 0 or more (else the negative
// value's error).
void RequireTermValue(double v, bool zeroAllowed, int term, const char* what, const char* unit, const QString& source) {
    // The finite test has to come before the sign test: with zeroAllowed a NaN would pass v < 0
    // unnoticed, and plus infinity would pass either sign test.
    const QString head = QStringLiteral("term %1: the %2 %3%4").arg(term).arg(QString::fromUtf8(what), Num(v), QString::fromUtf8(unit));
    if (!std::isfinite(v)) Refuse(clsMETS::kMETSErrArgument, source, head + QStringLiteral(" is not a finite number"));
    if (zeroAllowed ? v < 0 : !(v > 0))
        Refuse(clsMETS::kMETSErrNegative, source,
               head + (zeroAllowed ? QStringLiteral(" is below 0") : QStringLiteral(" is not above 0")));
}

// An input array that starts at index 0 (name tells which).
void RequireFromZero(const DArray& a, const char* name, const QString& source) {
    if (a.LBound() != 0)
        Refuse(clsMETS::kMETSErrLBound, source,
               QStringLiteral("the %1 start at index %2").arg(QString::fromUtf8(name)).arg(a.LBound()));
}

// A capture (there, of equal bounds) as the merge needs it: from index 0, at
// least minPoints points (name tells which capture), strictly ascending
// finite times after the switch-off (above 0) and finite values. Anything
// else is not a transient the merge can take.
void CheckCapture(const DArray& t, const DArray& y, const QString& source, const char* name, int minPoints) {
    const QString capture = QString::fromUtf8(name);
    // "the final readings hold", "the short capture holds".
    auto verb = [&](const char* one, const char* many) {
        return QString::fromUtf8(capture.endsWith(QLatin1Char('s')) ? many : one);
    };
    // Binds the error number and the source, so the tests below supply only the detail. It throws
    // through Refuse, which means that code after a call runs only when the test held.
    auto refuse = [&](const QString& what) { Refuse(clsMETS::kMETSErrTransient, source, what); };
    const int lb = t.LBound();
    const int ub = t.UBound();
    if (lb != 0)
        Refuse(clsMETS::kMETSErrLBound, source,
               QStringLiteral("the %1 %2 at index %3").arg(capture, verb("starts", "start")).arg(lb));
    // Has to precede the pointer access below, which reads the first point. With minPoints of at
    // least 1, pt[0] then exists.
    if (ub - lb + 1 < minPoints)
        refuse(QStringLiteral("the %1 %2 %3, fewer than the %4 points the merge needs")
                   .arg(capture, verb("holds", "hold"))
                   .arg(ub - lb + 1 == 1 ? QStringLiteral("1 point") : QStringLiteral("%1 points").arg(ub - lb + 1))
                   .arg(minPoints));
    const double* pt = t.At(lb);
    const double* py = y.At(lb);
    // A NaN as first time is refused here as well, because the comparison is negated. An infinite
    // first time passes this test and is caught by the loop.
    if (!(pt[0] > 0.0))
        Refuse(clsMETS::kMETSErrNegative, source,
               QStringLiteral("the %1 %2 at %3 s; the samples follow the switch-off, above 0 s")
                   .arg(capture, verb("starts", "start"), Num(pt[0])));
    // The strict rise, together with the test of pt[0], makes every time positive, so the sign
    // needs no test per point. Equal neighbouring times are refused too: 0.1 followed by 0.1 does
    // not rise.
    for (int i = 0; i <= ub - lb; ++i) {
        const QString point = QStringLiteral("point %1 of the %2: ").arg(i).arg(capture);
        if (!std::isfinite(pt[i])) refuse(point + QStringLiteral("the time %1 is not a finite number").arg(Num(pt[i])));
        if (!std::isfinite(py[i])) refuse(point + QStringLiteral("the value %1 is not a finite number").arg(Num(py[i])));
        if (i > 0 && !(pt[i] > pt[i - 1]))
            refuse(point + QStringLiteral("the time %1 s does not rise above the %2 s of point %3")
                               .arg(Num(pt[i]), Num(pt[i - 1]))
                               .arg(i - 1));
    }
}

// A capture that is there at all (name tells which).
void RequireCapture(const DArray& t, const DArray& y, const QString& source, const char* name) {
    // Called before RequirePair, so a capture that was never taken is reported as an invalid
    // transient that names the capture, not as an unsized argument.
    if (!t.IsSized() || !y.IsSized())
        throw VBError(clsMETS::kMETSErrTransient, source,
                      clsMETS::METSErrorText(clsMETS::kMETSErrTransient) +
                          QStringLiteral(": no %1").arg(QString::fromUtf8(name)));
}

// A step's input that an earlier step makes (maker), missing until it ran.
void RequireInput(const DArray& a, const char* what, const char* maker, const QString& source) {
    // Guards the order of the steps. An unsized member array means that its maker has not produced
    // a result yet, and the message tells the user which step to run first.
    if (!a.IsSized())
        throw VBError(clsMETS::kMETSErrArgument, source,
                      QStringLiteral("No %1 yet: %2 makes it").arg(QString::fromUtf8(what), QString::fromUtf8(maker)));
}

}  // namespace

// --- Construction, parameters and errors ------------------------------------------

QString clsMETS::DefaultParamFile() {
    // The server's application-data folder (where sysparam.dat lives).
    return Folders::Join(Folders::CommonAppData(), QStringLiteral("Quorvane\\") + QString::fromLatin1(kParamFileName));
}

clsMETS::clsMETS() : clsMETS(DefaultParamFile()) {}

clsMETS::clsMETS(const QString& paramFile) : mParamFile(paramFile) {
    // The file is laid over the defaults. Without a readable file the defaults stand, and an
    // element missing from the file keeps its default. The result is ignored, so construction does
    // not fail because of a missing or malformed file.
    ParamSet local = MakeDefaultParams();
    mDefaultParams = local;
    QString ignored;
    ReadMETSParams(local, ignored);
    mParams = local;
}

clsMETS::~clsMETS() {
    // Saves the current parameters only over a file that is already there; creating the file is
    // left to let_ParamSet and METS. The outcome is dropped, as a destructor has no way to report
    // it, and WriteMETSParams itself catches standard exceptions.
    if (QFileInfo::exists(mParamFile)) {
        QString ignored;
        WriteMETSParams(mParamFile, mParams, ignored);
    }
}

QString clsMETS::METSErrorText(int32_t number) {
    switch (number) {
    case kMETSErrBounds: return QStringLiteral("Both input arrays must have the same bounds");
    case kMETSErrArgument: return QStringLiteral("Invalid argument");
    case kMETSErrOverlap: return QStringLiteral("Time intervals must overlap in order to use this routine");
    case kMETSErrLBound: return QStringLiteral("LBound of input arrays must be zero");
    case kMETSErrNegative: return QStringLiteral("One of the elements in an input array has a negative value");
    case kMETSErrExpsPerDecade:
        return QStringLiteral("Too many exponentials per decade compatible with the number of points per decade");
    case kMETSErrWattage: return QStringLiteral("Input wattage P is undefined");
    case kMETSErrTransient: return QStringLiteral("Invalid input transient");
    default: return QStringLiteral("Unknown error");
    }
}

void clsMETS::RaiseMETSError(int32_t number, const QString& source) {
    // Raises the general sentence alone. Refuse is the variant that appends which input broke
    // which rule.
    throw VBError(number, source, METSErrorText(number));
}

namespace {

// A parameter as a step reads it; one that the caller stored as no number
// (METSParams let and the properties take any value) is refused naming it.
template <class T, class Read>
T ReadParam(const clsMETS::ParamSet& params, int index, Read read) {
    // A value that is no number and a conversion that throws both end at the single refusal below,
    // so the caller gets the same message naming the parameter in either case.
    const Variant& v = params[size_t(index)];
    try {
        if (!v.isArray() && VB::IsNumeric(v)) return read(v);
    } catch (const std::exception&) {
    }
    // The index serves as the name when no table entry has it, so the message still identifies the
    // element.
    QString name = QStringLiteral("%1").arg(index);
    for (const ParamElement& e : kParamElements)
        if (e.index == index) name = QString::fromUtf8(e.name);
    throw VBError(13, QString(),
                  QStringLiteral("the parameter %1 (element %2 of METSParams) is %3, not a number the step can use")
                      .arg(name)
                      .arg(index)
                      .arg(modModel::ShownValue(v)));
}

}  // namespace

// Reads mParams anew on each call, with no cached value. METS relies on this: after it has
// replaced mParams from the file, the same accessors return the new values.
double clsMETS::ParamDouble(int index) const {
    return ReadParam<double>(mParams, index, [](const Variant& v) { return v.toDouble(); });
}
int16_t clsMETS::ParamInteger(int index) const {
    return ReadParam<int16_t>(mParams, index, [](const Variant& v) { return v.toInteger(); });
}

int16_t clsMETS::LoPassFilterLen() { return ParamInteger(kPT_LoPassFilterLen); }
int16_t clsMETS::METSDiffLen() { return ParamInteger(kPT_LagrangeDiffLen); }
int16_t clsMETS::METSKernelOrder() { return ParamInteger(kPT_METSKernelOrder); }
int16_t clsMETS::ExpsPerDecade() { return ParamInteger(kPT_ExpsPerDec); }
int16_t clsMETS::HFPtsPerDecade() { return ParamInteger(kPT_HFPtsPerDec); }
double clsMETS::PwrStepAmplitude() { return ParamDouble(kPT_PwrStepAmp); }
double clsMETS::RemoveBelowFract() { return ParamDouble(kPT_RemoveBelowFract); }

void clsMETS::let_ParamSet(const ParamSet& value) {
    // The new set is in force even when the file cannot be written, since the write result is
    // dropped. Unlike the destructor, this writes whether or not the file exists already.
    mParams = value;
    QString ignored;
    WriteMETSParams(mParamFile, mParams, ignored);
}

bool clsMETS::ReadMETSParams(ParamSet& params, QString& errmsg) const {
    QFile file(mParamFile);
    // False with errmsg untouched means that there is no readable file; malformed XML below
    // returns the same way. In both cases params has not been changed.
    if (!file.open(QIODevice::ReadOnly)) return false;
    QDomDocument doc;
    if (!doc.setContent(&file)) return false;
    const QDomElement root = doc.documentElement();
    // If one element throws, those before it have already been stored in params. A caller that
    // must not end up with a mixture has to pass a copy, as METS does.
    try {
        for (const ParamElement& e : kParamElements) {
            const QDomElement el = root.firstChildElement(QString::fromLatin1(e.name));
            if (el.isNull()) continue;
            const double v = VB::Val(el.text());
            if (e.integer)
                params[size_t(e.index)] = Variant(Aux_Math::CIntRound(v));
            else
                params[size_t(e.index)] = Variant(v);
        }
    } catch (const std::exception& err) {
        errmsg = modModel::ErrorDescription(err);
        return false;
    }
    return true;
}

bool clsMETS::WriteMETSParams(const QString& path, const ParamSet& params, QString& errmsg) {
    try {
        // The text is assembled by hand to control comments, tabs and CRLF line ends. Only the
        // value is escaped, because names and comments come from the constant table while a value
        // can be whatever text a caller stored.
        QString text = QStringLiteral("<?xml version=\"1.0\"?>\r\n");
        text += QStringLiteral("<!--Parameters for the Multi-Exponential Transient Spectroscopy (METS) method.-->\r\n");
        text += QStringLiteral("<METSParams>\r\n");
        for (const ParamElement& e : kParamElements) {
            const QString name = QString::fromLatin1(e.name);
            text += QStringLiteral("\t<!--") + QString::fromLatin1(e.comment) + QStringLiteral("-->\r\n");
            text += QStringLiteral("\t<") + name + QLatin1Char('>') + ParamText(params[size_t(e.index)]).toHtmlEscaped() +
                    QStringLiteral("</") + name + QStringLiteral(">\r\n");
        }
        text += QStringLiteral("</METSParams>\r\n");

        const QFileInfo info(path);
        // Creates the missing folders of the path; a folder that already exists counts as success.
        if (!QDir().mkpath(info.absolutePath())) {
            errmsg = QStringLiteral("Path not found");
            return false;
        }
        // QSaveFile writes to a temporary file and replaces the target in commit, so a failed
        // write leaves the previous file intact. The result of write needs no test of its own,
        // because commit fails after a write error.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            errmsg = QStringLiteral("Permission denied");
            return false;
        }
        file.write(text.toUtf8());
        if (!file.commit()) {
            errmsg = QStringLiteral("Permission denied");
            return false;
        }
        return true;
    } catch (const std::exception& err) {
        errmsg = modModel::ErrorDescription(err);
        return false;
    }
}

// Chooses parameters from the length of the curve when no file gives them. It overwrites each
// entry that MakeDefaultParams sets, including a power step the caller has chosen.
void clsMETS::SetAutoParams(int lowerBound, int upperBound) {
    mParams[kPT_LagrangeDiffLen] = Variant(int16_t(7));
    mParams[kPT_ExpsPerDec] = Variant(int16_t(15));
    mParams[kPT_HFPtsPerDec] = Variant(int16_t(15));
    mParams[kPT_SFYCutoffLog] = Variant(int16_t(4));
    mParams[kPT_RemoveBelowFract] = Variant(0.05);
    mParams[kPT_PwrStepAmp] = Variant(1.0);
    // Counts blocks of 15 points; shorter curves get a lower kernel order and a shorter filter.
    // Bounds 0 to 104 give 106 / 15 = 7.07, so n is 7, the order 11 and the filter length 17. From
    // n = 8 on, 13 and 19 stay.
    const int n = int(std::floor(double(upperBound - lowerBound + 2) / 15.0));
    int16_t order = 13;
    int16_t filterLen = 19;
    if (n <= 5) {
        order = 7;
        filterLen = 11;
    } else if (n == 6) {
        order = 9;
        filterLen = 13;
    } else if (n == 7) {
        order = 11;
        filterLen = 17;
    }
    mParams[kPT_METSKernelOrder] = Variant(order);
    mParams[kPT_LoPassFilterLen] = Variant(filterLen);
}

// --- Curve merging, decimation and low-pass filtering -----------------------------

bool clsMETS::HeuristicFilter(const DArray& t1, const DArray& y1, const DArray& t2, const DArray& y2,
                              const DArray& t3, const DArray& y3, const DArray& t4, const DArray& y4,
                              bool bNoHeatData, QString& errmsg) {
    // Merges the short, mid and final captures into one curve on a logarithmic time grid. The
    // checks finish before mTZTime and mTZData are touched, so a refused call keeps the previous
    // merged curve. With bNoHeatData the first two arrays are not looked at.
    errmsg.clear();
    const QString src = QStringLiteral("HeuristicFilter");
    try {
        // The order of the checks decides the message: first presence, then matching bounds, then
        // parameters, then the contents of the captures. CheckCapture relies on the first two, as
        // it reads times and values by one common index.
        RequireCapture(t2, y2, src, "short capture");
        RequireCapture(t3, y3, src, "mid capture");
        RequireCapture(t4, y4, src, "final readings");
        if (!bNoHeatData) RequireCapture(t1, y1, src, "heating curve");
        if (!bNoHeatData) RequirePair(t1, y1, "times of the heating curve", "values of the heating curve", src);
        RequirePair(t2, y2, "times of the short capture", "values of the short capture", src);
        RequirePair(t3, y3, "times of the mid capture", "values of the mid capture", src);
        RequirePair(t4, y4, "times of the final readings", "values of the final readings", src);
        if (HFPtsPerDecade() <= 0) RaiseMETSError(kMETSErrArgument, src);
        const double pwr = PwrStepAmplitude();
        if (pwr == 0.0) RaiseMETSError(kMETSErrArgument, src);
        // The merge starts from the mean of the first four short samples and
        // blends each capture into the next, so each goes on beyond the one
        // before it.
        CheckCapture(t2, y2, src, "short capture", 4);
        CheckCapture(t3, y3, src, "mid capture", 2);
        CheckCapture(t4, y4, src, "final readings", 2);
        const struct {
            const DArray *before, *after;
            const char *beforeName, *afterName;
        } seams[] = {{&t2, &t3, "short capture", "mid capture"}, {&t3, &t4, "mid capture", "final readings"}};
        for (const auto& seam : seams) {
            // Only the end times are compared. If a capture ended no later than the one before it,
            // the seam code would have no data beyond the switch time T to blend in.
            const double endBefore = (*seam.before)(seam.before->UBound()), endAfter = (*seam.after)(seam.after->UBound());
            if (!(endAfter > endBefore))
                Refuse(kMETSErrOverlap, src,
                       QStringLiteral("the %1 at %2 s, not after the %3, which ends at %4 s; each capture goes on "
                                      "beyond the one before it")
                           .arg(QString::fromUtf8(seam.afterName) +
                                    (QString::fromUtf8(seam.afterName).endsWith(QLatin1Char('s')) ? QStringLiteral(" end")
                                                                                                  : QStringLiteral(" ends")),
                                Num(endAfter), QString::fromUtf8(seam.beforeName), Num(endBefore)));
        }
        // A transient falls from above 0 after switch-off; captures without a
        // value above 0 (all 0, or negated) hold none, and captures that end
        // where they began are no cooling.
        double top = 0.0;
        // top starts at 0 and so stays 0 when no value is positive. The values are known to be
        // finite at this point, so no NaN can disturb the maximum.
        for (const DArray* y : {&y2, &y3, &y4})
            for (double v : y->Values()) top = std::max(top, v);
        if (!(top > 0.0))
            throw VBError(kMETSErrTransient, src,
                          METSErrorText(kMETSErrTransient) + QStringLiteral(": no captured value lies above 0"));
        // A start of 2.0 needs a fall of more than 0.2: an end at 1.85 is refused, one at 1.7
        // passes. The absolute value keeps the demanded fall positive for a negative start too.
        const double first = (y2(0) + y2(1) + y2(2) + y2(3)) / 4, last = y4(y4.UBound());
        constexpr double kLeastFall = 0.1;
        if (!(first - last > kLeastFall * std::fabs(first)))
            Refuse(kMETSErrTransient, src,
                   QStringLiteral("the captures do not fall: from %1 at the first short samples to %2 at the last "
                                  "final reading; a cooling transient falls from its start toward 0, by a tenth of it "
                                  "at least")
                       .arg(Num(first), Num(last)));
        // The heating curve contributes only the mean of its last five values, so it needs neither
        // index 0 nor ascending times. Its times serve only for the presence and bounds checks.
        if (!bNoHeatData) {
            if (y1.LBound() != t1.LBound() || y1.Count() < 5)
                Refuse(kMETSErrTransient, src, QStringLiteral("the heating curve holds fewer than the 5 points of its end level"));
            for (int i = y1.LBound(); i <= y1.UBound(); ++i)
                if (!std::isfinite(y1(i)))
                    Refuse(kMETSErrTransient, src,
                           QStringLiteral("point %1 of the heating curve: the value %2 is not a finite number").arg(i).arg(Num(y1(i))));
        }

        // The grid has to begin at index 0, as z is sized from 0 to N to match it. From here on
        // the members are being rewritten, so a later exception leaves a partly filled curve.
        mTZTime = Aux_Math::LogSpacedGrid(1e-7, t4(t4.UBound()), HFPtsPerDecade());
        const int N = mTZTime.UBound();
        mTZData.ReDim(0, N);
        const DArray& t = mTZTime;
        DArray& z = mTZData;

        const double t2last = t2(t2.UBound());
        const double t3last = t3(t3.UBound());
        // This one index runs through all the loops below, each going on where the previous one
        // stopped. Grid points up to the first short sample have no data of their own and take the
        // mean of the first four samples.
        int i = Aux_Math::SearchIndexAscending(t, t2(0));
        const double start = (y2(0) + y2(1) + y2(2) + y2(3)) / 4;
        for (int k = 0; k <= i; ++k) z(k) = start;

        // c is half the distance to the next grid time, that is, half the width of the averaging
        // bin. It starts at 0, so the first loop test compares the bare grid time with the end of
        // the short capture.
        double c = 0.0;
        auto stepC = [&] { c = (t(i + 1) - t(i)) / 2; };
        // Averages a bin that straddles the switch time T: capture a supplies the part before T,
        // capture b the part after, each weighted by its width. With t = 10, c = 2 and T = 11 the
        // widths are 3 and 1, so means of 5 and 1 give (3 * 5 + 1 * 1) / 4 = 4.
        auto seam = [&](const DArray& ta, const DArray& ya, const DArray& tb, const DArray& yb, double T) {
            const double A = Aux_Math::WeightedBinMeanAscending(ta, ya, t(i) - c, T);
            const double B = Aux_Math::WeightedBinMeanAscending(tb, yb, T, t(i) + c);
            z(i) = Div((c + T - t(i)) * A + (c + t(i) - T) * B, 2 * c);
        };
        // Short capture.
        while (!(t(i) + c >= t2last || i >= N)) {
            stepC();
            z(i) = Aux_Math::RangeMeanAscending(t2, y2, t(i) - c, t(i) + c);
            ++i;
        }
        // Seam of short and mid capture.
        while (!(t(i) - c >= t2last || i >= N)) {
            // Runs while a bin still begins before the end of the short capture. After that the
            // mid capture covers the bin alone and the plain mean takes over.
            seam(t2, y2, t3, y3, t2last);
            ++i;
            stepC();
        }
        // Mid capture.
        while (!(t(i) + c >= t3last || i >= N)) {
            stepC();
            z(i) = Aux_Math::RangeMeanAscending(t3, y3, t(i) - c, t(i) + c);
            ++i;
        }
        // Seam of mid capture and final readings.
        bool reachedEnd = false;
        while (t(i) - c < t3last) {
            if (i >= N) {
                reachedEnd = true;
                break;
            }
            stepC();
            seam(t3, y3, t4, y4, t3last);
            ++i;
        }
        // Final readings.
        if (!reachedEnd) {
            while (i < N) {
                stepC();
                z(i) = Aux_Math::RangeMeanAscending(t4, y4, t(i) - c, t(i) + c);
                ++i;
            }
        }
        // The last grid point has no successor to define a bin width, so it uses the half-width
        // set last. The loops above stop before N and leave this value to be filled here.
        z(N) = Aux_Math::RangeMeanAscending(t4, y4, t(N) - c, t(N) + c);

        // Without heating data mThermResist keeps its earlier value. METS then has to derive it,
        // by bCalcThermR, or scales the spectrum with whatever is stored.
        if (!bNoHeatData) mThermResist = Aux_Math::ArrayMean(y1, y1.UBound() - 4, y1.UBound()) - Div(z(N), pwr);

        // The first negative value from grid point 20 on ends the usable curve, and everything
        // after it becomes 0. Since the search starts at 20, cut = 0 can stand for no cut at all.
        int cut = 0;
        for (int k = 20; k <= N; ++k) {
            if (z(k) < 0) {
                for (int j = k; j <= N; ++j) z(j) = 0.0;
                cut = k;
                break;
            }
        }
        if (cut > 0) {
            // The kink left by the cut is smoothed only when the cut lies strictly between 0.02
            // and 0.5 s. The comparison is made in single precision, which settles times right at
            // those limits.
            const float tc = float(t(cut));
            if (tc > 0.02f && tc < 0.5f) SmoothJoin(cut);
        }
        return true;
    } catch (const std::exception& e) {
        errmsg = modModel::ErrorDescription(e);
        return false;
    }
}

// Replaces the eleven points around the cut by A * x^a with x = cut + 5 - i. The curve then meets
// the data at cut - 5, where x is 10, and reaches 0 at cut + 5. The exponent is the first one,
// from 1.1 upwards, whose slope at the join is no smaller than that of the data.
void clsMETS::SmoothJoin(int cut) {
    DArray& z = mTZData;
    try {
        float a = 1.0f;
        while (a <= 30.0f) {
            a = a + 0.1f;
            // This choice of A makes A * 10^a equal to z(cut - 5), so the model slope below
            // amounts to a * z(cut - 5) / 10. If z is 1 at cut - 5 and 1.6 at cut - 8, the data
            // slope is 0.2 and the search ends at about a = 2.
            const float A = float(z(cut - 5) / std::pow(10.0, double(a)));
            const float dataSlope = float((z(cut - 8) - z(cut - 5)) / 3);
            const float modelSlope = float(double(a) * double(A) * std::pow(10.0, double(a) - 1));
            if (dataSlope > modelSlope) continue;
            for (int i = cut - 5; i <= cut + 5; ++i) z(i) = double(A) * std::pow(double(cut - i + 5), double(a));
            return;
        }
        // Reached when the data fall too steeply for the exponents tried. Each zeroed point gets a
        // small share of its mirror point before the cut, 2 % at distance 4 up to 8 % at distance
        // 1. The point after the cut is written first because it needs the old value of its
        // mirror.
        for (int n = 4; n >= 1; --n) {
            const double w = (10.0 - 2 * n) / 100.0;
            z(cut + n) = z(cut + n) + w * z(cut - n);
            z(cut - n) = z(cut - n) * (1 + w);
        }
    } catch (const std::exception&) {
        // An index beyond the curve ends the reshaping; what was written stays.
    }
}

// Extends the merged curve towards longer times at its own spacing, filled with 0 or with its last
// value. It changes mTZTime and mTZData in place, so calling it again extends the curve further.
bool clsMETS::DecAdd(int16_t NumDecs, bool bZeroFill, QString& errmsg) {
    errmsg.clear();
    const QString src = QStringLiteral("DecAdd");
    try {
        RequireInput(mTZData, "merged curve", "HeuristicFilter", src);
        if (!Aux_Math::SameBounds(mTZTime, mTZData)) RaiseMETSError(kMETSErrBounds, src);
        if (NumDecs < 1) RaiseMETSError(kMETSErrArgument, src);
        if (mTZTime.Count() < 2)
            Refuse(kMETSErrArgument, src,
                   QStringLiteral("the merged curve holds 1 point; DecAdd goes on at the ratio of its last two times"));
        DArray& t = mTZTime;
        DArray& z = mTZData;
        const int L = t.LBound();
        const int U = t.UBound();
        const double fill = bZeroFill ? 0.0 : z(U);
        // The ratio of the last two times gives the spacing, and the inverse of its decimal
        // logarithm the points per decade. A ratio of 1.166 has a logarithm of 0.0667, which gives
        // 15 points.
        const double f = t(U) / t(U - 1);
        const int P = Aux_Math::CLngRound(Div(1.0, Aux_Math::DecLog(f)));
        // Computed in 64 bits, because the product of decades and points per decade can exceed a
        // 32-bit index. The range is tested before narrowing.
        const long long E64 = (long long)NumDecs * P + U;
        if (E64 > 2147483647LL || E64 < -2147483648LL) throw VBError::Overflow();
        const int E = int(E64);
        const double lastLog = Aux_Math::DecLog(t(U));
        t.ReDimPreserve(L, E);
        z.ReDimPreserve(L, E);
        for (int i = U + 1; i <= E; ++i) {
            t(i) = f * t(i - 1);
            z(i) = fill;
        }
        // Trims the extension to a whole decade, whatever NumDecs asks for. A last time of 50 s
        // has a logarithm of 1.7, so the limit is 1 + 2 = 3, that is, 1000 s. The limit lies more
        // than one decade beyond the old end, so no original point is lost.
        const float limit = float(std::floor(lastLog) + 2);
        int j = E;
        while (float(Aux_Math::DecLog(t(j))) > limit && j > L) --j;
        t.ReDimPreserve(L, j);
        z.ReDimPreserve(L, j);
        return true;
    } catch (const std::exception& e) {
        errmsg = modModel::ErrorDescription(e);
        return false;
    }
}

// Cuts a curve down to the part where it changes, plus a margin of n - 1 points that is widened to
// the next decade mark on either side. On false both arrays are as they were.
bool clsMETS::FrameTZDecades(DArray& t, DArray& z, int n) {
    try {
        const int lb = z.LBound();
        const int ub = z.UBound();
        double zmax = 0.0;
        for (int i = lb; i <= ub; ++i)
            if (z(i) > zmax) zmax = z(i);
        int hi = 0;
        int lo = 0;
        // Scanning from the end, each index keeps its first hit, as 0 means not found yet. For a
        // falling curve lo becomes the end of the plateau above 99 % of the maximum and hi the
        // last point above 1 %.
        for (int i = ub; i >= lb; --i) {
            if (hi == 0 && z(i) > 0.01 * zmax) hi = i;
            if (lo == 0 && z(i) > 0.99 * zmax) lo = i;
        }
        // For a rising curve both scans stop near the end and lie close together. The frame then
        // runs from the start of the curve to the first point above 99 % of the maximum.
        if (std::abs(hi - lo) < n) {
            hi = 0;
            lo = 0;
            for (int i = lb; i <= ub; ++i) {
                if (z(i) > 0.99 * zmax) {
                    hi = i;
                    lo = lb;
                    break;
                }
            }
        }
        hi = hi + n - 1;
        lo = std::max(lo - n + 1, 0);
        // Tells whether a time lies on a power of ten, with some room for rounding in the grid.
        // 0.01 s gives L = 2, below 2.0002, and counts; 0.0117 s gives 1.93 against 1.0001 and
        // does not.
        auto atDecade = [&](int k) {
            const double L = std::fabs(Aux_Math::DecLog(t(k)));
            return L < 1.0001 * std::floor(L + 0.00001);
        };
        while (hi < t.UBound()) {
            if (atDecade(hi)) break;
            ++hi;
        }
        while (lo > 0) {
            if (atDecade(lo)) break;
            --lo;
        }
        (void)t(hi);
        (void)z(hi);
        (void)t(lo);
        (void)z(lo);
        if (hi < lo) throw VBError::SubscriptOutOfRange();
        // Both copies are complete before either argument is replaced, so a throw here cannot
        // leave the times and the values cut differently. The result is renumbered from 0.
        DArray nt(0, std::vector<double>(t.At(lo), t.At(hi) + 1));
        DArray nz(0, std::vector<double>(z.At(lo), z.At(hi) + 1));
        t = std::move(nt);
        z = std::move(nz);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool clsMETS::FrameTZData(int nPtsPerDecade) { return FrameTZDecades(mTZTime, mTZData, nPtsPerDecade); }

namespace {

// Savitzky-Golay smoothing with quadratic continuation at both ends.
void SmoothCurve(const DArray& z, DArray& f, int window) {
    // f must already be sized like z. With a half-width h of 9, points 9 to n - 9 are convolved
    // with the smoothing kernel, and the nine points at each end come from the parabola of the
    // nearest full window.
    const int L = z.LBound();
    const int U = z.UBound();
    const DArray K0 = Aux_Math::SavGolKernel(window, 0);
    const DArray K1 = Aux_Math::SavGolKernel(window, 1);
    const DArray K2 = Aux_Math::SavGolKernel(window, 2);
    const int h = K0.UBound();
    // At least one full window must fit; otherwise the loops below would read outside the curve
    // through raw pointers, which check nothing.
    if (U - L + 1 < 2 * h + 1) throw VBError::SubscriptOutOfRange();
    const double* pz = z.At(L);
    double* pf = f.At(L);
    // Points at the centre of the kernel, so k0[k] is valid for k from -h to h, negative offsets
    // included.
    const double* k0 = K0.At(0);
    const double* k1 = K1.At(0);
    const double* k2 = K2.At(0);
    const int n = U - L;
    for (int j = h; j <= n - h; ++j) {
        double s = 0.0;
        for (int k = -h; k <= h; ++k) s += pz[j + k] * k0[k];
        pf[j] = s;
    }
    // Evaluates v + g * l + q * l^2 at offset l from the centre of the window. v is the smoothed
    // value there, so the convolution loop must have run before this is called.
    auto ends = [&](int centre, int from, int to) {
        const double v = pf[centre];
        double g = 0.0, q = 0.0;
        for (int k = -h; k <= h; ++k) {
            g += k1[k] * pz[centre + k];
            q += k2[k] * pz[centre + k];
        }
        for (int l = from; l <= to; ++l) pf[centre + l] = q * l * l + (v + l * g);
    };
    ends(h, -h, -1);
    ends(n - h, 1, h);
}

}  // namespace

bool clsMETS::LowPassFilter(QString& errmsg) {
    errmsg.clear();
    try {
        const QString src = QStringLiteral("LowPassFilter");
        RequireInput(mTZData, "merged curve", "HeuristicFilter", src);
        // The window is taken from the kernel itself, as that is the width SmoothCurve will
        // demand. The refusal below can then give both this width and the parameter that led to
        // it.
        const int window = Aux_Math::SavGolKernel(LoPassFilterLen(), 0).UBound() * 2 + 1;
        if (mTZData.Count() < window)
            Refuse(kMETSErrArgument, src,
                   QStringLiteral("the merged curve holds %1 points, fewer than the %2 of the filter's window "
                                  "(LoPassFilterLen %3); choose a shorter window or merge a longer curve")
                       .arg(mTZData.Count())
                       .arg(window)
                       .arg(LoPassFilterLen()));
        // Sized only after the refusals, so a curve too short for the filter keeps the earlier
        // filtered result. The bounds are those of the merged curve, which METS checks against
        // mTZTime.
        mTZFiltered.ReDim(mTZData.LBound(), mTZData.UBound());
        SmoothCurve(mTZData, mTZFiltered, LoPassFilterLen());
        return true;
    } catch (const std::exception& e) {
        errmsg = modModel::ErrorDescription(e);
        return false;
    }
}

DArray clsMETS::LowPassFilterData(const DArray& y, int32_t filterLen) {
    try {
        DArray f(y.LBound(), y.UBound());
        // A length that does not fit 16 bits is replaced by 5 and is not refused. Other failures
        // return an unsized array, as this method has no error text.
        const int w = (filterLen < -32768 || filterLen > 32767) ? 5 : int(filterLen);
        SmoothCurve(y, f, w);
        return f;
    } catch (const std::exception&) {
        return DArray();
    }
}

// --- Time-constant spectrum and discrete model ------------------------------------

bool clsMETS::METS(bool bUseLoPassData, bool bCalcThermR, QString& errmsg) {
    // Derives the time-constant spectrum from the merged or the filtered curve by repeated
    // differentiation over ln t. It needs a logarithmically even time grid and a thermal
    // resistance, either computed here or left by HeuristicFilter or an earlier run.
    errmsg.clear();
    const QString src = QStringLiteral("METS");
    try {
        const DArray& y = bUseLoPassData ? mTZFiltered : mTZData;
        if (bUseLoPassData) RequireInput(mTZFiltered, "filtered curve", "LowPassFilter", src);
        RequireInput(mTZData, "merged curve", "HeuristicFilter", src);
        if (!Aux_Math::SameBounds(mTZTime, y)) RaiseMETSError(kMETSErrBounds, src);
        // Run twice: once on the parameters in force and again after they have been replaced from
        // the file or by SetAutoParams. An order of 0 or below would keep the loop further down
        // from ending as it should, and a power of 0 is a divisor.
        auto checkParams = [&] {
            if (METSKernelOrder() <= 0) RaiseMETSError(kMETSErrArgument, src);
            if (PwrStepAmplitude() == 0.0) RaiseMETSError(kMETSErrArgument, src);
        };
        checkParams();
        const DArray& t = mTZTime;
        const int L = t.LBound();
        const int U = t.UBound();

        // The file has precedence over the parameters in memory. If it cannot be read, parameters
        // are chosen by curve length and written out. A failure of that write only fills errmsg,
        // so errmsg can hold text although the step returns true.
        ParamSet copy = mParams;
        QString readErr;
        if (ReadMETSParams(copy, readErr)) {
            mParams = copy;
        } else {
            SetAutoParams(L, U);
            QString writeErr;
            if (!WriteMETSParams(mParamFile, mParams, writeErr)) errmsg = writeErr;
        }
        checkParams();
        for (int j = L; j <= U; ++j)
            if (!std::isfinite(t(j)) || !std::isfinite(y(j)))
                Refuse(kMETSErrTransient, src,
                       QStringLiteral("point %1 of the curve: the %2 %3 is not a finite number")
                           .arg(j)
                           .arg(std::isfinite(t(j)) ? QStringLiteral("value") : QStringLiteral("time"))
                           .arg(Num(std::isfinite(t(j)) ? y(j) : t(j))));
        // Comes after the parameters have been replaced, since METSDiffLen may have changed. The
        // width is taken from the derivative kernel.
        const int window = Aux_Math::SavGolKernel(METSDiffLen(), 1).UBound() * 2 + 1;
        if (U - L + 1 < window)
            Refuse(kMETSErrArgument, src,
                   QStringLiteral("the curve holds %1 points, fewer than the %2 of the derivative's window "
                                  "(METSDiffLen %3); choose a shorter window or merge a longer curve")
                       .arg(U - L + 1)
                       .arg(window)
                       .arg(METSDiffLen()));
        if (!(t(L) > 0.0)) Refuse(kMETSErrNegative, src, QStringLiteral("the curve's first time is %1 s, not above 0").arg(Num(t(L))));

        // The sign turns the slope of either a heating or a cooling curve positive. Without it,
        // the clamping of negative values below would wipe out the spectrum of a falling curve.
        const double diff = y(U) - y(L);
        const double s = diff > 0 ? 1.0 : (diff < 0 ? -1.0 : 0.0);
        // The resistance is the higher end of the curve over the size of the power step: a cooling
        // curve from 2.0 down to 0 at a step of 1 gives 2.0. A flat curve has no such end and is
        // refused here; without this option it ends at the sum test below.
        if (bCalcThermR) {
            if (s > 0)
                mThermResist = Div(y(U), std::fabs(PwrStepAmplitude()));
            else if (s < 0)
                mThermResist = Div(y(L), std::fabs(PwrStepAmplitude()));
            else
                RaiseMETSError(kMETSErrTransient, src);
        }
        // Step of the grid in ln t, taken as the same between all points. At 15 points per decade
        // it is 2.3026 / 15 = 0.1535.
        const double d = Div(Ln(t(U)) - Ln(t(L)), double(U - L));
        const int order = METSKernelOrder();
        const int diffLen = METSDiffLen();

        mMetsData = Aux_Math::SavGolDerivative(y, d, diffLen);
        DArray& M = mMetsData;
        double* m = M.At(L);
        const double* pt = t.At(L);
        const int n = U - L;
        for (int j = 0; j <= n; ++j) m[j] = s * m[j];
        Aux_Math::ClampNegatives(M);
        // Each pass subtracts the derivative over ln t divided by k, which sharpens the peaks. For
        // one time constant tau and x = t / tau, a step response starts as x e^-x and becomes x^2
        // e^-x, then x^3 e^-x / 2. After reaching order n the peak lies at t = n * tau.
        int k = 1;
        while (order != k) {
            const DArray D = Aux_Math::SavGolDerivative(M, d, diffLen);
            const double* pd = D.At(L);
            for (int j = 0; j <= n; ++j) m[j] = m[j] - pd[j] / k;
            Aux_Math::ClampNegatives(M);
            ++k;
            // Clears points whose time over k lies before the first sample, as they would stand
            // for time constants the curve does not cover. With a first time of 1e-7 s and k = 13,
            // times below 1.3e-6 s are cleared.
            for (int j = 0; j <= n; ++j)
                if (pt[j] / k < pt[0]) m[j] = 0.0;
        }
        // A flat curve, or one whose derivatives were clamped away entirely, leaves nothing to
        // normalise. It is reported here because the next line divides by this sum.
        const double S = Aux_Math::SumArray(M);
        if (S == 0.0) {
            errmsg = QStringLiteral("Sum of METS array is 0.");
            return false;
        }
        // Scales the spectrum so that its values add up to the thermal resistance. DiscreteModel
        // can therefore sum them directly into resistances.
        for (int j = 0; j <= n; ++j) m[j] = m[j] / S * mThermResist;
        if (!AllFinite(M)) throw VBError::Overflow();

        // The spectrum of a single time constant peaks at order times that constant, so dividing
        // the times by the order puts the peak at tau itself.
        mMetsTau.ReDimPreserve(0, U);
        for (int j = L; j <= U; ++j) mMetsTau(j) = t(j) / order;
        return true;
    } catch (const std::exception& e) {
        errmsg = modModel::ErrorDescription(e);
        return false;
    }
}

// Gathers the spectrum into a smaller number of RC terms, each the sum over a run of neighbouring
// points. The sums keep the total resistance that METS gave the spectrum.
bool clsMETS::DiscreteModel(QString& errmsg) {
    errmsg.clear();
    const QString src = QStringLiteral("DiscreteModel");
    try {
        RequireInput(mMetsData, "time-constant spectrum", "METS", src);
        if (!Aux_Math::SameBounds(mMetsTau, mMetsData)) RaiseMETSError(kMETSErrBounds, src);
        const int16_t E = ExpsPerDecade();
        if (Aux_Math::IsZero(E) || E < 0) RaiseMETSError(kMETSErrArgument, src);
        if (mMetsData.LBound() != 0 || mMetsTau.LBound() != 0) RaiseMETSError(kMETSErrLBound, src);
        const DArray& tau = mMetsTau;
        const DArray& M = mMetsData;
        const int U = tau.UBound();
        // Points per decade of the spectrum, then the number of terms. With U = 135 over nine
        // decades P is 15, and at E = 5 terms per decade m is floor(5 * 136 / 15) = 45.
        const double P = Div(U, Aux_Math::DecLog(tau(U)) - Aux_Math::DecLog(tau(0)));
        const int m = Aux_Math::ToIndex(Aux_Math::Floor(E * ((U + 1) / P)));
        // With more terms than points per decade some terms would get no points. Comparing in
        // single precision lets P fall short of E by a rounding error.
        if (float(P + 1e-15) < float(E)) RaiseMETSError(kMETSErrExpsPerDecade, src);
        mDiscreteR.ReDim(0, m - 1);
        mDiscreteTau.ReDim(0, m - 1);
        int j0 = 0;
        for (int e = 1; e <= m; ++e) {
            // With P = 15 and E = 5 the terms take points 0 to 2, 3 to 5 and so on. The last term
            // runs to U whatever the rounding gives, here points 132 to 135, so no part of the
            // resistance is lost.
            const int last = e == m ? U : Aux_Math::CLngRound(e * (P / E)) - 1;
            double Rsum = 0.0;
            double Tsum = 0.0;
            for (int j = j0; j <= last; ++j) {
                Rsum += M(j);
                Tsum += tau(j) * M(j);
            }
            mDiscreteR(e - 1) = Rsum;
            // The time constant is the mean weighted by resistance. A term without resistance has
            // no such mean and takes the geometric middle of its time range, which avoids 0 / 0
            // and keeps the time constant positive for the check in CauerToFoster.
            mDiscreteTau(e - 1) = Rsum != 0.0 ? Tsum / Rsum : std::sqrt(tau(last) * tau(j0));
            j0 = last + 1;
        }
        return true;
    } catch (const std::exception& e) {
        errmsg = modModel::ErrorDescription(e);
        return false;
    }
}

// --- Foster and Cauer networks and structure functions ----------------------------

bool clsMETS::Foster(bool bUseRemoveBelow, QString& errmsg) {
    // Builds the Foster network from the discrete terms: weak ones are dropped and each time
    // constant is turned into a capacitance, both in CauerToFoster.
    errmsg.clear();
    const QString src = QStringLiteral("Foster");
    try {
        RequireInput(mDiscreteR, "discrete model", "DiscreteModel", src);
        if (!Aux_Math::SameBounds(mDiscreteTau, mDiscreteR)) RaiseMETSError(kMETSErrBounds, src);
        const double fract = RemoveBelowFract();
        if (fract >= 1) RaiseMETSError(kMETSErrArgument, src);
        if (PwrStepAmplitude() == 0.0) RaiseMETSError(kMETSErrArgument, src);
        // With a largest resistance of 0.4 and a fraction of 0.05, terms below 0.02 are dropped.
        // Without the option only practically zero terms go, as they would need an infinite
        // capacitance.
        const double threshold = bUseRemoveBelow ? Aux_Math::MaxValue(mDiscreteR) * fract : 1e-15;
        CauerToFoster(mDiscreteR, mDiscreteTau, mFosterR, mFosterC, threshold, errmsg);
        return true;
    } catch (const std::exception& e) {
        errmsg = modModel::ErrorDescription(e);
        return false;
    }
}

void clsMETS::CauerToFoster(const DArray& R, const DArray& Tau, DArray& RF, DArray& CF, double RemoveBelow,
                            QString& errmsg) {
    // Works term by term on pairs of resistance and time constant, with C = Tau / R; no ladder is
    // converted here. Errors are caught and handed over in errmsg alone, as there is no return
    // value.
    errmsg.clear();
    try {
        const QString src = QStringLiteral("CauerToFoster");
        RequirePair(R, Tau, "resistances", "time constants", src);
        // Every term a resistance of 0 or more and a time constant above 0,
        // both finite; some term at the threshold or above.
        const double thr = RemoveBelow < 1e-15 ? 1e-15 : RemoveBelow;
        // The floor of 1e-15 in thr matters because RequireTermValue lets a resistance of 0 pass.
        // Such a term falls below the threshold and is dropped before its time constant would be
        // divided by it.
        bool kept = false;
        for (int j = R.LBound(); j <= R.UBound(); ++j) {
            RequireTermValue(R(j), true, j, "resistance", " K/W", src);
            RequireTermValue(Tau(j), false, j, "time constant", " s", src);
            kept = kept || R(j) >= thr;
        }
        if (!kept)
            Refuse(kMETSErrArgument, src,
                   QStringLiteral("no term's resistance reaches the threshold %1, so no term would be kept").arg(Num(thr)));
        // Taken over all terms before weak ones are dropped, so the rescaling below can hand their
        // share to the terms that stay.
        const double total = Aux_Math::SumArray(R);
        const int L = Tau.LBound();
        const int U = Tau.UBound();
        // Counted first to size the results. The copy loop then makes exactly one pass per kept
        // term, so the search for the next one stays inside the array.
        int dropped = 0;
        for (int j = L; j <= U; ++j)
            if (std::fabs(R(j)) < thr) ++dropped;
        RF.ReDim(L, U - dropped);
        CF.ReDim(L, U - dropped);
        int k = L;
        for (int l = L; l <= U - dropped; ++l) {
            while (R(k) < thr) ++k;
            RF(l) = R(k);
            CF(l) = Div(Tau(k), R(k));
            ++k;
        }
        // With resistances 1, 0.01 and 3 and a threshold of 0.05, total is 4.01 and s is 4. The
        // kept terms become 1.0025 and 3.0075, which add up to 4.01 again.
        const double s = Aux_Math::SumArray(RF);
        // Rescale the kept terms to the whole resistance; each capacitance goes
        // with its resistance so that every time constant stays where it was.
        for (int l = L; l <= U - dropped; ++l) {
            RF(l) = Div(RF(l), s) * total;
            CF(l) = CF(l) * Div(s, total);
        }
    } catch (const std::exception& e) {
        errmsg = modModel::ErrorDescription(e);
    }
}

bool clsMETS::FosterToCauer(QString& errmsg) {
    errmsg.clear();
    try {
        RequireInput(mFosterR, "Foster network", "Foster", QStringLiteral("FosterToCauer"));
        if (!Aux_Math::SameBounds(mFosterR, mFosterC)) RaiseMETSError(kMETSErrBounds, QStringLiteral("FosterTocauer"));
        // Zeros and NaN are refused along with negative values, since a term needs both a
        // resistance and a capacitance above 0 to have a time constant.
        if (HasNonPositive(mFosterR) || HasNonPositive(mFosterC))
            RaiseMETSError(kMETSErrNegative, QStringLiteral("FosterToCauer"));
        if (PwrStepAmplitude() == 0.0) RaiseMETSError(kMETSErrArgument, QStringLiteral("FosterToCauer"));
        // The conversion takes time constants and resistances, so the capacitances enter only
        // through this product. The result replaces the stored Cauer ladder that StructureFunction
        // reads.
        DArray tau(mFosterR.LBound(), mFosterR.UBound());
        for (int i = mFosterR.LBound(); i <= mFosterR.UBound(); ++i) tau(i) = mFosterR(i) * mFosterC(i);
        Aux_Math::Cauer(tau, mFosterR, mCauerR, mCauerC);
        return true;
    } catch (const std::exception& e) {
        errmsg = modModel::ErrorDescription(e);
        return false;
    }
}

bool clsMETS::StructureFunction(QString& errmsg) {
    errmsg.clear();
    try {
        RequireInput(mCauerR, "Cauer ladder", "FosterToCauer", QStringLiteral("StructureFunction"));
        if (!Aux_Math::SameBounds(mCauerR, mCauerC)) RaiseMETSError(kMETSErrBounds, QStringLiteral("StructureFunction"));
        const int L = mCauerR.LBound();
        const int U = mCauerR.UBound();
        mRoKRo.ReDim(L, U);
        mRoKK.ReDim(L, U);
        mRoCRo.ReDim(L, U);
        mRoCC.ReDim(L, U);
        // Running sums along the ladder: capacitance against resistance passed so far. Absolute
        // values keep both sums from ever falling, even if a rung comes out negative. Resistances
        // 0.1 and 0.2 with capacitances 1 and 4 give the points (0.1, 1) and (0.3, 5).
        mRoCRo(L) = std::fabs(mCauerR(L));
        mRoCC(L) = std::fabs(mCauerC(L));
        for (int l = L + 1; l <= U; ++l) {
            mRoCRo(l) = mRoCRo(l - 1) + std::fabs(mCauerR(l));
            mRoCC(l) = mRoCC(l - 1) + std::fabs(mCauerC(l));
        }
        mRoKRo(L) = std::fabs(mCauerR(L));
        // The differential form: capacitance over resistance of the single rung, placed at the
        // resistance summed up to it. For a rung of 0.2 and 4 after one of 0.1 that is 20 at 0.3.
        for (int k = L + 1; k <= U; ++k) {
            mRoKRo(k) = mRoKRo(k - 1) + std::fabs(mCauerR(k));
            mRoKK(k) = std::fabs(Div(mCauerC(k), mCauerR(k)));
        }
        Aux_Math::FitTable table;
        int16_t n = 0;
        // Replaces the raw points by the fitted ones, resistance from column 1 and value from
        // column 2. The raw points are gone afterwards, and the new length n may differ from that
        // of the ladder.
        auto takeFit = [&](DArray& ro, DArray& values) {
            ro.ReDim(L, n);
            values.ReDim(L, n);
            for (int m = L; m <= n; ++m) {
                ro(m) = table.At(m, 1);
                values(m) = table.At(m, 2);
            }
        };
        // A failed fit is no failure of the step: the raw structure function stays in place. The
        // table and n are shared by both fits, hence the Clear in between.
        if (Aux_Math::FitCurveSegments(mRoKK, mRoKRo, table, n)) takeFit(mRoKRo, mRoKK);
        table.Clear();
        if (!Aux_Math::FitCurveSegments(mRoCC, mRoCRo, table, n)) return true;
        takeFit(mRoCRo, mRoCC);
        return true;
    } catch (const std::exception& e) {
        errmsg = modModel::ErrorDescription(e);
        return false;
    }
}

// --- Model curves, bounds and match evaluation ------------------------------------

bool clsMETS::RCtoTZ(const DArray& R, const DArray& C, DArray& t, DArray& z, QString& errmsg) {
    errmsg.clear();
    try {
        const QString src = QStringLiteral("RCtoTZ");
        RequirePair(R, C, "resistances", "capacitances", src);
        RequireFromZero(R, "resistances", src);
        const int u = R.UBound();
        // The result is one pair per term, time constant and magnitude, not a sampled curve. It
        // has the form that CalcZCurve takes as tauFoster and zFoster.
        t.ReDim(0, u);
        z.ReDim(0, u);
        for (int i = 0; i <= u; ++i) {
            z(i) = R(i);
            t(i) = R(i) * C(i);
        }
        return true;
    } catch (const std::exception& e) {
        errmsg = modModel::ErrorDescription(e);
        return false;
    }
}

bool clsMETS::CalcZCurve(bool bHeating, const DArray& tauFoster, const DArray& zFoster, const DArray& t,
                         DArray& retZ, QString& errmsg) {
    // Sums the exponentials of the terms at each given time, rising for heating and falling for
    // cooling. A term of magnitude 2 and time constant 1 s gives 1.264 at 1 s when heating and
    // 0.736 when cooling. The times may be in any order.
    errmsg.clear();
    try {
        const QString src = QStringLiteral("CalcZCurve");
        RequirePair(tauFoster, zFoster, "time constants", "magnitudes", src);
        for (int j = tauFoster.LBound(); j <= tauFoster.UBound(); ++j)
            RequireTermValue(tauFoster(j), false, j, "time constant", " s", src);
        if (!t.IsSized()) Refuse(kMETSErrArgument, src, QStringLiteral("the times are unsized"));
        RequireFromZero(t, "times", src);
        const int ut = t.UBound();
        retZ.ReDim(0, ut);
        const int lb = zFoster.LBound();
        const int ub = zFoster.UBound();
        // Both pointers start at the common lower bound, so terms that do not begin at index 0
        // work too. The bounds were checked to be equal above.
        const double* tau = tauFoster.At(lb);
        const double* zf = zFoster.At(lb);
        for (int i = 0; i <= ut; ++i) {
            const double ti = t(i);
            double acc = 0.0;
            for (int j = 0; j <= ub - lb; ++j) {
                const double e = std::exp(-Div(ti, tau[j]));
                acc += bHeating ? zf[j] * (1 - e) : zf[j] * e;
            }
            retZ(i) = acc;
        }
        return true;
    } catch (const std::exception& e) {
        errmsg = modModel::ErrorDescription(e);
        return false;
    }
}

clsMETS::WindowTable clsMETS::OptimalWindows(double& ti, double& tf, double& Dec) {
    // Splits the span into three windows of equal length in decades, neighbours overlapping by
    // Dec. A bad argument throws out of this method, which has no errmsg to fill.
    if (!(Dec > 0) || tf < ti) RaiseMETSError(kMETSErrArgument, QStringLiteral("OptimeBounds"));
    // Three windows with two overlaps cover the span, hence the 2 * Dec. From 0.001 to 1000 s with
    // Dec = 0.75, x is (6 + 1.5) / 3 = 2.5, giving 0.001 to 0.316, 0.0562 to 17.8 and 3.16 to 1000
    // s.
    const double x = (Aux_Math::DecLog(tf) - Aux_Math::DecLog(ti) + 2 * Dec) / 3;
    WindowTable w;
    w.At(1, 0) = ti;
    w.At(1, 1) = ti * Aux_Math::Power(10, x);
    w.At(2, 0) = w.At(1, 1) / Aux_Math::Power(10, Dec);
    w.At(2, 1) = w.At(2, 0) * Aux_Math::Power(10, x);
    w.At(3, 0) = w.At(2, 1) / Aux_Math::Power(10, Dec);
    // The given end is used as it is, so rounding in the powers of ten cannot shift it.
    w.At(3, 1) = tf;
    return w;
}

bool clsMETS::EvalMatch(const DArray& t1, const DArray& y1, const DArray& t2, const DArray& y2, double scaleDepth,
                        double& percentMatch, QString& errmsg) {
    errmsg.clear();
    percentMatch = 0;
    try {
        const QString src = QStringLiteral("EvalMatch");
        RequirePair(t1, y1, "times of the first curve", "values of the first curve", src);
        RequirePair(t2, y2, "times of the second curve", "values of the second curve", src);
        RequireFromZero(t2, "times of the second curve", src);
        const double t1last = t1(t1.UBound());
        if (!(t1last > t2(t2.LBound()))) RaiseMETSError(kMETSErrOverlap, src);
        // Each point compared lies 15 points inside the first curve, whose
        // local line is fitted over 31 of them.
        constexpr int kHalf = 15;
        if (t1.Count() < 2 * kHalf + 1)
            Refuse(kMETSErrOverlap, src,
                   QStringLiteral("the first curve holds %1 points, fewer than the 31 its local line takes").arg(t1.Count()));
        // First and last time of the first curve that have 15 neighbours on both sides. The second
        // curve must start between them, or the first window would reach outside the curve or no
        // point could be compared.
        const double from = t1(t1.LBound() + kHalf), to = t1(t1.UBound() - kHalf);
        if (!(t2(t2.LBound()) >= from))
            Refuse(kMETSErrOverlap, src,
                   QStringLiteral("the second curve starts at %1, before the first curve's 16th point at %2; it must "
                                  "start 15 points inside the first")
                       .arg(Num(t2(t2.LBound())), Num(from)));
        if (!(t2(t2.LBound()) < to))
            Refuse(kMETSErrOverlap, src,
                   QStringLiteral("the second curve starts at %1, not before %2, 15 points before the first curve's "
                                  "end; no point of it can be compared")
                       .arg(Num(t2(t2.LBound())), Num(to)));
        const DArray K = Aux_Math::SavGolKernel(31, 1);
        int matches = 0;
        int i = 0;
        const int ub1 = t1.UBound();
        const int ub2 = t2.UBound();
        while (i <= ub2) {
            if (t2(i) >= t1last) break;
            const int e = Aux_Math::SearchIndex(t1, t2(i));
            // Ends the comparison at the first point whose window would run past the first curve.
            // Points after it count neither as matches nor as compared.
            if (e + 15 > ub1) break;
            const double mean = Aux_Math::ArrayMean(y1, e - 15, e + 15);
            double slope = 0.0;
            for (int j = -15; j <= 15; ++j) slope += y1(e + j) * K(j);
            double spread = 0.0;
            // The largest distance of the first curve from its local line, which serves as a
            // measure of its scatter around this point.
            for (int j = e - 15; j <= e + 15; ++j) spread = std::max(spread, std::fabs((y1(j) - mean) - (j - e) * slope));
            // Never less than a thousandth of scaleDepth, so a perfectly smooth curve still leaves
            // some tolerance. With scaleDepth 2 and little scatter tol is 0.002, and a point
            // matches within 0.02 of the local mean.
            const double tol = Aux_Math::MaxOf(spread, std::fabs(scaleDepth * 0.001));
            if (std::fabs(y2(i) - mean) < 10 * tol) ++matches;
            ++i;
        }
        // i is now the number of points compared. The result is a fraction despite its name: 45
        // matches among 60 points give 0.75.
        percentMatch = Div(matches, i);
        return true;
    } catch (const std::exception& e) {
        errmsg = modModel::ErrorDescription(e);
        return false;
    }
}

bool clsMETS::ParabolicFitZ(QString& errmsg) {
    if (!mTZData.IsSized()) {
        errmsg = QStringLiteral("No merged curve yet: HeuristicFilter makes it");
        return false;
    }
    // The fit goes to a separate array because the parabolas must see the raw values throughout.
    // mTZData is replaced only on success, and the slope is discarded.
    DArray fit, slope;
    const bool ok = ParabolicFit(mTZData, fit, slope, errmsg);
    if (ok) mTZData = std::move(fit);
    return ok;
}

bool clsMETS::ParabolicFit(const DArray& y, DArray& fit, DArray& slope, QString& errmsg) {
    errmsg.clear();
    const QString prefix = QStringLiteral("Error in ParabolicFit:");
    try {
        const int ub = y.UBound();
        // The outputs are resized before the data are checked, so a caller's arrays are
        // overwritten even when the curve is refused.
        fit.ReDim(0, ub);
        slope.ReDim(0, ub);
        // The first value is the divisor in the tests below, so it must be clearly above 0. At
        // least 51 points are needed, which leaves room for the raw stretches at both ends.
        if (y(0) < 0.01 || ub - y.LBound() < 50) {
            errmsg = prefix + QStringLiteral("Impedance data set");
            return false;
        }
        const double y0 = y(0);
        int off = 0;
        bool found = false;
        // Finds where the curve leaves its starting level by more than 0.01 %: for a start of 2
        // the first value below 1.9998. Points before that are copied unsmoothed.
        for (int i = 0; i <= ub; ++i) {
            if ((y0 - y(i)) / y0 > 0.0001) {
                off = i;
                found = true;
                break;
            }
        }
        if (found)
            for (int j = 0; j < off; ++j) fit(j) = y(j);
        // Raw values as a base. The first parabola writes only from off + 3 on, so the points
        // before that keep these copies and later ones are overwritten.
        for (int j = off; j <= off + 11; ++j) fit(j) = y(j);
        int start = 0;
        // Finds the last point above 0.01 % of the start; fitting stops there. The raw copy of the
        // 13 points up to it covers those behind the middle of the last window, which no parabola
        // writes.
        for (int k = ub; k >= 0; --k) {
            if (y(k) / y0 > 0.0001) {
                start = k;
                break;
            }
        }
        for (int j = start - 12; j <= start; ++j) fit(j) = y(j);
        while (off + 10 <= start) {
            // The least-squares parabola through the 11 points, by a QR
            // factorisation of their Vandermonde matrix (the normal
            // equations of indices in the hundreds lose most digits).
            Eigen::Matrix<double, 11, 3> A;
            Eigen::Matrix<double, 11, 1> b;
            for (int f = off; f <= off + 10; ++f) {
                // The powers use the index in the whole curve, not the offset in the window. The
                // coefficients therefore apply directly to H below.
                A(f - off, 0) = 1.0;
                A(f - off, 1) = f;
                A(f - off, 2) = double(f) * f;
                b(f - off) = y(f);
            }
            const Eigen::ColPivHouseholderQR<Eigen::Matrix<double, 11, 3>> qr(A);
            if (qr.rank() < 3) {
                errmsg = prefix + QStringLiteral("Error: Matrix determinant = 0 - no inverse exists!");
                return false;
            }
            const Eigen::Vector3d coef = qr.solve(b);
            const double a1 = coef(0), a2 = coef(1), a3 = coef(2);
            // Only the middle five of the eleven points are written, where the parabola is best
            // supported. The window then moves on by five, so offsets 3 to 7 are followed directly
            // by 8 to 12, without gap or overlap.
            for (int H = off + 3; H <= off + 7; ++H) {
                fit(H) = a3 * H * H + a2 * H + a1;
                // The slope is per index step, not per unit of time. Points outside the fitted
                // middles get no slope.
                slope(H) = 2 * a3 * H + a2;
            }
            off += 5;
        }
        return true;
    } catch (const std::exception& e) {
        errmsg = prefix + modModel::ErrorDescription(e);
        return false;
    }
}

// --- TZ text files ------------------------------------------------------------------

namespace {

// The numbers of a TZ file in order, whatever separates them; a text that is
// no finite number is refused naming its place.
bool ReadNumbers(const QString& path, std::vector<double>& out, QString& err) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err = QStringLiteral("File not found");
        return false;
    }
    const QByteArray all = file.readAll();
    const char* p = all.constData();
    const char* end = p + all.size();
    while (p < end) {
        while (p < end && (*p == ',' || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
        if (p >= end) break;
        const char* q = p;
        while (q < end && !(*q == ',' || *q == ' ' || *q == '\t' || *q == '\r' || *q == '\n')) ++q;
        double v = 0.0;
        // from_chars ignores the locale, so the decimal sign is a point everywhere. The test of
        // r.ptr below demands that the whole token was used: 1.5x is refused and not read as 1.5.
        // Values too large for a double are refused by the error code.
        const auto r = std::from_chars(p, q, v);
        // "nan" and "inf" are no numbers of a curve.
        if (r.ec != std::errc() || r.ptr != q || !std::isfinite(v)) {
            // Items are counted from 0 and alternate between time and Z. Item 5 is reported as
            // number 6, the Z of point 2.
            const size_t item = out.size();
            err = QStringLiteral("number %1 (the %2 of point %3), \"%4\", is not a finite number")
                      .arg(item + 1)
                      .arg(item % 2 ? QStringLiteral("Z") : QStringLiteral("time"))
                      .arg(item / 2)
                      .arg(QString::fromLatin1(p, int(q - p)));
            return false;
        }
        out.push_back(v);
        p = q;
    }
    return true;
}

}  // namespace

bool clsMETS::ReadTZData(const QString& pathname, DArray& t, DArray& z, QString& errmsg) {
    const QString prefix = QStringLiteral("Error in ReadTZData: ");
    try {
        std::vector<double> numbers;
        QString err;
        if (!ReadNumbers(pathname, numbers, err)) {
            errmsg = prefix + err;
            return false;
        }
        if (numbers.size() < 2) {
            errmsg = prefix + QStringLiteral("the file holds %1 number%2; a curve is pairs of a time and a Z, one pair "
                                             "at least")
                                  .arg(numbers.size())
                                  .arg(numbers.size() == 1 ? QString() : QStringLiteral("s"));
            return false;
        }
        // Integer division forms whole pairs, so five numbers give n = 1, two points, and the
        // unpaired last number is not used.
        const int n = int(numbers.size() / 2) - 1;
        // Filled as locals and moved out at the end, so the caller's arrays stay untouched when
        // something fails.
        DArray nt(0, n), nz(0, n);
        for (int i = 0; i <= n; ++i) {
            nt(i) = numbers[size_t(2 * i)];
            nz(i) = numbers[size_t(2 * i + 1)];
        }
        t = std::move(nt);
        z = std::move(nz);
        return true;
    } catch (const std::exception& e) {
        errmsg = prefix + modModel::ErrorDescription(e);
        return false;
    }
}

bool clsMETS::WriteTZData(const QString& pathname, const DArray& t, const DArray& z, QString& errmsg) {
    const QString prefix = QStringLiteral("Error in WriteTZData: ");
    try {
        if (!t.IsSized() || !z.IsSized() || !Aux_Math::SameBounds(t, z)) {
            errmsg = prefix + QStringLiteral("the times and the Z values must be arrays of the same bounds, one point "
                                             "at least");
            return false;
        }
        QByteArray text;
        // One point per line, time and Z divided by a comma, as ReadTZData takes them. NumberText
        // loses no digits, so finite values read back exactly.
        for (int i = t.LBound(); i <= t.UBound(); ++i) {
            text += NumberText(t(i)).toLatin1();
            text += ',';
            text += NumberText(z(i)).toLatin1();
            text += "\r\n";
        }
        QSaveFile file(pathname);
        if (!file.open(QIODevice::WriteOnly)) {
            errmsg = prefix + QStringLiteral("Path not found");
            return false;
        }
        file.write(text);
        if (!file.commit()) {
            errmsg = prefix + QStringLiteral("Permission denied");
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        errmsg = prefix + modModel::ErrorDescription(e);
        return false;
    }
}

// --- The interface members on VBArray ------------------------------------------------

namespace {

// Lends the doubles of the caller's arrays to DArrays for one call and gives
// them back afterwards: a Double array is moved, not copied; an array of
// another element type is converted once. The same array passed twice is
// lent once.
class Lender {
public:
    // In returns references to elements of items_, and growth beyond the reserved eight would move
    // them and invalidate those references. HeuristicFilter uses all eight; a call lending more
    // arrays needs a larger reserve.
    Lender() { items_.reserve(8); }
    // Gives the arrays back when an exception ends the call, too. Otherwise the caller would be
    // left with emptied arrays.
    ~Lender() { Return(); }
    Lender(const Lender&) = delete;
    Lender& operator=(const Lender&) = delete;

    // name tells which argument it is, for a refusal.
    const DArray& In(VBArray& a, const char* name) {
        // An array lent before has already had its doubles moved out, so lending it again would
        // find it empty. Returning the first item lets a caller pass one array for two arguments.
        for (Item& it : items_)
            if (it.src == &a) return it.d;
        items_.push_back(Item{&a, DArray(), false});
        Item& it = items_.back();
        if (a.count() == 0) return it.d;   // an unsized array
        if (a.dims() != 1)
            throw VBError(13, QString(),
                          QStringLiteral("%1 is an array of %2 dimensions; it takes one").arg(QString::fromUtf8(name)).arg(a.dims()));
        const int lb = a.LBound();
        if (a.elemType() == VarType::Double) {
            // From here until Return the caller's array has no data. Nothing may read it in the
            // meantime except through the DArray.
            it.d = DArray(lb, std::move(a.vec<double>()));
            it.moved = true;
        } else {
            std::vector<double> v(size_t(a.count()));
            for (int k = 0; k < a.count(); ++k) {
                const Variant e = a.get(lb + k);
                if (e.isArray() || !VB::IsNumeric(e))
                    throw VBError(13, QString(),
                                  QStringLiteral("element %1 of %2, %3, is not a number")
                                      .arg(lb + k)
                                      .arg(QString::fromUtf8(name), modModel::ShownValue(e)));
                // A converted array is not marked as moved, so Return leaves the caller's original
                // as it was and drops the copy.
                v[size_t(k)] = e.toDouble();
            }
            it.d = DArray(lb, std::move(v));
        }
        return it.d;
    }
    void Return() {
        // The flag is cleared once the doubles are back, so they are returned only once. The
        // callee saw the array as const, so the caller gets the same values back.
        for (Item& it : items_)
            if (it.moved) {
                it.src->vec<double>() = std::move(it.d.Values());
                it.moved = false;
            }
        items_.clear();
    }

private:
    struct Item {
        // Not owned: the caller's array has to outlive the Lender.
        VBArray* src;
        DArray d;
        bool moved;
    };
    std::vector<Item> items_;
};

// Hands a result to the caller's array (moved).
void Give(VBArray& a, DArray&& d) {
    // Without a result the caller gets an empty Double array instead of keeping old contents.
    // Callers that want to preserve the argument test IsSized first.
    if (!d.IsSized()) {
        a = VBArray::Doubles(0, -1);
        return;
    }
    VBArray out(VarType::Double, d.LBound(), d.UBound());
    out.vec<double>() = std::move(d.Values());
    a = std::move(out);
}

void GiveCopy(VBArray& a, const DArray& d) { Give(a, DArray(d)); }

VBArray ToVariantArray(const clsMETS::ParamSet& p) {
    // The array is a copy, so a caller that changes it does not change the parameters; that goes
    // through let_METSParams.
    VBArray a = VBArray::Variants(0, kPT_NumParams - 1);
    for (int i = 0; i < kPT_NumParams; ++i) a.at<Variant>(i) = p[size_t(i)];
    return a;
}

}  // namespace

bool clsMETS::HeuristicFilter(VBArray& t1, VBArray& y1, VBArray& t2, VBArray& y2, VBArray& t3, VBArray& y3,
                              VBArray& t4, VBArray& y4, bool bNoHeatData, QString& errmsg) {
    try {
        Lender lend;
        return HeuristicFilter(lend.In(t1, "t1"), lend.In(y1, "y1"), lend.In(t2, "t2"), lend.In(y2, "y2"),
                               lend.In(t3, "t3"), lend.In(y3, "y3"), lend.In(t4, "t4"), lend.In(y4, "y4"),
                               bNoHeatData, errmsg);
    } catch (const std::exception& e) {
        errmsg = modModel::ErrorDescription(e);
        return false;
    }
}

void clsMETS::CauerToFoster(VBArray& Rcauer, VBArray& TauCauer, VBArray& RFoster, VBArray& CFoster,
                            double RemoveBelow, QString& errmsg) {
    // The results are gathered in locals and handed over after the Lender has gone. If an output
    // is the same array as an input, returning the lent data later would overwrite the result.
    DArray rf, cf;
    try {
        Lender lend;
        const DArray& r = lend.In(Rcauer, "Rcauer");
        const DArray& tau = lend.In(TauCauer, "TauCauer");
        CauerToFoster(r, tau, rf, cf, RemoveBelow, errmsg);
    } catch (const std::exception& e) {
        errmsg = modModel::ErrorDescription(e);
        return;
    }
    // Reached also when the calculation itself refused; the caller then gets empty arrays along
    // with errmsg. A refusal by the Lender returns earlier and leaves the outputs as they were.
    Give(RFoster, std::move(rf));
    Give(CFoster, std::move(cf));
}

bool clsMETS::RCtoTZ(VBArray& R, VBArray& C, VBArray& t, VBArray& z, QString& errmsg) {
    DArray tt, zz;
    bool ok = false;
    try {
        Lender lend;
        const DArray& r = lend.In(R, "R");
        const DArray& c = lend.In(C, "C");
        ok = RCtoTZ(r, c, tt, zz, errmsg);
    } catch (const std::exception& e) {
        errmsg = modModel::ErrorDescription(e);
        return false;
    }
    // Unlike CauerToFoster, this touches the caller's arrays only when there is something to hand
    // over, so refused inputs leave t and z as they were.
    if (tt.IsSized()) Give(t, std::move(tt));
    if (zz.IsSized()) Give(z, std::move(zz));
    return ok;
}

bool clsMETS::CalcZCurve(bool bHeating, VBArray& tauFoster, VBArray& zFoster, VBArray& t, VBArray& retZ,
                         QString& errmsg) {
    DArray out;
    bool ok = false;
    try {
        Lender lend;
        const DArray& tau = lend.In(tauFoster, "tauFoster");
        const DArray& zf = lend.In(zFoster, "zFoster");
        const DArray& tt = lend.In(t, "t");
        ok = CalcZCurve(bHeating, tau, zf, tt, out, errmsg);
    } catch (const std::exception& e) {
        errmsg = modModel::ErrorDescription(e);
        return false;
    }
    if (out.IsSized()) Give(retZ, std::move(out));
    return ok;
}

VBArray clsMETS::LowPassFilterData(VBArray& y, int32_t filterLen) {
    DArray out;
    try {
        Lender lend;
        out = LowPassFilterData(lend.In(y, "y"), filterLen);
    } catch (const std::exception&) {
        out = DArray();
    }
    // A failure arrives as an empty array, the only sign the caller gets, as there is no error
    // text.
    VBArray a;
    Give(a, std::move(out));
    return a;
}

bool clsMETS::ReadTZData(const QString& pathname, VBArray& t, VBArray& z, QString& errmsg) {
    DArray tt, zz;
    if (!ReadTZData(pathname, tt, zz, errmsg)) return false;
    Give(t, std::move(tt));
    Give(z, std::move(zz));
    return true;
}

bool clsMETS::WriteTZData(const QString& pathname, VBArray& t, VBArray& z, QString& errmsg) {
    try {
        Lender lend;
        const DArray& tt = lend.In(t, "t");
        const DArray& zz = lend.In(z, "z");
        return WriteTZData(pathname, tt, zz, errmsg);
    } catch (const std::exception& e) {
        // Adds the same prefix as the DArray version, because a refusal by the Lender does not
        // carry it.
        errmsg = QStringLiteral("Error in WriteTZData: ") + modModel::ErrorDescription(e);
        return false;
    }
}

void clsMETS::GetTZData(VBArray& t, VBArray& z) {
    // The getters hand out copies, so callers can change them freely. Before the step that makes
    // the data has run, the result is an empty array.
    GiveCopy(t, mTZTime);
    GiveCopy(z, mTZData);
}
void clsMETS::GetTZFilteredData(VBArray& t, VBArray& z) {
    // The filtered values have no times of their own. They fit these only if LowPassFilter ran
    // after the last change of the merged curve.
    GiveCopy(t, mTZTime);
    GiveCopy(z, mTZFiltered);
}
void clsMETS::GetTZMetsData(VBArray& t, VBArray& z) {
    GiveCopy(t, mMetsTau);
    GiveCopy(z, mMetsData);
}
void clsMETS::GetTZDiscreteData(VBArray& t, VBArray& z) {
    GiveCopy(t, mDiscreteTau);
    GiveCopy(z, mDiscreteR);
}
void clsMETS::GetRCFoster(VBArray& R, VBArray& C) {
    GiveCopy(R, mFosterR);
    GiveCopy(C, mFosterC);
}
void clsMETS::GetRCCauer(VBArray& R, VBArray& C) {
    GiveCopy(R, mCauerR);
    GiveCopy(C, mCauerC);
}
void clsMETS::GetRoKStruct(VBArray& ro, VBArray& k) {
    GiveCopy(ro, mRoKRo);
    GiveCopy(k, mRoKK);
}
void clsMETS::GetRoCStruct(VBArray& ro, VBArray& C) {
    GiveCopy(ro, mRoCRo);
    GiveCopy(C, mRoCC);
}

VBArray clsMETS::OptimalBounds(double& ti, double& tf, double& Dec) {
    // Errors of OptimalWindows pass through to the caller as exceptions, as this member has no
    // errmsg either.
    const WindowTable w = OptimalWindows(ti, tf, Dec);
    VBArray a(VarType::Double, 1, 3, 0, 1);
    for (int r = 1; r <= 3; ++r)
        for (int c = 0; c <= 1; ++c) a.at<double>(r, c) = w.At(r, c);
    return a;
}

bool clsMETS::EvalMatch(VBArray& t1, VBArray& y1, VBArray& t2, VBArray& y2, double scaleDepth, double& percentMatch,
                        QString& errmsg) {
    try {
        Lender lend;
        return EvalMatch(lend.In(t1, "t1"), lend.In(y1, "y1"), lend.In(t2, "t2"), lend.In(y2, "y2"), scaleDepth,
                         percentMatch, errmsg);
    } catch (const std::exception& e) {
        errmsg = modModel::ErrorDescription(e);
        return false;
    }
}

bool clsMETS::FrameTZData(const Variant& nPtsPerDecade) {
    try {
        return FrameTZData(int(VB::CLng(nPtsPerDecade)));
    } catch (const std::exception&) {
        return false;
    }
}

VBArray clsMETS::DefaultMETSParams() { return ToVariantArray(mDefaultParams); }

VBArray clsMETS::METSParams() { return ToVariantArray(mParams); }

void clsMETS::let_METSParams(VBArray& value) {
    // Starts from the current set, so a shorter array changes only the elements it covers: bounds
    // 1 to 3 replace parameters 1 to 3. Indices outside the set are ignored, and an array that is
    // empty or not one-dimensional changes nothing.
    ParamSet p = mParams;
    if (value.dims() == 1 && value.count() > 0)
        for (int i = std::max(0, value.LBound()); i <= std::min(int(kPT_NumParams) - 1, value.UBound()); ++i)
            p[size_t(i)] = value.get(i);
    // Values are stored as given, without a check of type or range. One that is no number is
    // refused by ReadParam once a step needs it.
    let_ParamSet(p);
}
