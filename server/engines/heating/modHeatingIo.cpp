/*
 * Reads, checks and writes the text files of heating characterizations and packs their curves for
 * the graphs. A file's table lies between two dashed lines and has fields parted by '|'; a list of
 * model stages may follow it. HeatingDataFileOK is a quick screening and CompReview the full
 * parse, and PackHeatCurves runs them in that order for each path. The writers append rows in the
 * same layout, with a tab-separated copy for spreadsheets when the system parameter asks for it.
 */
#include "server/engines/heating/modHeatingIo.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"
#include "common/VBFormat.h"

#include <QFile>
#include <QRegularExpression>

namespace modHeatingIo {

namespace {

// Searched for with contains, so any line with at least 25 dashes in a row ends a section,
// including the 32 that WriteHTSimFile writes.
const QString kDashes = QString(25, QLatin1Char('-'));

QString Describe(const std::exception& e) {
    if (auto* v = dynamic_cast<const VBError*>(&e)) return v->Description();
    return QString::fromUtf8(e.what());
}

}  // namespace

// Only the dashed lines and the number of lines between them are examined, so a file that passes
// can still be refused by CompReview for its contents.
bool HeatingDataFileOK(const QString& path, QString& errmsg) {
    errmsg.clear();
    if (path.trimmed().isEmpty()) {
        errmsg = QStringLiteral("Empty path!");
        return false;
    }
    try {
        if (!QFile::exists(path)) throw VBError(53, QString(), QStringLiteral("File not found"));
        VB::TextFile f(path, VB::OpenMode::Input);
        bool inTable = false;
        int count = 0;
        bool closed = false;
        while (!f.Eof()) {
            const QString line = f.LineInput();
            if (!inTable) {
                if (line.contains(kDashes)) inTable = true;
                continue;
            }
            // Counted before the test for dashes, so the closing line is included: the limit of 30
            // below is met by 29 rows and the closing line.
            ++count;
            if (line.contains(kDashes)) {
                closed = true;
                break;
            }
        }
        if (closed && count >= 30) return true;
        errmsg = QStringLiteral("Error in HeatingDataFileOK: Insufficient data in file");
        return false;
    } catch (const std::exception& e) {
        errmsg = QStringLiteral("Error in HeatingDataFileOK: ") + Describe(e);
        return false;
    }
}

bool CompReview(const QString& path, HtgReviewData& rec, QString& errmsg, void (*logTest)(const QString&)) {
    errmsg.clear();
    rec.MaxZ = 0.0f;
    rec.ZTime.clear();
    rec.ZValue.clear();
    rec.Rows.clear();
    auto fail = [&](const QString& text) {
        errmsg = QStringLiteral("Error in CompReview: ") + text;
        if (logTest) logTest(errmsg);
        return false;
    };
    try {
        VB::TextFile f(path, VB::OpenMode::Input);
        bool found = false;
        while (!f.Eof())
            if (f.LineInput().contains(kDashes)) {
                found = true;
                break;
            }
        // Without a dashed line the result is False but errmsg stays empty and nothing is logged,
        // unlike the failures that go through fail().
        if (!found) return false;
        int n = 0;
        while (!f.Eof()) {
            const QString line = f.LineInput();
            if (line.contains(kDashes)) {
                // Set only when the closing line is met, so a table that breaks off leaves LastRow
                // as the caller passed it.
                rec.LastRow = n > 0 ? rec.Rows.back().row : 0;
                break;
            }
            const QStringList fields = line.split(QLatin1Char('|'));
            // A row number beyond an Integer is no row number (it would wrap
            // round to another row's).
            const double rowVal = fields.size() >= 1 ? VB::Val(fields[0]) : 0.0;
            const int16_t rowNo = rowVal > -32769.0 && rowVal < 32768.0 ? int16_t(rowVal) : 0;
            // Row number, time and impedance are required; up to two more fields are accepted and
            // not read.
            if (fields.size() < 3 || fields.size() > 5 || rowNo == 0) return fail(QStringLiteral("Corrupt HC data file"));
            ++n;
            // Rows must run 1, 2, 3 without gaps or repeats. PackHeatCurves relies on this when it
            // takes the value of row r from index r - 1.
            if (rowNo != n) throw VBError::SubscriptOutOfRange();
            const double t = VB::Val(fields[1]);
            const double z = VB::Val(fields[2]);
            rec.Rows.push_back({rowNo, t, z});
            rec.ZTime.push_back(t);
            rec.ZValue.push_back(z);
            if (float(z) > rec.MaxZ) rec.MaxZ = float(z);
            if (n == 1) rec.FirstRow = rowNo;
        }
        const QString header = QStringLiteral("  Impedance (\u00B0C/Watt)           Time constant (sec)");
        static const QRegularExpression sep(QStringLiteral("[ ,]+"));
        while (!f.Eof()) {
            // Skips everything up to the heading of the model list. A file without one leaves the
            // model fields as they were and is still a success.
            if (!f.LineInput().contains(header)) continue;
            rec.ModelCount = 0;
            // The line directly under the heading holds no stage and is passed over.
            if (!f.Eof()) f.LineInput();
            while (!f.Eof()) {
                const QStringList v = f.LineInput().split(sep, Qt::SkipEmptyParts);
                const double r = v.size() > 0 ? VB::Val(v[0]) : 0.0;
                const double tau = v.size() > 1 ? VB::Val(v[1]) : 0.0;
                // Stages are stored from index 1, so slot 0 of the arrays is not written here.
                const int k = rec.ModelCount + 1;
                if (k >= int(rec.ModelR.size())) throw VBError::SubscriptOutOfRange();
                rec.ModelR[size_t(k)] = r;
                rec.ModelTau[size_t(k)] = tau;
                // A blank line or a resistance of 1e-5 or less ends the list. That line has
                // already been stored but is not counted, so the arrays need one slot beyond the
                // last stage.
                if (!(r > 1e-5)) break;
                ++rec.ModelCount;
            }
        }
        return true;
    } catch (const std::exception& e) {
        return fail(Describe(e));
    }
}

QString JoinFields(const QStringList& fields) { return fields.join(QLatin1Char('|')); }

}  // namespace modHeatingIo

