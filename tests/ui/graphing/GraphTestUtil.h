#pragma once
// Shared bits of the graphing tests.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>


inline QString Deg() { return QStringLiteral("\u00BA"); }
