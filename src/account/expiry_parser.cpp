#include "account/expiry_parser.h"

#include <QDate>
#include <QStringView>
#include <QTime>

namespace brimvale::account {
namespace {

// The broken-down text, before any range check.
struct Fields {
    qint64 year = 0; // ISO year: 0 is 1 BC
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int fractionMicros = 0; // 0..999999
    bool hasZone = false;
    int zoneSign = 1;
    int zoneHour = 0;
    int zoneMinute = 0;
};

class Cursor final {
public:
    explicit Cursor(QStringView text, qsizetype pos = 0) : m_text(text), m_pos(pos) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    qsizetype pos() const { return m_pos; }
    void rewind(qsizetype pos) { m_pos = pos; }

    bool take(char16_t c)
    {
        if (atEnd() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }

    static bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

    // Exactly `count` ASCII digits, or nothing consumed.
    std::optional<int> digits(int count)
    {
        if (m_pos + count > m_text.size())
            return std::nullopt;
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const QChar c = m_text[m_pos + i];
            if (!isDigit(c))
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        m_pos += count;
        return value;
    }

    void skip(qsizetype count) { m_pos += count; }

    // ASCII digits from here on, not consumed.
    qsizetype digitRun() const
    {
        qsizetype n = 0;
        while (m_pos + n < m_text.size() && isDigit(m_text[m_pos + n]))
            ++n;
        return n;
    }

private:
    QStringView m_text;
    qsizetype m_pos;
};

// ":?" followed by two digits; when the digits are missing nothing is consumed.
std::optional<int> optionalColonPair(Cursor& in)
{
    const qsizetype start = in.pos();
    in.take(u':');
    if (const auto value = in.digits(2))
        return value;
    in.rewind(start);
    return std::nullopt;
}

// The fraction's first six digits as microseconds; later digits are dropped.
bool readFraction(Cursor& in, Fields& out)
{
    const qsizetype count = in.digitRun();
    if (count == 0)
        return false;
    int micros = 0;
    for (int i = 0; i < 6; ++i)
        micros = micros * 10 + (i < count ? *in.digits(1) : 0);
    // Skipped, not read as a number: a long run would overflow it.
    in.skip(count - std::min<qsizetype>(count, 6));
    out.fractionMicros = micros;
    return true;
}

bool readZone(Cursor& in, Fields& out)
{
    const qsizetype start = in.pos();
    in.take(u' ');
    if (in.take(u'Z') || in.take(u'z')) {
        out.hasZone = true;
        return true;
    }
    const bool plus = in.take(u'+');
    if (plus || in.take(u'-')) {
        const auto hours = in.digits(2);
        if (!hours)
            return false;
        out.hasZone = true;
        out.zoneSign = plus ? 1 : -1;
        out.zoneHour = *hours;
        out.zoneMinute = optionalColonPair(in).value_or(0);
        return true;
    }
    in.rewind(start); // no zone; a lone blank is left to fail at the end
    return true;
}

bool readTime(Cursor& in, Fields& out)
{
    const auto hours = in.digits(2);
    if (!hours)
        return false;
    out.hour = *hours;
    if (const auto minutes = optionalColonPair(in)) {
        out.minute = *minutes;
        if (const auto seconds = optionalColonPair(in)) {
            out.second = *seconds;
            if ((in.take(u'.') || in.take(u',')) && !readFraction(in, out))
                return false;
        }
    }
    return readZone(in, out);
}

// Everything after the year's digits.
bool readRest(Cursor& in, Fields& out)
{
    in.take(u'-');
    const auto month = in.digits(2);
    in.take(u'-');
    const auto day = month ? in.digits(2) : std::nullopt;
    if (!day)
        return false;
    out.month = *month;
    out.day = *day;
    if (in.atEnd())
        return true;
    if (!in.take(u'T') && !in.take(u' '))
        return false;
    return readTime(in, out) && in.atEnd();
}

std::optional<Fields> readFields(QStringView text)
{
    Cursor in(text);
    int sign = 1;
    if (in.take(u'-'))
        sign = -1;
    else
        in.take(u'+');
    const qsizetype yearStart = in.pos();
    // With the hyphens optional, the year's length is only known once the
    // rest fits; at most one length can.
    for (int length = 4; length <= 6 && length <= in.digitRun(); ++length) {
        Cursor attempt(text, yearStart);
        Fields fields;
        fields.year = sign * qint64(*attempt.digits(length));
        if (readRest(attempt, fields))
            return fields;
    }
    return std::nullopt;
}

bool isLeap(qint64 year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(qint64 year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

bool inRange(const Fields& f)
{
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month))
        return false;
    const bool endOfDay = f.hour == 24 && f.minute == 0 && f.second == 0 && f.fractionMicros == 0;
    if ((f.hour > 23 && !endOfDay) || f.minute > 59 || f.second > 59)
        return false;
    return f.zoneHour <= 23 && f.zoneMinute <= 59;
}

// Days from 1970-01-01 in the proleptic Gregorian calendar, ISO years.
qint64 daysFromCivil(qint64 year, int month, int day)
{
    year -= month <= 2;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

} // namespace

std::optional<ExpiryTime> ExpiryParser::parse(const QString& text)
{
    const std::optional<Fields> f = readFields(text);
    if (!f || !inRange(*f))
        return std::nullopt;
    const int micro = f->fractionMicros % 1000;
    const int milli = f->fractionMicros / 1000;
    qint64 days = daysFromCivil(f->year, f->month, f->day);
    QDateTime result;
    if (f->hasZone) {
        const qint64 offsetMinutes = f->zoneSign * (f->zoneHour * 60 + f->zoneMinute);
        const qint64 msecs = days * 86'400'000 + f->hour * 3'600'000LL + f->minute * 60'000LL +
                             f->second * 1000LL + milli - offsetMinutes * 60'000;
        result = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    } else {
        // Julian days sidestep Qt's calendar having no year zero.
        const bool endOfDay = f->hour == 24;
        days += endOfDay;
        result = QDateTime(QDate::fromJulianDay(days + 2440588),
                           QTime(endOfDay ? 0 : f->hour, f->minute, f->second, milli), Qt::LocalTime);
    }
    if (!result.isValid())
        return std::nullopt;
    // 24:00 or a zone can carry a text past the sixth digit of the year; the
    // file would then hold an expiry that never reads back.
    const ExpiryTime expiry(result, micro);
    if (!expiry.hasWritableYear())
        return std::nullopt;
    return expiry;
}

} // namespace brimvale::account
