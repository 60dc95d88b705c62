/*
 * Checks the JSON helpers on exact text: how a number literal is rewritten, what parseJson
 * accepts, which bytes rawTopLevelMember cuts out and how orderedJsonObject writes its strings.
 * The table-driven tests take one literal or string per row from their _data functions. Written
 * objects are also parsed back, so writer and parser are held to each other.
 */
#include "core/json_text.h"

#include <QJsonObject>
#include <QTest>

using namespace brimvale;

class TestJsonText final : public QObject {
    Q_OBJECT
private slots:
    void numberLiterals_data();
    void numberLiterals();
    void parsesScalarsAndRejectsTrailingText();
    void writesMembersInOrder_data();
    void writesMembersInOrder();
};

void TestJsonText::numberLiterals_data()
{
    QTest::addColumn<QByteArray>("literal");
    QTest::addColumn<QString>("text");
    QTest::newRow("integer") << QByteArray("2") << QStringLiteral("2");
    QTest::newRow("negative integer") << QByteArray("-17") << QStringLiteral("-17");
    // A fraction or exponent makes the value a double, and a whole double keeps one .0. So 1.0
    // stays distinct from 1, and 1e2 becomes 100.0.
    QTest::newRow("fraction kept") << QByteArray("1.0") << QStringLiteral("1.0");
    QTest::newRow("trailing zero dropped") << QByteArray("1.50") << QStringLiteral("1.5");
    QTest::newRow("exponent") << QByteArray("1e2") << QStringLiteral("100.0");
    QTest::newRow("negative exponent") << QByteArray("25E-1") << QStringLiteral("2.5");
    QTest::newRow("huge") << QByteArray("1e21") << QStringLiteral("1e+21");
    QTest::newRow("tiny") << QByteArray("1.5e-7") << QStringLiteral("1.5e-7");
    // The literal exceeds 9223372036854775807, so it is held as a double: 17 significant digits
    // survive and zeros fill the rest.
    QTest::newRow("beyond 64 bits becomes a double")
        << QByteArray("12345678901234567890") << QStringLiteral("12345678901234567000.0");
    // Must stay an integer, since a double would round it up to 9223372036854775808.
    QTest::newRow("largest 64-bit") << QByteArray("9223372036854775807")
                                    << QStringLiteral("9223372036854775807");
    QTest::newRow("shortest round trip") << QByteArray("0.1") << QStringLiteral("0.1");
}

void TestJsonText::numberLiterals()
{
    QFETCH(QByteArray, literal);
    QFETCH(QString, text);
    QCOMPARE(numberLiteralText(literal), text);
}

void TestJsonText::parsesScalarsAndRejectsTrailingText()
{
    QVERIFY(parseJson(" null ").isNull());
    QCOMPARE(parseJson("\"x\"").toString(), QStringLiteral("x"));
    // A parser that wraps scalars in brackets would see [1],[2] here, so the input must not be
    // able to close such a wrapper.
    QVERIFY_THROWS_EXCEPTION(FormatError, parseJson("1],[2"));
    QVERIFY_THROWS_EXCEPTION(FormatError, parseJson("{"));
    QVERIFY_THROWS_EXCEPTION(FormatError, parseJson(""));
    // The nested version is passed over, and the bracket inside the string does not end the array.
    // The value comes back byte for byte, without the blanks around it.
    QCOMPARE(rawTopLevelMember(R"({"a":{"version":1},"version" : [1, "]"] ,"b":2})", "version"),
             QByteArray(R"([1, "]"])"));
    QCOMPARE(rawTopLevelMember(R"({"v\u0065rsion":1.0,"version":2.50})", "version"), QByteArray("2.50"));
}

// The stored session and the request bodies rely on the order and on text
// reaching the peer unescaped where JSON allows it.
void TestJsonText::writesMembersInOrder_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << QStringLiteral("b") << QStringLiteral(R"({"z":"1","a":"b"})");
    QTest::newRow("non-ASCII kept") << QStringLiteral("Ёж 🦔")
                                    << QStringLiteral(R"({"z":"1","a":"Ёж 🦔"})");
    QTest::newRow("quote, backslash, control")
        << QStringLiteral("\"\\\n") << QStringLiteral(R"({"z":"1","a":"\"\\\n"})");
    QTest::newRow("empty") << QString() << QStringLiteral(R"({"z":"1","a":""})");
}

void TestJsonText::writesMembersInOrder()
{
    QFETCH(QString, second);
    QFETCH(QString, written);
    // z comes before a on purpose: QJsonObject sorts its keys and would write a first.
    const QString text = orderedJsonObject({{"z", QStringLiteral("1")}, {"a", second}});
    QCOMPARE(text, written);
    QCOMPARE(parseJson(text.toUtf8()).toObject().value(QStringLiteral("a")).toString(), second);
}

QTEST_GUILESS_MAIN(TestJsonText)
#include "tst_json_text.moc"
