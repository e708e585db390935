// Windows-1252 text for the server's own plain-text files.
#pragma once

#include <QByteArray>
#include <QString>

namespace TextCodec {
// Windows-1252 bytes; a character outside the code page becomes "?".
QByteArray ToCp1252(const QString& s);
} // namespace TextCodec
