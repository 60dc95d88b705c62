/*
 * Turns dotted version texts into one signed 64-bit number, so that two versions compare with a
 * plain greater-than. packVersion splits the text and passes its first three pieces to
 * parseVersionPiece, which reports no errors and falls back to 0.
 */
#include "update/version.h"

#include <QStringList>

#include <cstdint>

namespace brimvale::update {

qint64 parseVersionPiece(const QString& piece)
{
    QString text = piece.trimmed();
    bool negative = false;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        negative = text.startsWith(u'-');
        text.remove(0, 1);
    }
    int base = 10;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        text.remove(0, 2);
    }
    if (text.isEmpty())
        return 0;
    // Checked by hand because toULongLong skips blanks itself: "- 5" gives 0 here instead of -5.
    for (const QChar c : text) {
        const bool digit = c >= u'0' && c <= u'9';
        const bool hex = (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!(digit || (base == 16 && hex)))
            return 0;
    }
    // Magnitude in unsigned 64 bits so that -9223372036854775808 still fits.
    bool ok = false;
    const qulonglong magnitude = text.toULongLong(&ok, base);
    // With the digits already checked, only a value beyond 64 unsigned bits fails here.
    if (!ok)
        return 0;
    const qulonglong limit = negative ? qulonglong(INT64_MAX) + 1 : qulonglong(INT64_MAX);
    if (magnitude > limit)
        return 0;
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

qint64 packVersion(const QString& version)
{
    // "1.2.3" gives 65536 + 512 + 3 = 66051; pieces after the third are ignored.
    const QStringList pieces = version.split(u'.');
    const auto piece = [&](int i) -> quint64 {
        return quint64(i < pieces.size() ? parseVersionPiece(pieces[i]) : 0);
    };
    // Unsigned arithmetic wraps by definition; the result is the same bits.
    return qint64(piece(0) * 65536u + piece(1) * 256u + piece(2));
}

QString stripBuildSuffix(const QString& productVersion)
{
    return productVersion.section(u'+', 0, 0);
}

} // namespace brimvale::update
