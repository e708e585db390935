/*
 * Takes a heating curve from a data file to the compact-model engine, starts the fit, and answers
 * requests for model data, graphs and the Cauer form of a Foster network. SetUp must come first:
 * it checks and reviews the file, stores the curve in the engine's shared state and registers this
 * object. Run then works on that stored curve, not on a file. While the engine computes, it
 * reaches back through a TaskLink whose callbacks raise this object's events and report its abort
 * flag. GetCauerForm stands apart and needs neither the stored curve nor a run.
 */
#include "server/analysis/clsRCModel.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"
#include "server/analysis/Aux_Math.h"
#include "server/analysis/FosterRcOpt.h"
#include "server/analysis/modModel.h"
#include "server/analysis/modModelServices.h"
#include "server/core/ServerState.h"
#include "server/core/config/modFiles.h"
#include "server/core/modUtils.h"
#include "server/engines/heating/modHeatingIo.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Gives queued events a turn during a long computation. User input is held back until the normal
// event loop resumes, and without an application object the call does nothing.
void PumpMessages() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The path up to the last "_HtgSim" (any case); the whole path without one.
QString StripAfterLast(const QString& path, const QString& marker) {
    // The search runs backwards from the last character, so only the last marker counts:
    // "a_HtgSim_b_HtgSim.txt" gives "a_HtgSim_b". The file extension goes with the cut tail.
    const int k = path.lastIndexOf(marker, -1, Qt::CaseInsensitive);
    return k >= 0 ? path.left(k) : path;
}

// Most rows of a curve the fit takes: its points are counted in Integers.
constexpr int kMaxCurveRows = 32767;

// Six significant digits, for messages only: 0.00123456789 reads 0.00123457.
QString Number(double v) { return QString::number(v, 'g', 6); }

