/*
 * Samples up to three thermocouples at linear or logarithmic intervals into a text log, reads such
 * logs back, and turns a superposition matrix into network resistances. Run only stores the
 * request and arms a ticker; its first tick runs the whole log inside one event-pumping loop, and
 * AbortRun stops that loop through a shared flag. Samples go out as progress events and, when a
 * file is named, as lines of the log. Review parses the same layout, so the header written by
 * RunLogger and the checks in ParseTcLogText must change together.
 */
#include "server/engines/heating/clsAuxFcns.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"
#include "interface/generated/Enums.h"
#include "platform/clock/Clock.h"
#include "server/core/ServerState.h"
#include "server/core/config/modFiles.h"
#include "server/core/modUtils.h"
#include "server/io/numeric/modNumeric.h"
#include "server/io/ops/modOpsTemps.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace {

QString Describe(const std::exception& e) {
    if (auto* v = dynamic_cast<const VBError*>(&e)) return v->Description();
    return QString::fromLocal8Bit(e.what());
}

// Ten factors spaced about evenly on a logarithmic scale over one decade; the next factor would be
// 10, which is the first one of the following decade.
const double kLogSteps[10] = {1, 1.3, 1.6, 2, 2.5, 3.2, 4, 5, 6.3, 8};

// k runs from 1 to 10. A configured table replaces the built-in factors only when it has at least
// ten entries, so a short one is never read past its end.
double LogStep(int k) {
    const VBArray& t = State().Core.LogSpacingSteps;
    if (t.count() >= 10) return t.get(k).toDouble();
    return kLogSteps[k - 1];
}

// The thermocouple-logging folder below the data root, in the system's spelling.
QString TcLogPath(const QString& name) {
    const auto& c = State().Core;
    return c.DataRoot + c.DataDirs.at<QString>(kDirTcLogging) + name;
}

// The next blank-separated word of rest (tabs do not separate words).
QString NextWord(QString& rest) {
    rest = rest.trimmed();
    const int k = rest.indexOf(QLatin1Char(' '));
    if (k < 0) {
        QString w = rest;
        rest.clear();
        return w;
    }
    QString w = rest.left(k);
    // The blank that ended the word stays in rest; the trim at the next call drops it, so a run of
    // blanks counts as one separator.
    rest = rest.mid(k);
    return w;
}

// Returns exactly n words, padded with empty strings when the line runs out, so callers may index
// the result without checking its size.
QStringList SplitWords(const QString& line, int n) {
    QString rest = line;
    QStringList w;
    for (int i = 0; i < n; ++i) w << NextWord(rest);
    return w;
}

// Zero stands for "no reading": the thermocouple is not selected or its read failed. The dash
// keeps the column filled, so the words of a sample line stay in step when the log is parsed, and
// it reads back as 0.
QString ReadingText(float v) {
    if (v == 0.0f) return QStringLiteral(" -");
    return VB::Format(Variant(v), QStringLiteral("##0.00"));
}

} // namespace

clsAuxFcns::clsAuxFcns() {
    QObject::connect(&mwTicker, &Ticker::Tick, &mwTicker, [this] { mwTicker_Tick(); });
}

// Stops the ticker before the members are destroyed, so no tick can start a log on an object that
// is going away.
clsAuxFcns::~clsAuxFcns() { mwTicker.setEnabled(false); }

// Inverts the matrix and reads the inverse as a conductance matrix. Off the diagonal, the
// resistance between two nodes is -1 over their entry; on the diagonal, it is 1 over the row sum,
// the node's path to the reference. For an inverse of 3, -1 / -1, 2, the nodes are joined by 1,
// and their own resistances are 1/2 and 1/1.
QString clsAuxFcns::GetNetworkResistances(const Variant& indata, Variant& outData) {
    try {
        if (!indata.isArray() || indata.array().dims() != 2) {
            modNumeric::Matrix none;
            // Input that is not a two-dimensional array is passed on as an empty matrix, so the
            // error text comes from the inversion routine; outData stays untouched.
            return modNumeric::GetMatrixInverse(none);
        }
        const VBArray& a = indata.array();
        const int n = a.count(1);
        if (a.count(2) != n) throw VBError::SubscriptOutOfRange();
        const int l1 = a.LBound(1), l2 = a.LBound(2);
        // The input is copied into a 1-based matrix whatever its own bounds are. The inversion
        // replaces y by its inverse, and the input is not read again after this copy.
        modNumeric::Matrix y(n, n);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) y(i, j) = a.get(l1 + i - 1, l2 + j - 1).toDouble();
        const QString inv = modNumeric::GetMatrixInverse(y);
        if (!inv.isEmpty()) return inv;
        VBArray out(VarType::Double, 1, n, 1, n);
        outData = Variant(out);
        VBArray& o = outData.array();
        for (int b = 1; b <= n; ++b) {
            double sum = y(b, b);
            for (int i = 1; i <= n; ++i) {
                if (i == b) continue;
                // Nodes without coupling are joined by no resistor: an
                // infinite resistance, not a division by zero.
                o.at<double>(b, i) = y(b, i) == 0.0 ? std::numeric_limits<double>::infinity() : -1.0 / y(b, i);
                sum += y(b, i);
            }
            // A zero row sum means the node has no path to the reference. outData has already been
            // replaced by then and may be partly filled, so callers must go by the returned text.
            if (sum == 0.0) return QStringLiteral("Error: division by 0 attempted");
            o.at<double>(b, b) = 1.0 / sum;
        }
        return QString();
    } catch (const std::exception& e) {
        return QStringLiteral("Unknown error: ") + Describe(e);
    }
}

