/*
 * Turns byte counts and ratios into display text. Both are scaled as doubles and then share one
 * rounding routine, which works on decimal digits because binary arithmetic could misjudge a half.
 */
#include "app/format.h"

#include <charconv>
#include <cmath>
#include <string>

namespace brimvale::app {

QString roundHalfUp(double value, int decimals)
{
    // Every double has a finite decimal expansion of at most 1074 fraction
    // digits, so this prints the exact value and the rounding below is exact.
    char buffer[1500];
    // At most 309 integer digits, the point and 1100 decimals: 1410 characters, so any finite
    // value fits.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed, 1100);
    std::string digits(buffer, result.ptr);
    const std::size_t point = digits.find('.');
    std::string kept = digits.substr(0, point + (decimals > 0 ? decimals + 1 : 0));
    // The first dropped digit decides alone: 1.25 to one decimal keeps "1.2", sees the 5 and
    // becomes "1.3".
    const bool roundUp = digits[point + decimals + 1] >= '5';
    if (roundUp) {
        // Carry through the kept digits from the right.
        int i = int(kept.size()) - 1;
        for (; i >= 0; --i) {
            if (kept[i] == '.')
                continue;
            if (kept[i] == '9') {
                kept[i] = '0';
            } else {
                ++kept[i];
                break;
            }
        }
        // Every kept digit was a 9: 9.96 becomes "0.0" and then "10.0".
        if (i < 0)
            kept.insert(kept.begin(), '1');
    }
    QString text = QString::fromStdString(kept);
    // Keeps -0.04 from showing as "-0.0".
    const bool isZero = text.count(u'0') + text.count(u'.') == text.size();
    if (value < 0 && !isZero)
        text.prepend(u'-');
    return text;
}

QString formatBytes(qint64 bytes)
{
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
    if (bytes <= 0)
        return QStringLiteral("0 B");
    const int exponent = int(std::floor(std::log(double(bytes)) / std::log(1024.0)));
    qint64 power = 1;
    for (int i = 0; i < exponent; ++i)
        power *= 1024;
    const double value = double(bytes) / double(power);
    return roundHalfUp(value, 1) + u' ' + QLatin1String(units[exponent]);
}

// The total must not be zero: a non-finite quotient has no decimal point for roundHalfUp to find.
QString formatPercent(qint64 received, qint64 total)
{
    return roundHalfUp(double(received) / double(total) * 100.0, 0) + u'%';
}

} // namespace brimvale::app