// The rows of the data table of a heating curve file (between its first two
// dashed lines) that no fit can take: the reason, naming the row and the
// rule, or empty. Rows whose layout is not a data row are left to the
// reader, which refuses them.
QString CheckCurveRows(const QString& path) {
    // A run of 25 dashes anywhere in a line makes it a dashed line, so longer rules count too.
    const QString dashes(25, QLatin1Char('-'));
    VB::TextFile f(path, VB::OpenMode::Input);
    bool inTable = false;
    int rows = 0;
    std::vector<double> t, z;
    QString refusal;
    while (!f.Eof()) {
        const QString line = f.LineInput();
        if (!inTable) {
            inTable = line.contains(dashes);
            continue;
        }
        if (line.contains(dashes)) break;
        ++rows;
        // Rows are still counted after the first refusal, because a row count over the limit is
        // reported in preference to a bad row. Only their parsing stops.
        if (!refusal.isEmpty() || rows > kMaxCurveRows) continue;
        const QStringList fields = line.split(QLatin1Char('|'));
        // The time and Z are the second and third fields, so a row needs at least two bars: "1 |
        // 0.001 | 0.05" splits into three fields.
        if (fields.size() < 3) continue;
        const QString row = QStringLiteral("Row ") + QString::number(rows) + QStringLiteral(": ");
        bool okT = false, okZ = false;
        const QString tText = fields[1].trimmed(), zText = fields[2].trimmed();
        const double tv = tText.toDouble(&okT), zv = zText.toDouble(&okZ);
        if (!okT || !std::isfinite(tv))
            refusal = row + QStringLiteral("the time \"") + tText + QStringLiteral("\" is not a finite number");
        else if (!okZ || !std::isfinite(zv))
            refusal = row + QStringLiteral("Z \"") + zText + QStringLiteral("\" is not a finite number");
        else if (tv < 0)
            refusal = row + QStringLiteral("the time ") + Number(tv) + QStringLiteral(" s is negative");
        else if (!t.empty() && !(tv > t.back()))
            refusal = row + QStringLiteral("the time ") + Number(tv) + QStringLiteral(" s does not rise above the ") +
                      Number(t.back()) + QStringLiteral(" s of row ") + QString::number(rows - 1);
        // A refused row is stored as well, but the refusal is returned before the arrays are used.
        t.push_back(tv);
        z.push_back(zv);
    }
    if (rows > kMaxCurveRows)
        return QStringLiteral("The curve has ") + QString::number(rows) + QStringLiteral(" rows; a fit takes at most ") +
               QString::number(kMaxCurveRows);
    // An empty table must leave here too, since the smallest and largest elements dereferenced
    // below would not exist.
    if (!refusal.isEmpty() || z.empty()) return refusal;
    // Z starts from 0 and rises: a value below 0 by more than the curve's
    // noise, or a curve that rises by no more than its noise, is no heating
    // curve.
    const auto [lo, hi] = std::minmax_element(z.begin(), z.end());
    const double top = std::max(std::fabs(*lo), std::fabs(*hi));
    // The root of the variance is taken as a percentage of the largest magnitude and turned back
    // into units of Z: a root of 0.5 with a top of 2 gives a noise of 0.01.
    double noise = std::sqrt(FosterRcOpt::NoiseVariance(int(z.size()), t.data(), z.data())) / 100.0 * top;
    if (noise < 1e-12 * top) noise = 0.0;   // rounding of a curve without noise
    constexpr double kNoiseLimit = 5.0, kLeastRise = 10.0;
    // The tolerance is the larger of five times the noise and a thousandth of the top. With a top
    // of 2 and a noise of 0.001, values down to -0.005 pass; without noise the limit is -0.002.
    for (size_t i = 0; i < z.size(); ++i)
        if (z[i] < -std::max(kNoiseLimit * noise, 1e-3 * top))
            return QStringLiteral("Row ") + QString::number(i + 1) + QStringLiteral(": Z = ") + Number(z[i]) +
                   QStringLiteral(" lies below 0 by more than the curve's noise (") + QString::number(noise, 'g', 2) +
                   QStringLiteral("); a heating curve rises from 0");
    // With a noise of 0.001 the curve must rise by more than 0.01. Without noise a constant curve
    // still fails, as its rise of 0 is not greater than 0. The negated comparison also refuses a
    // noise that is not a number.
    if (!(*hi - *lo > kLeastRise * noise) || !(*hi > 0))
        return QStringLiteral("The curve does not rise: Z lies between ") + Number(*lo) + QStringLiteral(" and ") +
               Number(*hi) + QStringLiteral(" in every row, its noise ") + QString::number(noise, 'g', 2) +
               QStringLiteral("; a heating curve rises from 0 to a steady end");
    // The fit takes the mean of the last five rows as the curve's end level
    // (an overshoot is flattened to it): a curve that ends far below its
    // peak falls, a cooling curve or a heating curve cut off in its fall.
    const size_t lastRows = std::min<size_t>(5, z.size());
    // A curve of fewer than five rows is averaged over all its rows. With a peak of 2 the mean
    // must reach at least 1.
    double end = 0.0;
    for (size_t i = z.size() - lastRows; i < z.size(); ++i) end += z[i];
    end /= double(lastRows);
    if (!(end >= 0.5 * *hi))
        return QStringLiteral("The curve falls: from Z = ") + Number(*hi) + QStringLiteral(" at row ") +
               QString::number(int(hi - z.begin()) + 1) + QStringLiteral(" to ") + Number(end) +
               QStringLiteral(", the mean of its last ") + QString::number(int(lastRows)) +
               QStringLiteral(" rows, below half its peak; a heating curve rises from 0 to a steady end");
    return QString();
}

// The stage count a run asks for: 0 for the automatic choice, else 1 to
// kMostStages (the most the operator's page offers and the fit-curve file
// lists).
constexpr int kMostStages = 8;
// Rounding comes before the range test, so 8.4 is taken as 8 while 8.6 becomes 9 and is refused.
// The negated test also turns away a value that is not a number, and the narrowing to 16 bits
// cannot overflow after it.
int16_t RequestedStages(const Variant& indata) {
    const double n = modModel::RequestNumber(indata, QStringLiteral("The stage count"));
    const double whole = VB::RoundHalfEven(n);
    if (!(whole >= 0 && whole <= kMostStages))
        throw VBError(5, QString(),
                      QStringLiteral("The stage count ") + VB::DoubleText(n) +
                          QStringLiteral(" is neither 0, the automatic choice of 2 to 6 stages, nor a count of 1 to ") +
                          QString::number(kMostStages));
    return int16_t(whole);
}

}  // namespace

