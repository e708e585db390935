#include "server/engines/calib/modTestCalib.h"

#include "common/VBConv.h"
#include "common/VBError.h"
#include "platform/folders/Folders.h"
#include "server/core/ServerState.h"
#include "server/core/modUtils.h"
#include "server/io/numeric/modNumeric.h"

#include <QFile>
#include <QFileInfo>

#include <vector>

namespace modTestCalib {

namespace {

double Field(const QString& text) {
    const auto v = VB::ParseNumber(text.trimmed());
    if (!v) throw VBError::TypeMismatch(QStringLiteral("modTestCalib"));
    return *v;
}

// Fits six entries starting at index `from` and writes the polynomial at the
// four indices `start`, `start + step`, ...; false when the fit failed.
bool Extend(VBArray& t, int ch, int from, int start, int step, int lo, int hi) {
    std::vector<float> x(6), y(6);
    for (int k = 0; k < 6; ++k) {
        x[size_t(k)] = float(from + k);
        const int i = from + k;
        y[size_t(k)] = (i >= lo && i <= hi) ? t.at<float>(ch, i) : 0.0f;
    }
    modNumeric::PolyCoefTable coefs;
    QString err;
    modNumeric::PolynomialFit(coefs, x, y, 0, 5, 2, err);
    if (!err.trimmed().isEmpty() || !coefs.IsArray()) return false;
    for (int k = 0; k < 4; ++k) {
        const int i = start + k * step;
        if (i < lo || i > hi) continue;
        float v = 0, dy = 0;
        modNumeric::CalcPolyVal(coefs, float(i), v, dy, err, true);
        if (!err.trimmed().isEmpty()) return false;
        t.at<float>(ch, i) = v;
    }
    return true;
}

} // namespace

QString LoadCalTabData(Variant& chFlags) {
    auto& s = State();
    try {
        QString base, ext;
        modUtils::SplitFileExt(s.Setup.CurSetupName, base, ext);
        if (base.isEmpty() && !s.Setup.CurSetupName.contains(QLatin1Char('.'))) base = s.Setup.CurSetupName;
        const QString want = Folders::Join(s.Core.DataRoot, QStringLiteral("Calib\\") + base +
                                                                QStringLiteral("_Cal.~"));
        const QString path = Folders::FindExisting(want);
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return QStringLiteral("Required file for tabular computation is missing.");
        const int lo = 0, hi = 40;
        VBArray& t = s.Tables.TjCalTable;
        t = VBArray(VarType::Single, 1, 8, lo, hi);
        VBArray flags(VarType::Boolean, 1, 8);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) throw VBError(53, QStringLiteral("modTestCalib"), QStringLiteral("File not found"));
        int highest = 0;
        while (!f.atEnd()) {
            const QString line = QString::fromLatin1(f.readLine()).trimmed();
            if (line.isEmpty()) continue;
            const QStringList parts = line.split(QLatin1Char(','));
            if (parts.size() < 3) throw VBError(62, QStringLiteral("modTestCalib"), QStringLiteral("Input past end of file"));
            const int ch = int(VB::RoundHalfEven(Field(parts[0])));
            const double temp = Field(parts[1]);
            const float volt = float(Field(parts[2]));
            const double ix = VB::RoundHalfEven(temp / 5.0);
            if (ix < lo || ix > hi) continue;
            if (ch < 1 || ch > 8) throw VBError::SubscriptOutOfRange(QStringLiteral("modTestCalib"));
            t.at<float>(ch, int(ix)) = volt;
            if (ch > highest) {
                flags.at<int16_t>(ch) = -1;
                highest = ch;
            }
        }
        f.close();
        chFlags = Variant(flags);
        for (int ch = 1; ch <= 8; ++ch) {
            int first = -1, last = -1;
            for (int i = lo; i <= hi; ++i)
                if (t.at<float>(ch, i) > 0.0001f) {
                    if (first < 0) first = i;
                    last = i;
                }
            if (first < 0 || last - first < 10) continue;
            if (!Extend(t, ch, first, first - 1, -1, lo, hi)) return QString();
            if (!Extend(t, ch, last - 5, last + 1, 1, lo, hi)) return QString();
        }
        return QString();
    } catch (const std::exception& e) {
        const QString d = dynamic_cast<const VBError*>(&e) ? static_cast<const VBError&>(e).Description()
                                                            : QString::fromLocal8Bit(e.what());
        modUtils::LogTest(QStringLiteral("Error in LoadCalTabData: ") + d);
        return QStringLiteral("Required file for tabular computation is damaged.");
    }
}

} // namespace modTestCalib