// ---------------------------------------------------------------------------
// Writers and the graph packets (server state)
// ---------------------------------------------------------------------------

#include "interface/generated/Enums.h"
#include "server/core/ServerState.h"
#include "server/core/config/modDataHdrs.h"
#include "server/core/config/modFiles.h"
#include "server/core/modUtils.h"
#include "server/io/numeric/modNumText.h"

#include <QFileInfo>

namespace modHeatingIo {

namespace {

// Opens, appends and closes on each call, so no file stays open between writes. The caller's name
// is passed in so that the message names the public routine.
bool AppendLine(const QString& routine, const QString& path, const QString& text, QString& errmsg) {
    try {
        VB::TextFile f(modFiles::OpenPath(path), VB::OpenMode::Append);
        f.PrintLine(text);
        f.Close();
        return true;
    } catch (const std::exception& e) {
        errmsg = QStringLiteral("Error in ") + routine + QStringLiteral(": ") + Describe(e);
        return false;
    }
}

QString XlsName(const QString& txt) {
    // Cuts at the last ".txt" in any letter case, so "run.TXT" becomes "run.xls"; a name without
    // it just gets the ending added.
    const int k = txt.lastIndexOf(QLatin1String(".txt"), -1, Qt::CaseInsensitive);
    return (k >= 0 ? txt.left(k) : txt) + QStringLiteral(".xls");
}

bool OutputExcel() {
    try {
        // A parameter that is absent or cannot be read as a Boolean counts as no spreadsheet
        // output.
        return VB::CBool(State().Sys.SysParams.get(kSp_OutputXLSdata));
    } catch (...) {
        return false;
    }
}

QString Row(int i, double t, double z, float zref, bool single) {
    int16_t dec = 4, w8 = 8;
    QStringList f;
    f << modNumeric::AlignNumText(QString::number(i), 4);
    f << modNumeric::AlignNumText(single ? VB::SingleText(float(t)) : VB::DoubleText(t), 8);
    f << modNumeric::FormatSigFig(single ? Variant(float(z)) : Variant(z), dec, w8);
    // The impedance as a percentage of zref: 5 against 20 gives 25. A zref of 0 gives 0 instead of
    // a division by zero.
    const double pct = zref != 0.0f ? 100.0 * z / double(zref) : 0.0;
    // Set again so that the second call starts from 4 and 8 whatever the first did with these
    // variables.
    dec = 4;
    w8 = 8;
    f << modNumeric::FormatSigFig(single ? Variant(float(pct)) : Variant(pct), dec, w8);
    f << FormatZUncertainty(z, zref);
    return JoinFields(f);
}

} // namespace

bool WriteTerminator(const QString& path, const QString& text, QString& errmsg) {
    return AppendLine(QStringLiteral("WriteTerminator"), path, text, errmsg);
}

bool WriteHTData(const QString& path, const QString& text, QString& errmsg) {
    return AppendLine(QStringLiteral("WriteHTData"), path, text, errmsg);
}

bool WriteHTExcelData(const QString& path, const QString& line, QString& errmsg) {
    try {
        QStringList cells = line.split(QLatin1Char('|'));
        return modFiles::AppendTabbedLine(path, cells, errmsg);
    } catch (const std::exception& e) {
        errmsg = QStringLiteral("Error in WriteHTExcelData: ") + Describe(e);
        return false;
    }
}

// Gives the uncertainty as text in percent. It is blank whenever it cannot be worked out, so a row
// is still written with its last field empty.
QString FormatZUncertainty(double z, float zref) {
    try {
        auto& s = State();
        const int16_t ch = s.Setup.HeatActiveSenseCh;
        // A channel outside 1 to 8 has no calibration to look up; with slope 0 only the fixed 0.3
        // term is left in the sum.
        const double slope = ch >= 1 && ch <= 8 ? std::fabs(VB::CDbl(s.Setup.ChCalData.get(ch, 1))) : 0.0;
        const double r = slope * 2.0 / 65536.0;
        const double P = s.Heating.HcAfterRtActive ? double(s.Resist.MeasuredPower)
                                                   : VB::CDbl(s.Setup.SetupVals.get(17));
        // Power, impedance and reference are all divisors below, so values near 0 give no text.
        if (P < 0.0001 || z < 1e-5 || zref < 0.01f) return QString();
        // With slope 500, P 10, z 1 and zref 5, r is 0.01526 and the terms are 0.0015, 0.006 and
        // 0.015, which gives 2.3 %. Only the first term depends on z, so the early, small
        // impedances show the largest uncertainty.
        const float u = float(100.0 * (r / z / P + 0.3 / (P * zref) + 0.0015 * slope / (P * zref)));
        return QStringLiteral("\u00B1 ") + VB::Format(Variant(u), QStringLiteral("0.0")) + QStringLiteral("%");
    } catch (...) {
        return QString();
    }
}

// The headers go out first and the rows are appended to the same path, so a failure later on
// leaves a file that is only partly written.
bool WriteHTSimFile(const QString& dataDir, const QString& baseName, const std::vector<double>& t,
                    const std::vector<double>& z, QString& errmsg) {
    const QString head = QStringLiteral("Error in WriteHTSimFile: ");
    QString path = dataDir + baseName + QStringLiteral("_HtgSim.txt");
    const QString xls = XlsName(path);
    bool opened = false;
    QString msg;
    if (!modDataHdrs::WriteDataHdrs(path, true, opened, msg)) {
        errmsg = head + msg;
        return false;
    }
    try {
        if (t.size() < 2 || z.size() < t.size()) throw VBError::SubscriptOutOfRange();
        const size_t last = t.size() - 1;   // the last point is not written
        // The reference is the last point written, so the final row stands at 100 %.
        const float zref = float(z[last - 1]);
        const bool excel = OutputExcel();
        // The rows go out in one append: a file of thousands of rows is not
        // opened once per row.
        QStringList rows;
        rows.reserve(qsizetype(last));
        for (size_t i = 0; i < last; ++i) rows << Row(int(i + 1), t[i], z[i], zref, false);
        // Closes the table; the readers above need this line to find its end.
        rows << QString(32, QLatin1Char('-'));
        if (!WriteHTData(path, rows.join(QStringLiteral("\r\n")), msg)) {
            errmsg = head + msg;
            return false;
        }
        if (excel) {
            // Stops one short of the end, because the last entry is the dashed line and does not
            // belong in the spreadsheet.
            for (qsizetype i = 0; i + 1 < rows.size(); ++i)
                if (!WriteHTExcelData(xls, rows[i], msg)) {
                    errmsg = head + msg;
                    return false;
                }
            // The extra rows at round times are written only if this marker file exists in the
            // application data folder.
            const QString marker = State().Core.AppDataDir + QStringLiteral("Qelvocycles.dat");
            if (modFiles::FileExists(marker)) {
                // Splits into five empty cells, which part the full table from the extra rows.
                if (!WriteHTExcelData(xls, QStringLiteral("||||"), msg)) {
                    errmsg = head + msg;
                    return false;
                }
                // 1, 2 and 5 x 10^k rows at each whole decade met in the curve.
                int n = 0;
                size_t i = 0;
                while (i < last) {
                    const float ts = float(t[i]);
                    // Rounding to single makes a time such as 0.001 give exactly -3, so the
                    // whole-number test below can find decades. For a time of 0 or less, 0.5
                    // stands in as a value that is no whole number, and no logarithm is taken.
                    const float lg = ts > 0.0f ? float(std::log10(double(ts))) : 0.5f;
                    if (!(ts > 0.0f) || lg != std::floor(lg)) {
                        ++i;
                        continue;
                    }
                    if (!WriteHTExcelData(xls, Row(++n, ts, float(z[i]), zref, true), msg)) {
                        errmsg = head + msg;
                        return false;
                    }
                    const double decade = double(ts);
                    ++i;
                    // The search goes on from the current point and never back, which needs
                    // ascending times. The index was advanced just before, so a point i - 1 always
                    // exists for the interpolation.
                    for (double m : {2.0, 5.0}) {
                        const float target = float(m * decade);
                        while (i < last && !(float(t[i]) > target)) ++i;
                        // The curve ends before this target, so no row is written for it and the
                        // outer loop ends too.
                        if (i >= last) break;
                        const double t0 = double(float(t[i - 1])), t1 = double(float(t[i]));
                        const double z0 = double(float(z[i - 1])), z1 = double(float(z[i]));
                        // Linear between the two points around the target: with 4.0 at 0.18 s and
                        // 4.4 at 0.22 s, the row for 0.2 s gets 4.2. Two equal times would divide
                        // by 0, so the later value is used.
                        const double zi = t1 != t0 ? z0 + (z1 - z0) * (double(target) - t0) / (t1 - t0) : z1;
                        if (!WriteHTExcelData(xls, Row(++n, target, float(zi), zref, true), msg)) {
                            errmsg = head + msg;
                            return false;
                        }
                    }
                }
            }
        }
        return true;
    } catch (const std::exception& e) {
        errmsg = head + Describe(e);
        return false;
    }
}

// Files that fail the screening are left out silently, but one that passes it and then fails the
// parse ends the whole call with an error. outData is assigned only at the end, so it keeps its
// old value in that case and also when no file qualifies.
void PackHeatCurves(const VBArray& pathlist, Variant& outData, bool bNormalize) {
    const QString src = QStringLiteral("modHeatingChar.PackHeatCurves");
    constexpr int32_t kObjectError = int32_t(0x80040001u);
    try {
        QStringList list;
        for (int i = 1; i <= pathlist.UBound(); ++i) {
            const QString p = pathlist.get(i).toString();
            QString msg;
            if (HeatingDataFileOK(modFiles::OpenPath(p), msg)) list << p;
        }
        if (list.isEmpty()) return;
        // Entries start at 1 and slot 0 stays unset; the packets and name pairs below follow the
        // same habit.
        VBArray out = VBArray::Variants(0, int(list.size()));
        auto& s = State();
        for (int d = 1; d <= list.size(); ++d) {
            HtgReviewData rec = HtgReviewData::Empty();
            QString msg;
            CompReview(modFiles::OpenPath(list[d - 1]), rec, msg, [](const QString& m) { modUtils::LogTest(m); });
            // The message decides here, not the return value of CompReview.
            if (!msg.isEmpty()) throw VBError(kObjectError, src, msg);
            if (bNormalize && rec.LastRow > 10) {
                double m = 0.0;
                for (int r = rec.FirstRow; r <= rec.LastRow; ++r) m = std::max(m, rec.ZValue[size_t(r - 1)]);
                // Divides by the largest value found, so a peak of 20 turns 5 into 0.25 and MaxZ
                // becomes 1. A curve whose peak is practically 0 is left as it is.
                if (m > 1e-7) {
                    for (int r = rec.FirstRow; r <= rec.LastRow; ++r) rec.ZValue[size_t(r - 1)] /= m;
                    rec.MaxZ = 1.0f;
                }
            }
            // Row 1 holds the times and row 2 the values. At least one column is made, so the
            // bounds stay valid even for an empty curve.
            VBArray z(VarType::Double, 1, 2, 1, std::max<int>(1, int(rec.ZTime.size())));
            for (size_t k = 0; k < rec.ZTime.size(); ++k) {
                z.at<double>(1, int(k + 1)) = rec.ZTime[k];
                z.at<double>(2, int(k + 1)) = rec.ZValue[k];
            }
            VBArray packet = VBArray::Variants(0, 7);
            packet.at<Variant>(1) = Variant(s.Heating.MvFlag);
            packet.at<Variant>(2) = Variant(s.Setup.HeatActiveSenseCh);
            packet.at<Variant>(3) = Variant(std::move(z));
            packet.at<Variant>(4) = Variant(rec.FirstRow);
            packet.at<Variant>(5) = Variant(rec.LastRow);
            packet.at<Variant>(6) = Variant(rec.MaxZ);
            packet.at<Variant>(7) = Variant(false);
            VBArray entry = VBArray::Variants(0, 2);
            entry.at<Variant>(1) = Variant(list[d - 1]);
            entry.at<Variant>(2) = Variant(std::move(packet));
            out.at<Variant>(d) = Variant(std::move(entry));
        }
        outData = Variant(std::move(out));
    } catch (const VBError& e) {
        // Errors raised above already have the right number and source and pass unchanged. Others
        // are given the same pair, so a caller sees one kind of error whatever went wrong.
        if (e.Number() == kObjectError && e.Source() == src) throw;
        throw VBError(kObjectError, src, e.Description());
    } catch (const std::exception& e) {
        throw VBError(kObjectError, src, Describe(e));
    }
}

}  // namespace modHeatingIo
