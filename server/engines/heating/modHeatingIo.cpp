#include "server/engines/heating/modHeatingIo.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "common/VBFile.h"

#include <QFile>
#include <QRegularExpression>

namespace modHeatingIo {

namespace {

const QString kDashes = QString(25, QLatin1Char('-'));

QString Describe(const std::exception& e) {
    if (auto* v = dynamic_cast<const VBError*>(&e)) return v->Description();
    return QString::fromUtf8(e.what());
}

}  // namespace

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
        if (!found) return false;
        int n = 0;
        while (!f.Eof()) {
            const QString line = f.LineInput();
            if (line.contains(kDashes)) {
                rec.LastRow = n > 0 ? rec.Rows.back().row : 0;
                break;
            }
            const QStringList fields = line.split(QLatin1Char('|'));
            // A row number beyond an Integer is no row number (it would wrap
            // round to another row's).
            const double rowVal = fields.size() >= 1 ? VB::Val(fields[0]) : 0.0;
            const int16_t rowNo = rowVal > -32769.0 && rowVal < 32768.0 ? int16_t(rowVal) : 0;
            if (fields.size() < 3 || fields.size() > 5 || rowNo == 0) return fail(QStringLiteral("Corrupt HC data file"));
            ++n;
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
            if (!f.LineInput().contains(header)) continue;
            rec.ModelCount = 0;
            if (!f.Eof()) f.LineInput();
            while (!f.Eof()) {
                const QStringList v = f.LineInput().split(sep, Qt::SkipEmptyParts);
                const double r = v.size() > 0 ? VB::Val(v[0]) : 0.0;
                const double tau = v.size() > 1 ? VB::Val(v[1]) : 0.0;
                const int k = rec.ModelCount + 1;
                if (k >= int(rec.ModelR.size())) throw VBError::SubscriptOutOfRange();
                rec.ModelR[size_t(k)] = r;
                rec.ModelTau[size_t(k)] = tau;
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
