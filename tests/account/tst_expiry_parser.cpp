// Expiry texts: what the grammar accepts, what it refuses, and the UTC text
// written back. Local time is pinned to a fixed UTC+03:00 zone.
#include "account/expiry_parser.h"
#include "fixed_time_zone.h"

#include <QTest>

using brimvale::account::ExpiryParser;
using brimvale::account::ExpiryTime;

// Feeds texts through the parser and compares the UTC text it writes, then checks formatting and
// ordering of the time type by itself.
class TestExpiryParser final : public QObject {
    Q_OBJECT

private slots:
    // Runs before any row, so the rows without a zone give the same result on every machine.
    void initTestCase() { brimvale::test::useUtcPlusThree(); }

    // The expected text has three fraction digits, or six when there are microseconds. Years
    // outside 0000 to 9999 are written with a sign and six digits.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc"); // empty: refused

        // Zones and separators.
        QTest::newRow("Z") << "2030-01-01T00:00:00Z"
                           << "2030-01-01T00:00:00.000Z";
        QTest::newRow("lower z") << "2030-01-01T00:00:00z"
                                 << "2030-01-01T00:00:00.000Z";
        QTest::newRow("basic form") << "20300101T000000Z"
                                    << "2030-01-01T00:00:00.000Z";
        // Each hyphen is optional by itself, so one may be present and the other absent.
        QTest::newRow("mixed hyphens") << "2030-0101T00:00Z"
                                       << "2030-01-01T00:00:00.000Z";
        QTest::newRow("blank for T, +hh:mm") << "2030-01-01 12:00:00+03:00"
                                             << "2030-01-01T09:00:00.000Z";
        QTest::newRow("blank before zone") << "2030-01-01T12:00:00 +0300"
                                           << "2030-01-01T09:00:00.000Z";
        QTest::newRow("blank before Z") << "2030-01-01T12:00 Z"
                                        << "2030-01-01T12:00:00.000Z";
        // A negative offset lies behind UTC, so it is added: 12:00 plus 1:30 gives 13:30.
        QTest::newRow("negative offset") << "2030-01-01T12:00-01:30"
                                         << "2030-01-01T13:30:00.000Z";
        QTest::newRow("hours and zone hours") << "2030-01-01T12+03"
                                              << "2030-01-01T09:00:00.000Z";
        QTest::newRow("colons optional") << "2030-01-01T123045+0000"
                                         << "2030-01-01T12:30:45.000Z";
        // 01:00 minus five hours is 20:00 on the day before, which here also changes the month and
        // the year.
        QTest::newRow("zone across midnight") << "2030-01-01T01:00+05:00"
                                              << "2029-12-31T20:00:00.000Z";

        // Without a zone: local time (UTC+03:00 here).
        QTest::newRow("local date") << "2030-01-01"
                                    << "2029-12-31T21:00:00.000Z";
        // 12:30 local is 09:30 UTC. A date alone means local midnight, hence 21:00 of the previous
        // day in the row above.
        QTest::newRow("local time") << "2030-01-01T12:30"
                                    << "2030-01-01T09:30:00.000Z";
        QTest::newRow("local, blank") << "2030-06-15 03:00:00"
                                      << "2030-06-15T00:00:00.000Z";

        // Fractions: milliseconds, microseconds, later digits dropped.
        QTest::newRow("fraction .5") << "2030-01-01T12:00:00.5Z"
                                     << "2030-01-01T12:00:00.500Z";
        QTest::newRow("comma, micros") << "2030-01-01T12:00:00,123456Z"
                                       << "2030-01-01T12:00:00.123456Z";
        QTest::newRow("one micro") << "2030-01-01T12:00:00.000001Z"
                                   << "2030-01-01T12:00:00.000001Z";
        // Cut, not rounded: the seventh digit is 9, yet the result stays .123456 and does not
        // become .123457.
        QTest::newRow("nanos dropped") << "2030-01-01T12:00:00.1234569Z"
                                       << "2030-01-01T12:00:00.123456Z";
        // Found by fuzzing: the dropped digits were read as one number, which overflowed.
        QTest::newRow("long fraction dropped") << "2030-01-01T12:00:00.123456999999999999999999999999999Z"
                                               << "2030-01-01T12:00:00.123456Z";
        // Microseconds are kept apart from the zone shift: three hours come off and the 250
        // remain.
        QTest::newRow("local micros") << "2030-01-01T12:00:00.000250"
                                      << "2030-01-01T09:00:00.000250Z";

        // Years.
        QTest::newRow("signed six digits") << "+002030-01-01T00:00Z"
                                           << "2030-01-01T00:00:00.000Z";
        // Six digits are accepted without a sign, but the text written back carries one.
        QTest::newRow("six-digit year") << "202001-01-01T00:00Z"
                                        << "+202001-01-01T00:00:00.000Z";
        // QDate has no year 0, so this year needs care on the way in and on the way out.
        QTest::newRow("year zero") << "0000-03-01T00:00Z"
                                   << "0000-03-01T00:00:00.000Z";
        QTest::newRow("negative year") << "-0001-12-31T00:00Z"
                                       << "-000001-12-31T00:00:00.000Z";
        QTest::newRow("leap day") << "2024-02-29T00:00Z"
                                  << "2024-02-29T00:00:00.000Z";
        // Midnight at the end of a day is the start of the next one, so the date moves on.
        QTest::newRow("24:00 ends the day") << "2030-01-01T24:00Z"
                                            << "2030-01-02T00:00:00.000Z";
        // Together with the next row this marks both ends of the range that six year digits can
        // express.
        QTest::newRow("last writable instant") << "+999999-12-31T23:59:59.999999Z"
                                               << "+999999-12-31T23:59:59.999999Z";
        QTest::newRow("first writable instant") << "-999999-01-01T00:00Z"
                                                << "-999999-01-01T00:00:00.000Z";

