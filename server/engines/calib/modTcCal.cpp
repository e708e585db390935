/*
 * Fits a least-squares line to one port's deviations against commanded temperature, folds it into
 * that channel's slope and offset, and recomputes each deviation without new readings.
 */
#include "server/engines/calib/modTcCal.h"

#include "common/ErrorText.h"
#include "server/core/ServerState.h"

#include <cmath>

namespace modTcCal {

void ProcessTcCalData(int16_t port, int16_t ch, int16_t n, TcCalPoint* table, float& meanAfter, bool store,
                      QString& text) {
    text.clear();
    try {
        if (n <= 0) throw VBError(11, QString(), QStringLiteral("Division by zero"));
        double sx = 0, sy = 0, sxy = 0, sxx = 0;
        for (int i = 1; i <= n; ++i) {
            const double x = table[i].cmdTemp, y = table[i].raw[port];
            sx += x;
            sy += y;
            sxy += x * y;
            sxx += x * x;
        }
        const double den = n * sxx - sx * sx;
        // Zero when every point has the same temperature, as with n = 1, since no slope can then
        // be fitted.
        if (den == 0.0) throw VBError(11, QString(), QStringLiteral("Division by zero"));
        const double s = (n * sxy - sy * sx) / den;
        const double b = sy / n - sx / n * s;
        const int offIdx = ch == 0 ? 21 : ch == 3 ? 22 : 23;
        auto& sf = State().Sys.ScaleFactors;
        const float oldSlope = sf.at<float>(ch), oldOffset = sf.at<float>(offIdx);
        // Measured is (1 + s) * commanded + b, so inverting it rescales both terms: s = 0.01, b =
        // 0.5 turns slope 40, offset 0 into about 39.604 and -0.495.
        const float newSlope = float(oldSlope / (s + 1.0));
        const float newOffset = float((oldOffset - b) / (s + 1.0));
        // The negated test also rejects NaN; the early return leaves the table, meanAfter and
        // stored scale untouched.
        if (!(std::fabs(newSlope - oldSlope) / oldSlope < 0.03f && std::fabs(newOffset - oldOffset) < 6.0f &&
              std::fabs(newSlope - 40.0f) / 40.0f < 0.04f)) {
            text = QStringLiteral("Thermocouple parameter adjustment is excessive and aborted.");
            return;
        }
        double sum = 0.0;
        for (int i = 1; i <= n; ++i) {
            const float t = table[i].cmdTemp;
            // Adding t restores the measured temperature, from which the old scaling is removed
            // before the new one applies.
            const float c = (table[i].raw[port] - oldOffset + t) * newSlope / oldSlope + newOffset - t;
            table[i].corrected[port] = c;
            sum += c;
        }
        meanAfter = float(sum / n);
        // Without store the caller gets a preview only.
        if (store) {
            sf.at<float>(ch) = newSlope;
            sf.at<float>(offIdx) = newOffset;
        }
    } catch (...) {
        text = QStringLiteral("modTcCal.ProcessTcCalData") + ErrorText::ToVBError(std::current_exception()).Description();
    }
}

} // namespace modTcCal
