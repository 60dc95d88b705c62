/*
 * Runs the client's get and post against a scripted TLS server, and checks the decoding of bodies
 * into text without any network. A network test first gives the server its replies, then drives a
 * request to its end with test::run and examines the outcome: an empty error means success, and
 * only then is the value read. The proxy test differs in that it stands up a plain TCP server of
 * its own and changes the proxy of the whole process, which it undoes on leaving.
 */
#include "core/config.h"
#include "coro_test.h"
#include "hostile_replies.h"
#include "net/http_client.h"
#include "net/text_decoding.h"
#include "tls_test_server.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QTcpServer>
#include <QtTest>

using namespace brimvale;

class TestNet final : public QObject {
    Q_OBJECT
private slots:
    void decodesByCharset_data();
    void decodesByCharset();
    void followsAtMostFiveRedirects();
    void refusesUntrustedCertificate();
    void boundsTheAnswer_data();
    void boundsTheAnswer();
    void keepsTheTailWhenTheServerClosesAtOnce_data();
    void keepsTheTailWhenTheServerClosesAtOnce();
    void endsRequestsOnTime_data();
    void endsRequestsOnTime();
    void namesTheProxyThatFailed_data();
    void namesTheProxyThatFailed();
};

namespace {
// A body whose bytes vary, so that a lost or shifted piece shows.
QByteArray patternedBody(int size)
{
    // Every 997th byte is replaced by a letter that depends on its position: "a" at 0, "j" at 997,
    // "s" at 1994, "b" at 2991. A piece dropped or moved shifts these marks against the expected
    // body, which a body of equal bytes would hide.
    QByteArray body(size, 'a');
    for (int at = 0; at < size; at += 997)
        body[at] = char('a' + at % 26);
    return body;
}

const net::RequestLimits ample{.maxBodyBytes = 1024 * 1024};
} // namespace

void TestNet::decodesByCharset_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text"); // "<error>" when decoding must fail

    // Two letters in four bytes. Read as UTF-8 they give two characters, read as Latin-1 four, so
    // each row shows which decoding was chosen.
    const QByteArray cyrillic = QStringLiteral("Ёж").toUtf8();
    QTest::newRow("json without charset is UTF-8")
        << QByteArray("application/json") << cyrillic << QStringLiteral("Ёж");
    QTest::newRow("json with parameters, no charset")
        << QByteArray("Application/JSON; q=1") << cyrillic << QStringLiteral("Ёж");
    QTest::newRow("text without charset is Latin-1")
        << QByteArray("text/plain") << cyrillic << QString::fromLatin1(cyrillic);
    // The single byte E9 is "é" in Latin-1 but not valid UTF-8, so this row would fail if the
    // default were UTF-8.
    QTest::newRow("no content type is Latin-1") << QByteArray() << QByteArray("\xe9") << QStringLiteral("é");
    QTest::newRow("explicit utf-8, quoted, upper case")
        << QByteArray("text/html; charset=\"UTF-8\"") << cyrillic << QStringLiteral("Ёж");
    QTest::newRow("explicit latin-1 on json")
        << QByteArray("application/json; charset=iso-8859-1") << QByteArray("\xe9") << QStringLiteral("é");
    // An unknown charset is not treated like a missing one: JSON without a charset is read as
    // UTF-8, under which this byte would be an error.
    QTest::newRow("unknown charset is Latin-1")
        << QByteArray("application/json; charset=x-klingon") << QByteArray("\xe9") << QStringLiteral("é");
    QTest::newRow("invalid UTF-8 is an error")
        << QByteArray("application/json") << QByteArray("\xff\xfe") << QStringLiteral("<error>");
    // D0 opens a sequence of two bytes and the second never comes. The decoder must report that at
    // the end of the body and not drop the byte.
    QTest::newRow("truncated UTF-8 is an error")
        << QByteArray("text/plain; charset=utf-8") << QByteArray("\xd0") << QStringLiteral("<error>");
    // E9 lies outside the seven bits of ASCII, and the declared charset is taken at its word
    // instead of falling back to Latin-1.
    QTest::newRow("non-ASCII under us-ascii is an error")
        << QByteArray("text/plain; charset=us-ascii") << QByteArray("\xe9") << QStringLiteral("<error>");
}

void TestNet::decodesByCharset()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    // Both ways out compare with the same column. A FormatError passes only in the rows that
    // expect "<error>", and in those rows a decoding that succeeds fails the first comparison.
    try {
        const QString decoded = net::decodeBody(contentType, body);
        QCOMPARE(decoded, text);
    } catch (const FormatError&) {
        QCOMPARE(QStringLiteral("<error>"), text);
    }
}

