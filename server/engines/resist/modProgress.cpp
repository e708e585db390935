/*
 * Bundles power readings with sense settings read from the shared server state at call time, and
 * separately formats signed numbers for fixed-width columns.
 */
#include "server/engines/resist/modProgress.h"

#include "common/ErrorText.h"
#include "server/core/ServerState.h"
#include "server/io/numeric/modFormat.h"

#include <cmath>

namespace modProgress {

Variant PackProgressData(const Variant& portReads, const Variant& samples, int16_t count, float interval,
                         QString& errmsg) {
    try {
        VBArray out = VBArray::Variants(1, 3);
        out.set(1, Variant(State().NumericTj.PulseSenseDeltaVj));
        out.set(2, Variant(int16_t(State().Setup.HeatActiveSenseCh)));
        VBArray pwr = VBArray::Variants(1, 4);
        pwr.set(1, portReads);
        pwr.set(2, samples);
        pwr.set(3, Variant(count));
        pwr.set(4, Variant(interval));
        out.set(3, Variant(pwr));
        return Variant(out);
    } catch (...) {
        // On success errmsg keeps whatever it held, so clear it before the call if it is to signal
        // failure.
        errmsg = ErrorText::ToVBError(std::current_exception()).Description();
        return Variant();
    }
}

QString FormatSignedValue(float x) {
    const float a = std::fabs(x);
    const QString s = modNumeric::FormatFixedWidth(Variant(a), int16_t(a > 1.0f ? 4 : 5));
    // Negative zero passes this test too and gets no minus sign.
    if (x >= 0.0f) return s;
    qsizetype lead = 0;
    while (lead < s.size() && s[lead] == QLatin1Char(' ')) ++lead;
    const QString t = QStringLiteral("-") + s.mid(lead);
    // Without a leading blank the sign makes the text one character wider; with two, one blank is
    // padded back and the width holds.
    if (t.size() >= s.size()) return t;
    return QString(s.size() - t.size(), QLatin1Char(' ')) + t;
}

} // namespace modProgress
