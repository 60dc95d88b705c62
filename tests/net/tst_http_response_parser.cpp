// The answer reader of the package download: every framing gives the same
// head and body however the bytes are split between reads, and what it
// cannot trust ends the answer with a reason.
#include "net/http_response_parser.h"
#include "stepwise_reading.h"

#include <QtTest>

using namespace brimvale;

namespace {

// Writes each chunk as its size in hex, a CRLF, the data and another CRLF, so 300 bytes go out
// under the size "12c". An empty entry would come out as size 0, which ends the body, so the
// chunks passed in must hold at least one byte.
QByteArray chunked(const QList<QByteArray>& chunks, const QByteArray& last = "0\r\n\r\n")
{
    QByteArray out;
    for (const QByteArray& chunk : chunks)
        out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    return out + last;
}

} // namespace

class TestHttpResponseParser final : public QObject {
    Q_OBJECT
private slots:
    void readsTheAnswer_data();
    void readsTheAnswer();
    void boundsTheHead();
};

void TestHttpResponseParser::readsTheAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("close");    // the connection closes after the bytes
    QTest::addColumn<int>("status");    // 0: no head
    QTest::addColumn<qint64>("length"); // the announced length, -1 for none
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("fault"); // its beginning; empty: none
    QTest::addColumn<QByteArray>("location");

    const QByteArray head = "HTTP/1.1 200 OK\r\n";
    QTest::newRow("length") << head + "Content-Length: 5\r\nX: y\r\n\r\nhello" << false << 200 << qint64(5)
                            << QByteArray("hello") << true << QString() << QByteArray();
    // The field name is in lower case and its value is padded with blanks, yet it must read as 3.
    // The body then ends at "abc" with the connection still open, and "def" is left out without a
    // fault.
    QTest::newRow("bytes after the length are not the body")
        << head + "content-length:  3 \r\n\r\nabcdef" << false << 200 << qint64(3) << QByteArray("abc")
        << true << QString() << QByteArray();
    QTest::newRow("empty body by length")
        << head + "Content-Length: 0\r\n\r\n"
        << false << 200 << qint64(0) << QByteArray() << true << QString() << QByteArray();
    // Four of ten announced bytes arrive. That sets no fault: the only sign of the loss is that
    // done stays false, so whoever uses the parser must look at both.
    QTest::newRow("length cut short by the close")
        << head + "Content-Length: 10\r\n\r\nabcd" << true << 200 << qint64(10) << QByteArray("abcd") << false
        << QString() << QByteArray();
    // With neither a length nor a coding, only the close can complete the body. The line break
    // inside "abc\r\ndef" belongs to the body and must come through unchanged.
    QTest::newRow("until the close") << head + "\r\nabc\r\ndef" << true << 200 << qint64(-1)
                                     << QByteArray("abc\r\ndef") << true << QString() << QByteArray();
    QTest::newRow("until the close, still open") << head + "\r\nabc" << false << 200 << qint64(-1)
                                                 << QByteArray("abc") << false << QString() << QByteArray();
    // The second chunk holds "\r\n0\r\n", which looks like the end of the body. A reader that
    // searched for the end instead of counting the announced bytes would stop after "abc". The
    // text "after" follows the trailers and must not reach the body.
    QTest::newRow("chunked, extensions and trailers")
        << head + "Transfer-Encoding: chunked\r\n\r\n" +
               chunked({"abc", "\r\n0\r\n", QByteArray(300, 'z')}, "0;x=1\r\nTrailer: t\r\n\r\nafter")
        << false << 200 << qint64(-1) << "abc\r\n0\r\n" + QByteArray(300, 'z') << true << QString()
        << QByteArray();
    // The announced 99 is dropped altogether: the length reads -1, and the two bytes are complete
    // without waiting for more.
    QTest::newRow("chunked overrides the length")
        << head + "Content-Length: 99\r\nTransfer-Encoding: Chunked\r\n\r\n" + chunked({"ab"}) << false << 200
        << qint64(-1) << QByteArray("ab") << true << QString() << QByteArray();
    QTest::newRow("chunked cut short by the close")
        << head + "Transfer-Encoding: chunked\r\n\r\n5\r\nabc" << true << 200 << qint64(-1)
        << QByteArray("abc") << false << QString() << QByteArray();
    // Chunked is not the last coding here, so the body cannot be read as chunks. The length of 2
    // is ignored as well, and all four bytes up to the close count as the body.
    QTest::newRow("another coding runs to the close")
        << head + "Transfer-Encoding: chunked, gzip\r\nContent-Length: 2\r\n\r\nabcd" << true << 200
        << qint64(-1) << QByteArray("abcd") << true << QString() << QByteArray();
    // Each interim head ends at its own blank line and is passed over, so the status, length and
    // body are those of the third head.
    QTest::newRow("interim answers before the real one")
        << "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early\r\nLink: x\r\n\r\n" + head +
               "Content-Length: 2\r\n\r\nok"
        << false << 200 << qint64(2) << QByteArray("ok") << true << QString() << QByteArray();
    // An empty line before the status line is skipped, and the status may be followed directly by
    // the line end.
    QTest::newRow("line feeds alone, HTTP/1.0, no reason")
        << QByteArray("\nHTTP/1.0 200\nContent-Length: 2\n\nok") << false << 200 << qint64(2)
        << QByteArray("ok") << true << QString() << QByteArray();
    // The head still reports the announced 7, but no body follows. The answer must be done at once
    // on the open connection, because waiting for seven bytes would never end.
    QTest::newRow("no body for 204 and 304")
        << QByteArray("HTTP/1.1 304 Not Modified\r\nContent-Length: 7\r\n\r\n") << false << 304 << qint64(7)
        << QByteArray() << true << QString() << QByteArray();
    // Blanks around the value are cut, the one inside "/a b" stays, and the later field in lower
    // case does not replace the first.
    QTest::newRow("redirect, the first location counts")
        << QByteArray(
               "HTTP/1.1 302 Found\r\nLocation:  /a b \r\nlocation: /c\r\nContent-Length: 3\r\n\r\nxyz")
        << false << 302 << qint64(3) << QByteArray("xyz") << true << QString() << QByteArray("/a b");
    // The value 2 is said three times, twice in one field and once in a second one. Repeats are
    // accepted as long as they agree; the "two lengths" row below shows 2 and 3 refused.
    QTest::newRow("equal lengths said twice")
        << head + "Content-Length: 2, 2\r\nContent-Length: 2\r\n\r\nok" << false << 200 << qint64(2)
        << QByteArray("ok") << true << QString() << QByteArray();
    QTest::newRow("a folded line of another field")
        << head + "X: a\r\n b\r\nContent-Length: 1\r\n\r\n!" << false << 200 << qint64(1) << QByteArray("!")
        << true << QString() << QByteArray();

    // The rows from here on end in a fault. Where the status is 0 the head was never accepted, so
    // the test skips the length and location columns and only the fault, the empty body and done
    // count.
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-x\r\n\r\n") << false << 0 << qint64(-1) << QByteArray()
                              << false << "the server's answer does not begin" << QByteArray();
    QTest::newRow("HTTP/2 preface") << QByteArray("HTTP/2 200\r\n\r\n") << false << 0 << qint64(-1)
                                    << QByteArray() << false << "the server's answer does not begin"
                                    << QByteArray();
    QTest::newRow("status of two digits")
        << QByteArray("HTTP/1.1 20 OK\r\n\r\n") << false << 0 << qint64(-1) << QByteArray() << false
        << "the server's answer does not begin" << QByteArray();
    QTest::newRow("two lengths") << head + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nabc" << false << 0
                                 << qint64(-1) << QByteArray() << false << "the answer announces two"
                                 << QByteArray();
    QTest::newRow("negative length") << head + "Content-Length: -1\r\n\r\n"
                                     << false << 0 << qint64(-1) << QByteArray() << false
                                     << "the answer announces an invalid length" << QByteArray();
    // Twenty nines exceed the largest qint64, 9223372036854775807, so the value must be refused
    // instead of wrapping round to some smaller length.
    QTest::newRow("length beyond 64 bits") << head + "Content-Length: 99999999999999999999\r\n\r\n"
                                           << false << 0 << qint64(-1) << QByteArray() << false
                                           << "the answer announces an invalid length" << QByteArray();
    // Folding is harmless in a field nobody reads, as in the row with "X: a", but here the
    // continuation would change the length itself.
    QTest::newRow("a folded length") << head + "Content-Length: 1\r\n 2\r\n\r\n"
                                     << false << 0 << qint64(-1) << QByteArray() << false
                                     << "the answer folds" << QByteArray();
    // The head was accepted before the bad size came, so a fault can stand beside a finished head
    // with status 200.
    QTest::newRow("chunk size not hex") << head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n"
                                        << false << 200 << qint64(-1) << QByteArray() << false
                                        << "a chunk of the answer has an invalid size" << QByteArray();
    // The size is 16 to the power of 15, which is 2 to the power of 60 and so the smallest value
    // that needs a 61st bit.
    QTest::newRow("chunk size beyond 60 bits")
        << head + "Transfer-Encoding: chunked\r\n\r\n1000000000000000\r\n"
        << false << 200 << qint64(-1) << QByteArray() << false << "a chunk of the answer has an invalid size"
        << QByteArray();
    // After the two announced bytes a line end is due, but "c" comes. The "ab" has already been
    // handed out and stays in the body despite the fault.
    QTest::newRow("chunk longer than its size")
        << head + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n"
        << false << 200 << qint64(-1) << QByteArray("ab") << false << "a chunk of the answer is longer"
        << QByteArray();
    // A 101 is not skipped like the other interim answers, since what follows it would no longer
    // be HTTP/1.
    QTest::newRow("protocol switch unasked")
        << QByteArray("HTTP/1.1 101 Switching\r\nUpgrade: h2c\r\n\r\n") << false << 0 << qint64(-1)
        << QByteArray() << false << "the server switched" << QByteArray();
}