void TestNet::followsAtMostFiveRedirects()
{
    test::TlsTestServer server;
    // Chain "a" ends after five redirects, chain "b" after six.
    for (const QByteArray& chain : {QByteArray("a"), QByteArray("b")}) {
        // For chain "a" the paths /a0 to /a4 redirect and /a5 answers 200. For chain "b" /b0 to
        // /b5 redirect and /b6 answers, one redirect beyond the limit.
        const int hops = chain == "a" ? 5 : 6;
        for (int i = 0; i < hops; ++i) {
            test::ScriptedReply hop = test::textReply(302, "", "text/plain");
            // The location is a bare path, so the client has to resolve it against the address it
            // has just asked.
            hop.headers.append({"Location", "/" + chain + QByteArray::number(i + 1)});
            server.reply("/" + chain + QByteArray::number(i), hop);
        }
        server.reply("/" + chain + QByteArray::number(hops), test::textReply(200, "end", "text/plain"));
    }
    const auto five = test::run(net::get(QUrl(server.baseUrl() + "/a0"), {}, ample));
    QVERIFY2(!five.failed(), qPrintable(five.error));
    QCOMPARE(five.value->body, QByteArray("end"));

    const auto six = test::run(net::get(QUrl(server.baseUrl() + "/b0"), {}, ample));
    QVERIFY(six.failed());
}

void TestNet::refusesUntrustedCertificate()
{
    // Trust comes from the build; a name the certificate does not cover fails.
    test::TlsTestServer server;
    server.reply("/x", test::textReply(200, "ok", "text/plain"));
    const auto outcome =
        test::run(net::get(QUrl(QStringLiteral("https://127.0.0.2:%1/x").arg(server.port())), {}, ample));
    QVERIFY(outcome.failed());
}

// The limits every answer read into memory is held to, on a small limit:
// exactly the limit passes, one byte more fails however the body travels.
void TestNet::boundsTheAnswer_data()
{
    QTest::addColumn<QByteArray>("framing");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("error"); // empty: the body arrives whole
    for (const QByteArray& framing :
         {QByteArray("length"), QByteArray("chunked"), QByteArray("close"), QByteArray("deflate")}) {
        QTest::addRow("%s, at the limit", framing.constData()) << framing << 1000 << 1000 << QString();
        // An announced length is refused from the head, and the message can name 1001. In the
        // other framings the size shows only while bytes are counted. The deflate row counts them
        // after unpacking, since its 1001 bytes travel as far fewer than 1000.
        QTest::addRow("%s, one byte over", framing.constData())
            << framing << 1001 << 1000
            << (framing == "length" ? "the answer announces 1001 bytes, more than the 1000 allowed"
                                    : "the answer is larger than the 1000 bytes allowed");
        // More than the transport holds between two reads.
        QTest::addRow("%s, 3 MiB within 4 MiB", framing.constData())
            << framing << 3 * 1024 * 1024 << 4 * 1024 * 1024 << QString();
    }
}

void TestNet::boundsTheAnswer()
{
    QFETCH(QByteArray, framing);
    QFETCH(int, size);
    QFETCH(int, limit);
    QFETCH(QString, error);
    const QByteArray body = patternedBody(size);
    test::ScriptedReply reply = test::textReply(200, body, "text/plain");
    if (framing == "chunked" || framing == "close") {
        reply.chunked = framing == "chunked";
        reply.noLength = framing == "close";
        reply.pieces.clear();
        // Small bodies are cut into pieces of 300 bytes, so 1001 bytes go out as 300, 300, 300 and
        // 101 and the limit is crossed within the last piece. The 3 MiB body goes out as 48 pieces
        // of 64 KiB.
        const int piece = size < 64 * 1024 ? 300 : 64 * 1024;
        for (int at = 0; at < size; at += piece)
            reply.pieces.append(body.mid(at, piece));
    } else if (framing == "deflate") {
        reply.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
        // qCompress puts four bytes with the unpacked size before the zlib stream. They are cut
        // off because the "deflate" coding of HTTP is the bare zlib stream.
        reply.pieces = {qCompress(body, 9).mid(4)};
    }
    test::TlsTestServer server;
    server.reply("/x", reply);
    const auto outcome = test::run(net::get(QUrl(server.baseUrl() + "/x"), {}, {.maxBodyBytes = limit}));
    // For a body within the limit the expected error is empty, so this must pass before the value
    // is read below.
    QCOMPARE(outcome.error, error);
    if (error.isEmpty())
        QVERIFY(outcome.value->body == body);
}

// The server sends a large answer and closes at once while the reader is
// busy: the transport's buffer is full when the close comes, and what it has
// not yet taken in must still reach the body.
void TestNet::keepsTheTailWhenTheServerClosesAtOnce_data()
{
    QTest::addColumn<bool>("announced");
    // The two rows differ in what a lost tail looks like. With a length the body would fall short
    // of what was announced; ended by the close, a shortened body would pass for a complete one,
    // and only comparing it with the original shows the loss.
    QTest::newRow("Content-Length") << true;
    QTest::newRow("ended by the close") << false;
}

void TestNet::keepsTheTailWhenTheServerClosesAtOnce()
{
    QFETCH(bool, announced);
    const QByteArray body = patternedBody(3 * 1024 * 1024);
    test::ScriptedReply reply = test::textReply(200, body, "text/plain");
    reply.noLength = !announced;
    test::TlsTestServer server;
    server.reply("/x", reply);
    // The UI thread stalls while the answer and the close arrive.
    QTimer::singleShot(0, [] { QThread::msleep(700); });
    // The zero timer set above fires only once events are processed, so the 700 ms of sleep fall
    // within this run and not before it.
    const auto outcome =
        test::run(net::get(QUrl(server.baseUrl() + "/x"), {}, {.maxBodyBytes = 4 * 1024 * 1024}));
    QCOMPARE(outcome.error, QString());
    // Compared before the content so that a failure reports how many bytes arrived, where the
    // check below would only say that the bodies differ.
    QCOMPARE(outcome.value->body.size(), body.size());
    QVERIFY(outcome.value->body == body);
}

