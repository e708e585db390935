// Why the decimal-comma locale could not be made for this program (empty
// when it was).
#pragma once

#include <QString>

QString& LocaleError();