// Whole, in odd pieces and byte by byte: a reader that loses its place at
// the edge of a read shows here.
void TestHttpResponseParser::readsTheAnswer()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, close);
    QFETCH(int, status);
    QFETCH(qint64, length);
    QFETCH(QByteArray, body);
    QFETCH(bool, done);
    QFETCH(QString, fault);
    QFETCH(QByteArray, location);
    // Step 0 hands the answer over whole. Step 7 cuts "HTTP/1.1 200 OK" between the O and the K,
    // and step 1 also separates every CR from its LF.
    for (const qsizetype step : {qsizetype(0), qsizetype(7), qsizetype(1)}) {
        const test::Reading reading = test::readInSteps(answer, step, close);
        const QByteArray where = "in steps of " + QByteArray::number(step);
        // Every string starts with an empty one, so the prefix alone would accept any fault in a
        // row that expects none. Comparing the emptiness of both closes that gap.
        QVERIFY2(reading.fault.startsWith(fault) && reading.fault.isEmpty() == fault.isEmpty(),
                 qPrintable(reading.fault + " " + where));
        QVERIFY2(reading.headDone == (status != 0), where.constData());
        if (status != 0) {
            QCOMPARE(reading.head.status, status);
            QCOMPARE(reading.head.contentLength, length);
            QCOMPARE(reading.head.location, location);
        }
        // Compared for faulty answers too, because the bytes delivered before the fault are part
        // of what is promised.
        QCOMPARE(reading.body, body);
        QCOMPARE(reading.done, done);
    }
}

// A head that never ends is refused once it passes 64 KiB, without holding
// more than that.
void TestHttpResponseParser::boundsTheHead()
{
    net::HttpResponseParser parser;
    QByteArray start = "HTTP/1.1 200 OK\r\n";
    parser.take(start.data(), start.size());
    QByteArray field = "X: " + QByteArray(1000, 'a') + "\r\n";
    int fields = 0;
    // The cap of 1000 ends the loop if the parser never refuses, so that the count below fails
    // instead of the test hanging.
    while (parser.fault().isEmpty() && fields < 1000) {
        // take gets a writable buffer, so each round hands it a fresh copy and field stays the
        // same.
        QByteArray copy = field;
        QCOMPARE(parser.take(copy.data(), copy.size()), qsizetype(0));
        ++fields;
    }
    // The status line takes 17 bytes and each field 1005. After 65 fields the head holds 65342
    // bytes, still within 65536; the 66th brings it to 66347 and is refused.
    QCOMPARE(fields, 66);
    QVERIFY(parser.fault().startsWith("the answer's head"));
    QVERIFY(!parser.headDone());
}

QTEST_GUILESS_MAIN(TestHttpResponseParser)
#include "tst_http_response_parser.moc"