clsRCModel::clsRCModel() = default;

// The link's callbacks hold a pointer to this object, so the engine must not keep them once it is
// gone. The owner test leaves the link alone when another object has registered since.
clsRCModel::~clsRCModel() {
    auto& task = modModel::Engine().modelTask;
    if (task.owner == this) task = modModel::TaskLink();
}

// The callbacks capture this object, so a link may be used only during its lifetime. The owner
// field is what the destructor and Run compare to tell whose link the engine holds.
modModel::TaskLink clsRCModel::Link() {
    modModel::TaskLink link;
    link.registered = true;
    link.owner = this;
    link.Pump = PumpMessages;
    link.GetAbortFlag = [this] { return GetAbortFlag(); };
    link.RaiseUserMsg = [this](const QString& m) { return RaiseUserMsgCb(m); };
    link.RaiseProgressData = [this](const Variant& v) { return RaiseProgressDataCb(v); };
    return link;
}

void clsRCModel::Register() { modModel::SetRcModelTask(Link()); }

// The abort flag is read after the event has been raised, so an abort made inside the event's
// handler already shows in this answer. False tells the engine that the run is to stop.
bool clsRCModel::RaiseUserMsgCb(const QString& msg) {
    QString m = msg;
    RaiseUserMsg(m);
    return !mAbort;
}

bool clsRCModel::RaiseProgressDataCb(const Variant& updateInfo) {
    Variant info = updateInfo;
    bool cancel = false;
    RaiseProgressData(info, cancel);
    return !mAbort;
}

// Sets the flag and interrupts nothing itself; the engine learns of it through the callbacks. Run
// clears the flag at its start and end, so an abort concerns only the run in progress.
void clsRCModel::AbortRun() { mAbort = true; }

bool clsRCModel::RUNNING() { return mRunning; }

// Checks the file in three stages, each reached only if the one before passed: the file check, the
// row check, then the review that fills the record. A failure or exception returns False with the
// reason in RetMsg, and the engine's stored curve is replaced only after all three have passed.
bool clsRCModel::SetUp(QString& DFpathname, QString& RetMsg) {
    RetMsg.clear();
    try {
        modModelServices::Wire();
        // "run1_HtgSim.txt" becomes "run1_C_HtgSim.txt". This name labels the stored curve, while
        // the reading below uses the path that was passed in.
        const QString name = StripAfterLast(DFpathname, QStringLiteral("_HtgSim")) + QStringLiteral("_C_HtgSim.txt");
        State().Setup.DataFileName = name;
        modHeatingIo::HtgReviewData rec = modHeatingIo::HtgReviewData::Empty();
        rec.FileName = name;
        const QString path = modFiles::OpenPath(DFpathname);
        bool ok = modHeatingIo::HeatingDataFileOK(path, RetMsg);
        if (ok) {
            // An empty text means that no row was refused, so success is derived from the message
            // itself.
            RetMsg = CheckCurveRows(path);
            ok = RetMsg.isEmpty();
        }
        if (ok) ok = modHeatingIo::CompReview(path, rec, RetMsg, [](const QString& m) { modUtils::LogTest(m); });
        if (!ok) {
            RetMsg = QStringLiteral("Error in clsRCModel.Setup: ") + RetMsg;
            return false;
        }
        modModel::CurveRecord cr;
        cr.curve.t = rec.ZTime;
        cr.curve.z = rec.ZValue;
        cr.model.Resize(8);
        // The review record counts stages from 1 and the engine's rows from 0, so ModelTau[1] goes
        // to row1[0]. All eight places are copied whatever the model's size; modelStages carries
        // the count.
        for (int k = 1; k <= 8; ++k) {
            cr.model.row1[size_t(k) - 1] = rec.ModelTau[size_t(k)];
            cr.model.row2[size_t(k) - 1] = rec.ModelR[size_t(k)];
        }
        cr.modelStages = rec.ModelCount;
        cr.firstRow = rec.FirstRow;
        cr.lastRow = rec.LastRow;
        cr.maxImped = rec.MaxZ;
        modModel::StoreReviewData(name, cr);
        // Registration comes last, so this object is linked here only when its curve is already in
        // the engine.
        Register();
        return true;
    } catch (const std::exception& e) {
        RetMsg = QStringLiteral("Error in clsRCModel.Setup: ") + modModel::ErrorDescription(e);
        return false;
    }
}

