// Number texts of the start screen.
#pragma once

#include <QString>
#include <QtGlobal>

namespace brimvale::app {

// The exact value of `value` written with `decimals` decimals, an exact half
// rounded away from zero (12.5 -> "13", 1.25 -> "1.3").
QString roundHalfUp(double value, int decimals);

// "1.3 KB": one decimal and a unit from B, KB, MB, GB, continued with TB, PB
// and EB so that every 64-bit count has one; "0 B" for zero or less.
QString formatBytes(qint64 bytes);

// received / total × 100 with no decimals, followed by "%".
QString formatPercent(qint64 received, qint64 total);

} // namespace brimvale::app
