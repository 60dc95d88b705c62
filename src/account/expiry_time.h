// An expiry instant with microsecond precision. QDateTime stops at
// milliseconds, so the microseconds below the millisecond travel beside it.
#pragma once

#include <QDateTime>
#include <QString>

#include <compare>

namespace brimvale::account {

class ExpiryTime final {
public:
    // `microsecond` is the part below the millisecond, 0 to 999.
    // `dateTime` may be local time or UTC.
    explicit ExpiryTime(QDateTime dateTime, int microsecond = 0);

    // The current instant, to the microsecond the system clock gives.
    static ExpiryTime now();

    const QDateTime& dateTime() const { return m_dateTime; }
    int microsecond() const { return m_microsecond; }

    // UTC, "YYYY-MM-DDTHH:MM:SS.mmm" + "uuu" only when not zero + "Z".
    // Years outside 0000-9999 get a sign and six digits, which reads back.
    QString toUtcText() const;
    // Whether the UTC year fits those six digits.
    bool hasWritableYear() const;

    // Compares instants, whatever time spec each side carries.
    friend std::strong_ordering operator<=>(const ExpiryTime& a, const ExpiryTime& b);
    friend bool operator==(const ExpiryTime& a, const ExpiryTime& b)
    {
        return (a <=> b) == std::strong_ordering::equal;
    }

private:
    QDateTime m_dateTime;
    int m_microsecond;
};

} // namespace brimvale::account
