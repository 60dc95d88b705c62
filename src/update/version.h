// Version texts packed into one number for comparison.
#pragma once

#include <QString>
#include <QtGlobal>

namespace brimvale::update {

// a × 65536 + b × 256 + c from the first three dot-separated pieces, in
// wrapping 64-bit arithmetic; a piece that is missing or not a number is 0.
qint64 packVersion(const QString& version);

// Reads one piece: blanks around it ignored, one optional sign, decimal or
// 0x hexadecimal digits; anything else, or a value outside 64 bits, is 0.
qint64 parseVersionPiece(const QString& piece);

// The local version is the product version without its "+build" suffix.
QString stripBuildSuffix(const QString& productVersion);

} // namespace brimvale::update