void clsAuxFcns::GetResistMatrix(Variant& indata, Variant& outData, Variant& errmsg) {
    errmsg = Variant(GetNetworkResistances(indata, outData));
}

// Returns before any sample is taken: the work starts at the first tick. RUNNING is already true
// in between, so a client polling right after the call sees the task as active.
void clsAuxFcns::Run(Variant& runInfo) {
    mRequest = runInfo;
    mAbort = false;
    mwTicker.setInterval(55);
    mwTicker.setEnabled(true);
    mRunning = true;
}

// Only sets a flag. RunLogger tests it before each sample and during the wait, so a sample already
// begun is still finished, written and reported.
void clsAuxFcns::AbortRun() { mAbort = true; }

bool clsAuxFcns::RUNNING() { return mRunning; }

void clsAuxFcns::mwTicker_Tick() {
    // Makes the ticker one-shot. RunLogger processes events while it logs, so a ticker left
    // enabled would fire again and start a second log inside the first.
    mwTicker.setEnabled(false);
    RunLogger();
}

// Runs one log from start to end: decode the request, write the header, then sample, report and
// wait until the duration is over or an abort is seen. Exceptions stop here, and Completed is
// raised on the failure paths too, so a client waiting for it is not left hanging.
void clsAuxFcns::RunLogger() {
    std::unique_ptr<VB::TextFile> file;
    try {
        const VBArray& req = mRequest.array();
        // Gives Empty for an index outside the request, so a short array falls back to the
        // defaults: log type 0, unit 2, no duration, no file.
        auto item = [&](int k) { return k >= req.LBound() && k <= req.UBound() ? req.get(k) : Variant(); };
        const int logType = item(kTCDataLogType).isEmpty() ? 0 : item(kTCDataLogType).toInteger();
        const int unit = item(kTcDataIntervalUnits).isEmpty() ? 2 : item(kTcDataIntervalUnits).toInteger();
        const Variant vText = item(kTcDataSampleInterval);
        const double v = vText.isEmpty() ? 0.0 : VB::Val(vText.toString());
        const int32_t D = item(kTcDataMaxDur).isEmpty() ? 0 : item(kTcDataMaxDur).toLong();
        bool sel[4] = {false, false, false, false};
        const Variant selV = item(kTcDataSelTcs);
        if (selV.isArray())
            for (int k = 1; k <= 3; ++k)
                if (k >= selV.array().LBound() && k <= selV.array().UBound()) sel[k] = selV.array().get(k).toBool();
        const QString name = item(kTcDataFName).isEmpty() ? QString() : item(kTcDataFName).toString();
        // c is the sample interval in seconds, while v keeps the number as entered for the header.
        // An entry of 500 msec gives c = 0.5 and the header line "Interval: 500 msec".
        double c = v;
        QString unitText;
        switch (unit) {
        case kTcIntervalMicroSecs: c = v / 1000000.0; unitText = QStringLiteral("\u00B5sec"); break;
        case kTcIntervalMilliSecs: c = v / 1000.0; unitText = QStringLiteral("msec"); break;
        case kTcIntervalSecs: unitText = QStringLiteral("sec"); break;
        default: break;
        }

        // With a blank name the log runs without a file, and the samples go out only through the
        // progress events.
        if (!name.trimmed().isEmpty()) {
            // A name from the client stays inside the logging folder; a file
            // that cannot be created is reported, and the task still ends.
            QString fail;
            if (!modFiles::StaysInside(name)) {
                fail = modFiles::OutsideRootText(QStringLiteral("TC logger"), name);
            } else {
                try {
                    const QString path = modFiles::OpenPath(TcLogPath(name));
                    file = std::make_unique<VB::TextFile>(path, VB::OpenMode::Output);
                    const QString comment = item(kTcDataComment).isEmpty() ? QString() : item(kTcDataComment).toString();
                    file->PrintLine(comment);
                    file->PrintLine(QStringLiteral("Max Duration: ") + QString::number(D));
                    file->PrintLine(QStringLiteral("Log Type: ") +
                                    (logType == kTCLogTypeLinear ? QStringLiteral("Linear") : QStringLiteral("Log")));
                    file->PrintLine(QStringLiteral("Interval: ") + VB::CStr(Variant(v)) + QStringLiteral(" ") + unitText);
                    auto head = [&](int k, const char* on, const char* off) {
                        return Variant(QString::fromLatin1(sel[k] ? on : off));
                    };
                    // Parentheses around a heading mark a thermocouple that is not selected.
                    // ParseTcLogText recovers the selection from these exact texts.
                    file->Print({Variant("Pt#"), VB::PrintComma, Variant("Time "), VB::PrintComma,
                                 head(1, " Tr ", "(Tr)"), VB::PrintComma, head(2, " Ts ", "(Ts)"), VB::PrintComma,
                                 head(3, " Tt ", "(Tt)")});
                    file->Print({Variant("---"), VB::PrintComma, Variant("----"), VB::PrintComma, Variant("----"),
                                 VB::PrintComma, Variant("----"), VB::PrintComma, Variant("----")});
                    // Each sample line reaches the disk as it is taken: the
                    // file is rewritten through its temporary name only at the
                    // end, so a log is kept as appended lines instead.
                    file->Close();
                    file = std::make_unique<VB::TextFile>(path, VB::OpenMode::Append);
                } catch (const std::exception& e) {
                    file.reset();
                    fail = QStringLiteral("Error in TC logger: ") + QStringLiteral("the log file ") + name +
                           QStringLiteral(" could not be created (") + Describe(e) + QStringLiteral(")");
                }
            }
            // This early return skips the common ending below, so it has to raise Completed and
            // clear mRunning itself.
            if (!fail.isEmpty()) {
                modUtils::LogTest(fail);
                RaiseUserMsg(fail);
                RaiseCompleted(true);
                mRunning = false;
                return;
            }
        }

        const qint64 t0 = Clock::GetTickCount();
        int32_t k = 0;
        double w = c;
        const qint64 maxMs = qint64(D) * 1000;
        // Input channel of each thermocouple: Tr reads channel 3, Ts channel 0 and Tt channel 4.
        // Element 0 is only a filler for the 1-based index.
        const int tcChannel[4] = {0, 3, 0, 4};
        VBArray readings = VBArray::Singles(0, 3);
        VBArray progress = VBArray::Variants(0, 3);
        auto elapsed = [&] { return float(double(Clock::GetTickCount() - t0) / 1000.0); };
        for (;;) {
            // Tested before a sample, not after it, so once the duration has passed no further
            // sample is taken.
            if (Clock::GetTickCount() - t0 > maxMs || mAbort) break;
            if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            for (int i = 0; i <= 3; ++i) readings.at<float>(i) = 0.0f;
            bool first = true;
            for (int tc = 1; tc <= 3; ++tc) {
                if (!sel[tc]) continue;
                // Between the thermocouples the client's calls are served too,
                // so a slow read does not hold an AbortRun for the whole
                // sample; the sample itself is always taken whole.
                if (!first && QCoreApplication::instance())
                    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                first = false;
                float value = 0.0f;
                QString msg;
                // A failed read does not end the log: the value stays at the 0 set above and is
                // written as a dash.
                if (modOps::GetAvgTempRead(int16_t(tcChannel[tc]), 5, value, msg)) readings.at<float>(tc) = value;
            }
            ++k;
            const float e = elapsed();
            if (file) {
                file->Print({Variant(int(k)), VB::PrintComma, Variant(VB::Format(Variant(e), QStringLiteral("#0.00"))),
                             VB::PrintComma, Variant(ReadingText(readings.at<float>(1))), VB::PrintComma,
                             Variant(ReadingText(readings.at<float>(2))), VB::PrintComma,
                             Variant(ReadingText(readings.at<float>(3)))});
            }
            // Progress layout: 1 the sample count, 2 the readings by thermocouple, 3 the elapsed
            // seconds.
            progress.at<Variant>(1) = Variant(int(k));
            progress.at<Variant>(2) = Variant(readings);
            progress.at<Variant>(3) = Variant(e);
            {
                Variant info(progress);
                bool cancel = false;
                RaiseProgress(info, cancel);
            }
            // The wait is counted from the end of the sample, so read time adds to the spacing: a
            // 2 s interval with 0.3 s of reading gives samples about 2.3 s apart.
            const qint64 next = Clock::GetTickCount() + qint64(std::llround(w * 1000.0));
            qint64 lastSecond = (Clock::GetTickCount() - t0) / 1000;
            while (Clock::GetTickCount() <= next && !mAbort && Clock::GetTickCount() - t0 <= maxMs) {
                const qint64 now = Clock::GetTickCount();
                const qint64 toSecond = 1000 - (now - t0) % 1000;
                // Sleeps to the nearest of three points: the end of the wait, the next whole
                // second, or 50 ms. At 2300 ms elapsed the step is 50; at 2980 ms it is 20, which
                // lands on the second. The cap keeps the abort flag and the duration tested often,
                // and the lower bound of 1 avoids an empty wait.
                const qint64 step = std::max<qint64>(1, std::min({next + 1 - now, toSecond, qint64(50)}));
                Clock::Wait(double(step) / 1000.0);
                // Every whole second of the wait the elapsed time goes out again.
                const qint64 second = (Clock::GetTickCount() - t0) / 1000;
                if (second != lastSecond) {
                    lastSecond = second;
                    // Only the time changes here; the count and the readings repeat those of the
                    // last sample.
                    progress.at<Variant>(3) = Variant(elapsed());
                    Variant info(progress);
                    bool cancel = false;
                    RaiseProgress(info, cancel);
                }
            }
            // Sets the wait after the next sample. The first wait is c; then k = 1 gives 1.3 c, k
            // = 9 gives 8 c, and k = 10 starts the next decade with 10 c (built-in factors).
            if (logType == kTCLogTypeLog) w = c * std::pow(10.0, double(k / 10)) * LogStep((k % 10) + 1);
        }
        // Closed before Completed goes out, so a handler of that event can already open the log.
        if (file) file->Close();
        file.reset();
    } catch (const std::exception& e) {
        file.reset();
        const QString msg = QStringLiteral("Error in TC logger: ") + Describe(e);
        modUtils::LogTest(msg);
        // An exception from a message handler is swallowed here, otherwise Completed would not be
        // raised and mRunning would stay true.
        try {
            RaiseUserMsg(msg);
        } catch (...) {
        }
    }
    const bool aborted = mAbort;
    try {
        RaiseCompleted(aborted);
    } catch (...) {
    }
    // Cleared last, so RUNNING still answers true while the Completed handlers run.
    mRunning = false;
}