// Silence and the whole time are separate limits: a trickle never falls
// silent, yet the total deadline ends it; a mute server meets either.
void TestNet::endsRequestsOnTime_data()
{
    QTest::addColumn<test::Hostile>("how");
    QTest::addColumn<bool>("post");
    QTest::addColumn<int>("silenceMs");
    QTest::addColumn<int>("totalMs");
    QTest::addColumn<QString>("error");
    // The bytes come 50 ms apart, far below the 5000 ms of allowed silence, but the whole answer
    // needs about a second and the total of 300 ms ends it first.
    QTest::newRow("trickle, total") << test::Hostile::Trickle << false << 5000 << 300
                                    << "no complete answer within 0.3 s";
    QTest::newRow("trickle, total, post")
        << test::Hostile::Trickle << true << 0 << 300 << "no complete answer within 0.3 s";
    // A limit of 0 is switched off, not already expired: this row must end by its total and the
    // next one by its silence, and the expected words tell which limit struck.
    QTest::newRow("silent, total") << test::Hostile::Silent << true << 0 << 300
                                   << "no complete answer within 0.3 s";
    QTest::newRow("silent, silence") << test::Hostile::Silent << false << 300 << 0
                                     << "no data from the server for 0.3 s";
}

void TestNet::endsRequestsOnTime()
{
    QFETCH(test::Hostile, how);
    QFETCH(bool, post);
    QFETCH(int, silenceMs);
    QFETCH(int, totalMs);
    QFETCH(QString, error);
    test::TlsTestServer server;
    // Twenty bytes, 50 ms apart: a second in all.
    server.reply("/x", test::hostileReply(how, "{\"a\":\"0123456789ab\"}"));
    // The order is body size, silence, total. Both times are given in milliseconds, so swapping
    // them would still compile and only show in the words of the error. The 1000 bytes are well
    // above the twenty sent, so the size never interferes.
    const net::RequestLimits limits{1000, std::chrono::milliseconds(silenceMs),
                                    std::chrono::milliseconds(totalMs)};
    const QUrl url(server.baseUrl() + "/x");
    const auto outcome = test::run(post ? net::post(url, {}, "{}", limits) : net::get(url, {}, limits));
    QCOMPARE(outcome.error, error);
}

void TestNet::namesTheProxyThatFailed_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("words");
    QTest::newRow("asks for a login") << true << "the proxy asks for a login (407)";
    // The words are left empty because every error starts with an empty string; for this row only
    // the ending that names the proxy is checked.
    QTest::newRow("down") << false << "";
}

// A proxy that wants a login the player has not given, or that is not
// there, fails the request at once, and the words name the proxy.
void TestNet::namesTheProxyThatFailed()
{
    QFETCH(bool, listening);
    QFETCH(QString, words);
    QTcpServer proxy;
    QVERIFY(proxy.listen(QHostAddress::LocalHost, 0));
    // The port must be read before the server is closed below, because serverPort() returns 0 once
    // it no longer listens.
    const quint16 port = proxy.serverPort();
    connect(&proxy, &QTcpServer::pendingConnectionAvailable, &proxy, [&proxy] {
        QTcpSocket* client = proxy.nextPendingConnection();
        connect(client, &QTcpSocket::readyRead, client, [client] {
            client->readAll();
            client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                          "Proxy-Authenticate: Basic realm=\"office\"\r\nContent-Length: 0\r\n\r\n");
        });
    });
    // Closing gives up a port the system had just handed out, so nobody should be listening there
    // and the connection is refused.
    if (!listening)
        proxy.close();
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port));
    // The proxy set above holds for the whole process. The guard also runs when a failed check
    // returns early, so that no later test goes through a dead proxy.
    const auto restore = qScopeGuard([] { QNetworkProxyFactory::setUseSystemConfiguration(false); });
    QElapsedTimer clock;
    clock.start();
    // Not a loopback name: Qt never sends those through a proxy.
    const auto outcome = test::run(net::get(QUrl(QStringLiteral("https://brimvale.invalid/x")), {}, ample));
    QVERIFY(outcome.failed());
    // Both rows must end with the proxy's address and port. The requested host lies under the
    // reserved name "invalid", which never resolves, so the request has nowhere to go but the
    // proxy.
    QVERIFY2(outcome.error.endsWith(QStringLiteral(" — прокси 127.0.0.1:%1").arg(port)),
             qPrintable(outcome.error));
    QVERIFY2(outcome.error.startsWith(words), qPrintable(outcome.error));
    // "At once" is taken as under five seconds, which tells a failure reported by the proxy's
    // reply or refusal from one that a long wait brought about.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestNet)
#include "tst_net.moc"