        // Refused: shape.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("year only") << "2030"
                                   << "";
        QTest::newRow("one-digit month") << "2030-1-01"
                                         << "";
        QTest::newRow("T without time") << "2030-01-01T"
                                        << "";
        QTest::newRow("zone without time") << "2030-01-01Z"
                                           << "";
        QTest::newRow("lower-case t") << "2030-01-01t12:00Z"
                                      << "";
        QTest::newRow("one-digit hour") << "2030-01-01T1:00Z"
                                        << "";
        QTest::newRow("point without digits") << "2030-01-01T12:00:00.Z"
                                              << "";
        // A fraction belongs to seconds only; it is not read as part of a minute.
        QTest::newRow("fraction without seconds") << "2030-01-01T12:00.5Z"
                                                  << "";
        QTest::newRow("one-digit zone") << "2030-01-01T12:00+3"
                                        << "";
        QTest::newRow("text after zone") << "2030-01-01T12:00:00Zx"
                                         << "";
        // A blank may stand before a zone, so one with no zone after it is refused.
        QTest::newRow("trailing blank") << "2030-01-01T12:00 "
                                        << "";
        QTest::newRow("leading blank") << " 2030-01-01"
                                       << "";
        QTest::newRow("seven-digit year") << "1234567-01-01"
                                          << "";
        // QChar::isDigit() accepts these characters, so the grammar has to test for ASCII digits.
        QTest::newRow("full-width digits") << QString::fromUtf8("２０３０-01-01") << "";
        QTest::newRow("two signs") << "+-2030-01-01"
                                   << "";

        // Refused: no such date or time.
        QTest::newRow("month 13") << "2030-13-01T00:00Z"
                                  << "";
        // 2030 is not a leap year; the accepted leap day above is in 2024.
        QTest::newRow("February 29, 2030") << "2030-02-29T00:00Z"
                                           << "";
        QTest::newRow("hour 25") << "2030-01-01T25:00Z"
                                 << "";
        QTest::newRow("minute 60") << "2030-01-01T12:60Z"
                                   << "";
        // Hour 24 is allowed only as exactly 24:00, so a single second more is refused.
        QTest::newRow("24:00:01") << "2030-01-01T24:00:01Z"
                                  << "";
        QTest::newRow("zone minutes 60") << "2030-01-01T12:00+01:60"
                                         << "";

        // Instants whose UTC text would need a seventh digit of the year.
        QTest::newRow("24:00 past the last year") << "+999999-12-31T24:00:00Z"
                                                  << "";
        // The date itself is in range, but taking off the hour leads into the year before -999999.
        QTest::newRow("zone before the first year") << "-999999-01-01T00:00+01:00"
                                                    << "";
#ifdef Q_OS_UNIX
        // Qt on Windows gives local times of such years no zone offset.
        QTest::newRow("local time before the first year") << "-999999-01-01T01:00"
                                                          << "";
#endif
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        const auto parsed = ExpiryParser::parse(text);
        // An empty expectation means the text must be refused, and nothing remains to compare. The
        // conditional in the message keeps toUtcText() away from an empty result.
        if (utc.isEmpty()) {
            QVERIFY2(!parsed, qPrintable(parsed ? parsed->toUtcText() : QString()));
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(parsed->toUtcText(), utc);
        // What we write reads back as the same instant.
        const auto again = ExpiryParser::parse(utc);
        QVERIFY(again);
        // Compares instants, not texts, so microseconds lost while writing or reading would show.
        QVERIFY(*again == *parsed);
    }

    // Noon at UTC+03:00 is 09:00 UTC. The second argument counts microseconds beyond the
    // millisecond, so 7 becomes .000007.
    void formatsLocalTimeAsUtc()
    {
        const QDateTime noonLocal(QDate(2030, 5, 1), QTime(12, 0), Qt::LocalTime);
        QCOMPARE(ExpiryTime(noonLocal).toUtcText(), QStringLiteral("2030-05-01T09:00:00.000Z"));
        QCOMPARE(ExpiryTime(noonLocal, 7).toUtcText(), QStringLiteral("2030-05-01T09:00:00.000007Z"));
    }

    // Microseconds decide only between equal milliseconds: 1,001 ms is later than 1,000 ms plus
    // 999 microseconds. The last check shows that the same instant is equal whether held as local
    // time or as UTC.
    void ordersByMicroseconds()
    {
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(1'000, Qt::UTC);
        QVERIFY(ExpiryTime(t, 1) > ExpiryTime(t));
        QVERIFY(ExpiryTime(t.addMSecs(1)) > ExpiryTime(t, 999));
        QVERIFY(ExpiryTime(t.toLocalTime(), 5) == ExpiryTime(t, 5));
    }
};

QTEST_GUILESS_MAIN(TestExpiryParser)
#include "tst_expiry_parser.moc"