// Reads the lines in the fixed order RunLogger writes them: comment, duration, log type, interval,
// headings, rule, samples. data is filled only at the very end, so it is Empty whenever errText is
// set.
void clsAuxFcns::ParseTcLogText(const QString& name, const QStringList& lines, Variant& data, QString& errText) {
    data = Variant();
    errText.clear();
    const QString head = QStringLiteral("Error in ParseTcLogData: ");
    try {
        qsizetype pos = 0;
        auto next = [&]() -> QString {
            // A log cut off inside its header ends here; the catch below turns the exception into
            // errText.
            if (pos >= lines.size()) throw VBError(62, QString(), QStringLiteral("Input past end of file"));
            return lines[pos++];
        };
        const QString comment = next();
        QString line = next();
        if (!line.contains(QLatin1String("Max Duration:"))) {
            errText = head + QStringLiteral("Missing Max Duration parameter/value pair.");
            return;
        }
        // "Max Duration: 60" splits into three words, so the value is the third one. The log type
        // line is read the same way.
        QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (w.size() < 3) {
            errText = head + QStringLiteral("Missing Max Duration value.");
            return;
        }
        const int32_t duration = VB::CLng(Variant(VB::Val(w[2])));
        if (duration <= 0) {
            errText = head + QStringLiteral("Bad Max Duration: ") + QString::number(duration);
            return;
        }
        line = next();
        int16_t logType = 0;
        // The log type line is optional. Without it the type stays 0 (linear), and the line just
        // read is examined as the interval line instead.
        if (line.contains(QLatin1String("Log Type: "))) {
            w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (w.size() < 3) {
                errText = head + QStringLiteral("Missing Log Type");
                return;
            }
            logType = w[2].trimmed() == QLatin1String("Log") ? 1 : 0;
            line = next();
        }
        w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!line.contains(QLatin1String("Interval:")) || w.size() < 3) {
            errText = head + QStringLiteral("Missing Sample Interval");
            return;
        }
        // The interval keeps its fraction (0.5 s stays 0.5).
        const double interval = VB::Val(w[1]);
        const QString u = w[2].toLower();
        int16_t unit = 0;
        if (u == QStringLiteral("\u00B5sec")) unit = 0;
        else if (u == QLatin1String("msec")) unit = 1;
        else if (u == QLatin1String("sec")) unit = 2;
        line = next();
        // A thermocouple counts as selected unless its parenthesized heading is present, so a
        // heading that is missing altogether also counts as selected.
        bool sel[4] = {false, !line.contains(QLatin1String("(Tr)")), !line.contains(QLatin1String("(Ts)")),
                       !line.contains(QLatin1String("(Tt)"))};
        const int nSel = int(sel[1]) + int(sel[2]) + int(sel[3]);
        if (nSel == 0) {
            errText = head + QStringLiteral("No Thermocouples selected.");
            return;
        }
        // Skips the rule of dashes under the headings.
        next();
        std::vector<std::array<double, 3>> samples;
        while (pos < lines.size()) {
            const QStringList words = SplitWords(lines[pos++], 5);
            std::array<double, 3> row{};
            int r = 0;
            for (int tc = 1; tc <= 3; ++tc)
                if (sel[tc]) row[size_t(r++)] = VB::Val(words[1 + tc]);
            samples.push_back(row);
        }
        VBArray table(VarType::Double, 1, nSel, 1, int(samples.size()));
        for (size_t i = 0; i < samples.size(); ++i)
            for (int r = 0; r < nSel; ++r) table.at<double>(r + 1, int(i + 1)) = samples[i][size_t(r)];
        VBArray flags(VarType::Boolean, 1, 3);
        for (int tc = 1; tc <= 3; ++tc) flags.set(tc, Variant(sel[tc]));
        // Uses the same index constants as the request given to Run, with the readings added under
        // kTcDataReview as one row per selected thermocouple and one column per sample.
        VBArray out = VBArray::Variants(1, kTcDataNumParams);
        out.at<Variant>(kTcDataSelTcs) = Variant(std::move(flags));
        out.at<Variant>(kTcDataSampleInterval) = Variant(interval);
        out.at<Variant>(kTcDataMaxDur) = Variant(int(duration));
        out.at<Variant>(kTcDataFName) = Variant(name);
        out.at<Variant>(kTcDataComment) = Variant(comment);
        out.at<Variant>(kTcDataIntervalUnits) = Variant(unit);
        out.at<Variant>(kTcDataReview) = Variant(std::move(table));
        out.at<Variant>(kTCDataLogType) = Variant(logType);
        data = Variant(std::move(out));
    } catch (const std::exception& e) {
        data = Variant();
        errText = head + Describe(e);
    }
}

