/*
 * Takes an instant from the system clock, writes it as UTC text and orders two of them. The text
 * and the check that a year fits share one conversion to ISO numbering, so both judge the same
 * number. The microseconds stay a separate count beside the QDateTime throughout.
 */
#include "account/expiry_time.h"

#include <chrono>

namespace brimvale::account {
namespace {

QString padded(qint64 value, int width)
{
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

// ISO years count a year zero; Qt's calendar goes from -1 straight to 1.
qint64 toIsoYear(int qtYear)
{
    return qtYear < 0 ? qint64(qtYear) + 1 : qtYear;
}

// Qt's year -44 is ISO -43 and becomes "-000043"; 12000 becomes "+012000". The sign is added
// apart, since padding a negative number would put zeros before its minus.
QString isoYear(int qtYear)
{
    const qint64 year = toIsoYear(qtYear);
    if (year >= 0 && year <= 9999)
        return padded(year, 4);
    return (year < 0 ? QLatin1Char('-') : QLatin1Char('+')) + padded(year < 0 ? -year : year, 6);
}

} // namespace

ExpiryTime::ExpiryTime(QDateTime dateTime, int microsecond)
    : m_dateTime(std::move(dateTime)), m_microsecond(microsecond)
{
}

ExpiryTime ExpiryTime::now()
{
    using namespace std::chrono;
    const qint64 micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Floor division keeps the sub-millisecond part in 0..999 before 1970 too.
    const qint64 millis = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    // One microsecond before 1970, micros is -1, millis is -1 and the remainder is 999.
    return ExpiryTime(QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC), int(micros - millis * 1000));
}

QString ExpiryTime::toUtcText() const
{
    const QDateTime utc = m_dateTime.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    QString text = isoYear(date.year()) + QLatin1Char('-') + padded(date.month(), 2) + QLatin1Char('-') +
                   padded(date.day(), 2) + QLatin1Char('T') + padded(time.hour(), 2) + QLatin1Char(':') +
                   padded(time.minute(), 2) + QLatin1Char(':') + padded(time.second(), 2) + QLatin1Char('.') +
                   padded(time.msec(), 3);
    // 123 ms and 45 µs give ".123045"; without the padding the 45 would read back as 450.
    if (m_microsecond != 0)
        text += padded(m_microsecond, 3);
    return text + QLatin1Char('Z');
}

bool ExpiryTime::hasWritableYear() const
{
    const qint64 year = toIsoYear(m_dateTime.toUTC().date().year());
    return year >= -999'999 && year <= 999'999;
}

std::strong_ordering operator<=>(const ExpiryTime& a, const ExpiryTime& b)
{
    const qint64 left = a.m_dateTime.toMSecsSinceEpoch();
    const qint64 right = b.m_dateTime.toMSecsSinceEpoch();
    if (left != right)
        return left <=> right;
    // This part stays below one millisecond, so it only decides between equal millisecond counts.
    return a.m_microsecond <=> b.m_microsecond;
}

} // namespace brimvale::account