// The outcome is gathered in ok, created and msg, and no failure returns early, so that the code
// after the try block can report each of them in the same way.
void clsRCModel::Run(Variant& indata) {
    mAbort = false;
    bool created = false;
    bool ok = false;
    QString msg;
    // Every run ends in one Completed: a failure's text goes out through
    // UserMsg and in element 0 of the answer.
    try {
        // Read inside the try block so that a refused stage count is also answered by Completed.
        mStages = RequestedStages(indata);
        modModelServices::Wire();
        modModel::EngineState& eng = modModel::Engine();
        // Without a stored curve, or with no last point chosen, there is nothing to fit, and the
        // engine is not started.
        if (eng.record.curve.Count() == 0 || eng.lastPoint < 1) {
            msg = QStringLiteral("Error in clsRCModel.Run: No heating curve has been set up");
        } else {
            // The engine's callbacks reach this object (without touching the
            // points SetUp chose).
            if (!eng.modelTask.registered || eng.modelTask.owner != this) eng.modelTask = Link();
            ok = modModel::RunCompactModel(mStages, created, msg);
        }
    } catch (const std::exception& e) {
        ok = false;
        msg = QStringLiteral("Error in clsRCModel.Run: ") + modModel::ErrorDescription(e);
    }
    // A text that comes with a successful run is not sent out, neither here nor in the answer.
    if (!msg.isEmpty() && !ok) {
        QString m = msg;
        RaiseUserMsg(m);
    }
    // The bounds 0 to 2 make three elements: the failure text, a constant 1, and whether the run
    // created a model. Element 0 is filled only on failure, and success itself travels beside the
    // array as ok.
    VBArray answer = VBArray::Variants(0, 2);
    if (!ok && !msg.isEmpty()) answer.set(0, Variant(msg));
    answer.set(1, Variant(int16_t(1)));
    answer.set(2, Variant(created));
    Variant ans(std::make_shared<VBArray>(std::move(answer)));
    // The handlers of Completed run before the flags below are cleared.
    RaiseCompleted(ans, ok);
    mRunning = false;
    mAbort = false;
}

// A file that cannot be read yields an empty string; the reader's error text is dropped.
QString clsRCModel::TaskInfo() {
    QString text, err;
    if (!modFiles::RtfFileReader(QStringLiteral("FitInfo.rtf"), text, err)) return QString();
    return text;
}

// The test type is put into the shared state before the engine starts on the request. If it is
// refused, the state keeps its former type, the engine is not started, and retData holds the error
// text.
void clsRCModel::GenerateRCModelData(Variant& indata, Variant& retData) {
    modModelServices::Wire();
    try {
        const VBArray& req = modModel::RequestArray(indata, 3, QStringLiteral("its test type, its model and its result file"));
        State().Core.CurTestType = modModel::RequestTestType(req.get(1));
    } catch (const std::exception& e) {
        // Logged and returned, as the other requests' failures are.
        const QString msg = QStringLiteral("Error in SetRcModelParams: ") + modModel::ErrorDescription(e);
        modUtils::LogTest(msg);
        retData = Variant(msg);
        return;
    }
    modModel::StartModelData(indata, retData);
}

// Wires the services itself, so the request does not depend on an earlier SetUp or Run.
void clsRCModel::RunPwrCycWizard(Variant& indata, Variant& retData) {
    modModelServices::Wire();
    modModel::StartPwrCycModel(indata, retData);
}

void clsRCModel::GetGraphData(Variant& indata, Variant& retData) {
    modModelServices::Wire();
    modModel::PackModelGraphData(indata, retData);
}

