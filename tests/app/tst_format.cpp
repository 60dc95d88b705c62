/*
 * Checks the texts that tell a player about a download: sizes, percentages, and speed with the
 * time left, along with the rounding of decimals. The tests are tables: a slot ending in _data
 * fills the rows, and the slot of the same name runs once for each of them. Sizes, percentages and
 * rounding go through plain functions, while the speed rows feed timed samples in order to a new
 * TransferRate and read its text at the end.
 */
#include "app/format.h"
#include "app/transfer_rate.h"

#include <QtTest>

using namespace brimvale::app;

class TestFormat final : public QObject {
    Q_OBJECT
private slots:
    void formatsBytes_data();
    void formatsBytes();
    void formatsPercent_data();
    void formatsPercent();
    void roundsExactValueHalfUp_data();
    void roundsExactValueHalfUp();
    void tellsSpeedAndTimeLeft_data();
    void tellsSpeedAndTimeLeft();
};

void TestFormat::formatsBytes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 B";
    // A negative count is shown as zero, and zero has no decimal, unlike the other counts.
    QTest::newRow("negative") << qint64(-5) << "0 B";
    QTest::newRow("one") << qint64(1) << "1.0 B";
    QTest::newRow("1023") << qint64(1023) << "1023.0 B";
    QTest::newRow("1024") << qint64(1024) << "1.0 KB";
    // 1280 / 1024 is exactly 1.25, a true half at one decimal, so it goes up to 1.3.
    QTest::newRow("1280 rounds half up") << qint64(1280) << "1.3 KB";
    QTest::newRow("1536") << qint64(1536) << "1.5 KB";
    // The unit is chosen before rounding: 1048575 / 1024 is 1023.999, which stays in KB and rounds
    // to 1024.0.
    QTest::newRow("just below a megabyte") << qint64(1048575) << "1024.0 KB";
    QTest::newRow("megabyte") << qint64(1048576) << "1.0 MB";
    QTest::newRow("gigabyte") << qint64(1073741824) << "1.0 GB";
    QTest::newRow("last gigabyte count") << qint64(1099511627775LL) << "1024.0 GB";
    QTest::newRow("terabyte") << qint64(1099511627776LL) << "1.0 TB";
    QTest::newRow("largest count") << std::numeric_limits<qint64>::max() << "8.0 EB";
}

void TestFormat::formatsBytes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatBytes(bytes), text);
}

void TestFormat::formatsPercent_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing yet") << qint64(0) << qint64(10) << "0%";
    QTest::newRow("one of eight is 12.5") << qint64(1) << qint64(8) << "13%";
    QTest::newRow("two of three") << qint64(2) << qint64(3) << "67%";
    QTest::newRow("all") << qint64(10) << qint64(10) << "100%";
    // The result is not capped at 100, so a server that sends more than it declared shows up.
    QTest::newRow("more than declared") << qint64(15) << qint64(10) << "150%";
}

void TestFormat::formatsPercent()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(QString, text);
    QCOMPARE(formatPercent(received, total), text);
}

void TestFormat::roundsExactValueHalfUp_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::newRow("exact half up") << 1.25 << 1 << "1.3";
    // The double nearest to 0.15 is slightly less than 0.15 and the one nearest to 0.45 slightly
    // more, so rounding the exact stored value gives 0.1 and 0.5.
    QTest::newRow("0.15 is stored below the half") << 0.15 << 1 << "0.1";
    QTest::newRow("0.45 is stored above the half") << 0.45 << 1 << "0.5";
    QTest::newRow("carry into the integer") << 9.96 << 1 << "10.0";
    QTest::newRow("no decimals") << 12.5 << 0 << "13";
    QTest::newRow("negative away from zero") << -2.5 << 0 << "-3";
}

void TestFormat::roundsExactValueHalfUp()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(roundHalfUp(value, decimals), text);
}

using Samples = QList<QPair<qint64, qint64>>; // (ms, received)
// Lets the list travel through a test column. The alias is needed because the comma in the pair's
// type would split the macro's argument.
Q_DECLARE_METATYPE(Samples)

void TestFormat::tellsSpeedAndTimeLeft_data()
{
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("text"); // empty: nothing said yet

    const qint64 mb = 1024 * 1024;
    QTest::newRow("too early to tell") << Samples{{0, 0}, {1500, 3 * mb}} << 100 * mb << "";
    // 6554 KB in 2 s is 3277 KB/s; the remaining 39526 KB take 12.06 s, rounded up to 13.
    QTest::newRow("3.2 MB/s, seconds left")
        << Samples{{0, 0}, {1000, 3277 * 1024}, {2000, 6554 * 1024}} << 45 * mb << "3,2 МБ/с · осталось 13 с";
    QTest::newRow("kilobytes, minutes and seconds")
        << Samples{{0, 0}, {2000, 1000 * 1024}} << 100 * mb << "500 КБ/с · осталось 3 мин 23 с";
    // 4095800 KB at 100 KB/s take 40958 s, that is 11 h and 22.6 min; the minutes are cut, not
    // rounded up.
    QTest::newRow("hours") << Samples{{0, 0}, {2000, 200 * 1024}} << 4000 * mb
                           << "100 КБ/с · осталось 11 ч 22 мин";
    QTest::newRow("unknown total: speed only") << Samples{{0, 0}, {2000, 2 * mb}} << qint64(0) << "1,0 МБ/с";
    // Measured from the sample at 1000 ms: 2 MB in 8 s is 256 KB/s, and the last 8 MB take 32 s.
    // Counting from 0 would give nearly 6 MB/s.
    QTest::newRow("only the last seconds count")
        << Samples{{0, 0}, {1000, 50 * mb}, {7000, 51 * mb}, {9000, 52 * mb}} << 60 * mb
        << "256 КБ/с · осталось 32 с";
    // The count falls from 9 MB to 1 MB, so the earlier samples no longer apply and the text
    // disappears until there is enough to measure again.
    QTest::newRow("begun anew: settles again")
        << Samples{{0, 0}, {3000, 9 * mb}, {4000, 1 * mb}} << 10 * mb << "";
}

void TestFormat::tellsSpeedAndTimeLeft()
{
    QFETCH(Samples, samples);
    QFETCH(qint64, total);
    QFETCH(QString, text);
    TransferRate rate;
    for (const auto& [at, received] : samples)
        rate.add(at, received, total);
    // No text yet counts as an empty one, which is how the rows write it.
    QCOMPARE(rate.text().value_or(QString()), text);
}

QTEST_GUILESS_MAIN(TestFormat)
#include "tst_format.moc"
