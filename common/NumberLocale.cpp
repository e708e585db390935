/*
 * Fixes the number format of C library calls for the whole process.
 */
#include "common/NumberLocale.h"

#include <clocale>

namespace VB {

void PinNumberLocale() { std::setlocale(LC_NUMERIC, "C"); }

}  // namespace VB
