// The text of a service answer as a diagnostic line shows it.
#include "account/body_log.h"

#include <QtTest>

using namespace brimvale;

// Checks the two helpers directly, with no service or capture involved.
class TestBodyLog final : public QObject {
    Q_OBJECT
private slots:
    void masksOnlyTokenValues_data();
    void masksOnlyTokenValues();
    void cutsLongTextWithItsLength();
};

// The rest of the text stays as the service sent it.
void TestBodyLog::masksOnlyTokenValues_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("logged");
    // The value ends in an escaped backslash, so the quote after it closes the string. Reading
    // that pair as an escaped quote would run on into the next member.
    QTest::newRow("members in their order, spacing kept")
        << R"({ "username" : "Ёж", "token" : "a\"b\\", "expires":1 })"
        << R"({ "username" : "Ёж", "token" : "***", "expires":1 })";
    QTest::newRow("repeated name") << R"({"token":"a","token":"b"})"
                                   << R"({"token":"***","token":"***"})";
    // The outer value is replaced whole, so one mask remains, not two.
    QTest::newRow("token inside a masked token") << R"({"token":{"token":"x"}})"
                                                 << R"({"token":"***"})";
    QTest::newRow("text that merely says token") << R"({"note":"token","tokens":"t"})"
                                                 << R"({"note":"token","tokens":"t"})";
    // Looks like a token member, but the text does not parse as JSON, so nothing is masked.
    QTest::newRow("not JSON, kept as it is") << R"(<b>"token":"x")"
                                             << R"(<b>"token":"x")";
}

void TestBodyLog::masksOnlyTokenValues()
{
    QFETCH(QString, body);
    QFETCH(QString, logged);
    QCOMPARE(account::maskTokens(body), logged);
}

void TestBodyLog::cutsLongTextWithItsLength()
{
    // The emoji takes two UTF-16 units, the last one within the limit and the first one beyond it.
    // The cut therefore falls back by one, and the note gives the full length, here the limit plus
    // 5.
    const QString body = QString(account::maxLoggedBodyLength - 1, 'a') + QString::fromUtf8("😀") + "tail";
    const QString logged = account::bodyForLog(body);
    // A character outside the BMP is never cut in half.
    QCOMPARE(logged, QString(account::maxLoggedBodyLength - 1, 'a') +
                         QString::fromUtf8("… (всего %1 символов)").arg(body.size()));
    QCOMPARE(account::bodyForLog("short"), QStringLiteral("short"));
}

QTEST_GUILESS_MAIN(TestBodyLog)
#include "tst_body_log.moc"