// Reports its outcome through a user message, on success as well as on failure. A blank name
// returns early and leaves outData as it was; any other failure sets it to Empty.
void clsAuxFcns::Review(const QString& sFName, Variant& outData) {
    if (sFName.trimmed().isEmpty()) {
        RaiseUserMsg(QStringLiteral("Blank data file name."));
        return;
    }
    QString err;
    Variant data;
    // The name is checked before a path is built from it, so a name leading out of the data folder
    // is refused without touching the disk.
    if (!modFiles::StaysInside(sFName)) {
        err = QStringLiteral("Error in ParseTcLogData: ") + QStringLiteral("the name \"") + sFName +
              QStringLiteral("\" lies outside the data folder");
    } else {
        const QString path = modFiles::OpenPath(TcLogPath(sFName));
        if (!QFileInfo(path).isFile()) {
            err = QStringLiteral("Error in ParseTcLogData: ") + QStringLiteral("Data file does not exist.");
        } else {
            try {
                ParseTcLogText(sFName, VB::ReadAllLines(path), data, err);
            } catch (const std::exception& e) {
                err = QStringLiteral("Error in ParseTcLogData: ") + Describe(e);
            }
        }
    }
    outData = err.isEmpty() ? data : Variant();
    RaiseUserMsg(err.isEmpty() ? QStringLiteral("Review of TC data succeeded.") : err);
}

void clsAuxFcns::RunSpectriLightTestForm(VBArray& retCode) { modFiles::SpectriLightRequest(retCode); }