// The answer goes back inside the request: elements 1 and 2 hold the Foster resistances and
// capacitances, and elements 3 and 4 receive the Cauer ones. A failure is told only through
// UserMsg, so a caller must listen for it.
void clsRCModel::GetCauerForm(Variant& indata, Variant& retData) {
    (void)retData;
    try {
        modModel::RequestArray(indata, 4,
                               QStringLiteral("the Foster resistances and capacitances, then room for the Cauer "
                                              "resistances and capacitances"));
        VBArray& io = indata.array();
        // R and C below are references into these two variants, which therefore have to stay alive
        // until the numbers have been read.
        const Variant rV = io.get(1), cV = io.get(2);
        // Refusing empty arrays here guarantees at least one stage, so the upper bound u is never
        // negative once the lower bound is known to be 0.
        for (const auto& [v, name] : {std::pair{&rV, "resistances"}, std::pair{&cV, "capacitances"}})
            if (!v->isArray() || v->array().dims() != 1 || v->array().count() == 0)
                throw VBError(13, QString(),
                              QStringLiteral("The Foster ") + QString::fromUtf8(name) +
                                  QStringLiteral(" are not an array of numbers, one per stage"));
        const VBArray& R = rV.array();
        const VBArray& C = cV.array();
        const int u = R.UBound();
        if (R.LBound() != 0) {
            QString m = QStringLiteral("GetCauerForm can ONLY accept zero-based RCs");
            RaiseUserMsg(m);
            return;
        }
        // The loop below reads both arrays with the index of the resistances, so the bounds must
        // agree exactly: resistances 0 to 3 with capacitances 0 to 2 are refused.
        if (C.LBound() != 0 || C.UBound() != u)
            throw VBError(9, QString(),
                          QStringLiteral("The capacitances run from ") + QString::number(C.LBound()) + QStringLiteral(" to ") +
                              QString::number(C.UBound()) + QStringLiteral(", the resistances from 0 to ") +
                              QString::number(u) + QStringLiteral(": give one capacitance per resistance"));
        std::vector<double> rv(size_t(u) + 1), cv(size_t(u) + 1);
        for (int i = 0; i <= u; ++i) {
            // Messages count stages from 1 and also give the array index, so element 0 is named
            // Stage 1.
            const QString stage = QStringLiteral("Stage ") + QString::number(i + 1) + QStringLiteral(" (element ") +
                                  QString::number(i) + QStringLiteral("): ");
            rv[size_t(i)] = modModel::RequestNumber(R.get(i), stage + QStringLiteral("the resistance"));
            cv[size_t(i)] = modModel::RequestNumber(C.get(i), stage + QStringLiteral("the capacitance"));
        }
        // The check needs the whole network, so it waits until every number has been read, and it
        // comes before any time constant is formed.
        modModel::CheckFosterNetwork(rv, cv);
        Aux_Math::DArray tau(0, u), r(0, u), rc, cc;
        for (int i = 0; i <= u; ++i) {
            r(i) = rv[size_t(i)];
            // The ladder routine takes time constants instead of capacitances: a resistance of 2
            // with a capacitance of 0.5 gives 1.
            tau(i) = cv[size_t(i)] * r(i);
        }
        // The inner block only rewords a numeric failure in terms of the stages; the new error
        // then passes to the outer handler, which sends it as a message.
        try {
            Aux_Math::Cauer(tau, r, rc, cc);
        } catch (const std::exception& e) {
            throw VBError(5, QString(),
                          QStringLiteral("The network's continued fraction ends in ") + modModel::ErrorDescription(e) +
                              QStringLiteral(": its stages' resistances or time constants lie too many orders of "
                                             "magnitude apart for a Cauer ladder; leave out the stages that carry next "
                                             "to nothing"));
        }
        // Both results are completed before either is stored, so a failed conversion leaves
        // elements 3 and 4 as the caller supplied them. The ladder has as many stages as the
        // Foster network.
        VBArray outR = VBArray::Doubles(0, u), outC = VBArray::Doubles(0, u);
        for (int i = 0; i <= u; ++i) {
            outR.at<double>(i) = rc(i);
            outC.at<double>(i) = cc(i);
        }
        io.set(3, Variant(std::make_shared<VBArray>(std::move(outR))));
        io.set(4, Variant(std::make_shared<VBArray>(std::move(outC))));
    } catch (const std::exception& e) {
        QString m = modModel::ErrorDescription(e);
        RaiseUserMsg(m);
    }
}
