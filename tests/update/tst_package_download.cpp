// The package download: what reaches the file, the progress reports, the
// failure texts, the size limit and the transfer timeout.
#include "coro_test.h"
#include "net/request_limits.h"
#include "net/stream_download.h"
#include "tls_test_server.h"
#include "update/package_download.h"
#include "update/partial_package.h"
#include "update/update_service.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QTcpServer>
#include <QtTest>

using namespace brimvale;
using test::ScriptedReply;

Q_DECLARE_METATYPE(ScriptedReply)

namespace {

const QString failurePrefix = QStringLiteral("❌ Ошибка скачивания: ");

// The pause keeps pieces apart even on a loaded machine, where the client
// could otherwise read two of them at once.
ScriptedReply pieces(const QList<QByteArray>& body, int pauseMs = 200)
{
    ScriptedReply reply;
    reply.pieces = body;
    reply.pauseMs = pauseMs;
    return reply;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

// Statuses and progress reports of one download, as texts.
struct Reports {
    QStringList statuses;
    QStringList progress;
    update::StatusCallback onStatus()
    {
        return [this](const QString& t) { statuses << t; };
    }
    update::ProgressCallback onProgress()
    {
        return [this](const update::UpdateProgress& p) {
            progress << QStringLiteral("%1/%2").arg(p.received).arg(p.total);
        };
    }
};

// A body whose bytes vary, so that a lost or shifted piece shows.
QByteArray patternedBody(int size)
{
    QByteArray body(size, 'a');
    for (int at = 0; at < size; at += 997)
        body[at] = char('a' + at % 26);
    return body;
}

// Pauses between attempts of a tenth of a second for the life of the
// object; the silence limit (3 s then) still outlasts a slow handshake under
// a sanitizer.
struct QuickRetries {
    QuickRetries() { net::divideTimeLimitsForTesting(10); }
    ~QuickRetries() { net::divideTimeLimitsForTesting(1); }
    QuickRetries(const QuickRetries&) = delete;
    QuickRetries& operator=(const QuickRetries&) = delete;
};

update::PackageRequest requestFor(const QString& url, const QString& path, qint64 size = -1)
{
    return update::PackageRequest{url, path, size};
}

// An HTTP proxy that writes down the first line of each request and tunnels
// every connection to one port on this machine, whatever host was asked for.
class TunnelProxy final : public QObject {
public:
    explicit TunnelProxy(quint16 target) : m_target(target)
    {
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* client = m_server.nextPendingConnection())
                tunnel(client);
        });
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("the proxy cannot listen");
    }
    quint16 port() const { return m_server.serverPort(); }
    QList<QByteArray> requests;

private:
    void tunnel(QTcpSocket* client)
    {
        auto* upstream = new QTcpSocket(client);
        auto head = std::make_shared<QByteArray>();
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
        connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(upstream, &QTcpSocket::connected, client,
                [client] { client->write("HTTP/1.1 200 Connection established\r\n\r\n"); });
        connect(upstream, &QTcpSocket::readyRead, client,
                [client, upstream] { client->write(upstream->readAll()); });
        connect(client, &QTcpSocket::readyRead, this, [this, client, upstream, head] {
            if (upstream->state() != QAbstractSocket::UnconnectedState) {
                upstream->write(client->readAll());
                return;
            }
            *head += client->readAll();
            if (!head->contains("\r\n\r\n"))
                return;
            requests << head->left(head->indexOf("\r\n"));
            upstream->connectToHost(QHostAddress::LocalHost, m_target);
        });
    }

    QTcpServer m_server;
    quint16 m_target;
};

// The application's proxy for the life of the object; afterwards the
// system's again, as the program has it.
struct ApplicationProxy {
    explicit ApplicationProxy(const QNetworkProxy& proxy) { QNetworkProxy::setApplicationProxy(proxy); }
    ~ApplicationProxy() { QNetworkProxyFactory::setUseSystemConfiguration(true); }
    ApplicationProxy(const ApplicationProxy&) = delete;
    ApplicationProxy& operator=(const ApplicationProxy&) = delete;
};

} // namespace

class TestPackageDownload final : public QObject {
    Q_OBJECT
private slots:
    void downloads_data();
    void downloads();
    void stopsOnceMoreThanAllowedArrives();
    void countsAndHashesWhatItWrites();
    void givesUpOnASilentServer_data();
    void givesUpOnASilentServer();
    void keepsTheTailWhenTheServerClosesAtOnce_data();
    void keepsTheTailWhenTheServerClosesAtOnce();
    void goesThroughTheApplicationsProxy();
    void continuesAfterACut_data();
    void continuesAfterACut();
    void continuesAFileLeftByAnEarlierStart_data();
    void continuesAFileLeftByAnEarlierStart();
    void givesUpOnATricklingServer();
};

namespace {

// One package behind a validator. The first answer is cut after `cutAt`
// bytes; a request for a range is answered as `mode` says: "206" honours
// it, "200" sends the whole body again, "206 elsewhere" sends another part,
// "206 changed" the part of another file, "416" refuses. Counts the body
// bytes sent.
struct RangeServer {
    test::TlsTestServer server;
    QByteArray body = patternedBody(200000);
    qint64 cutAt = 80000;
    QString mode = QStringLiteral("206");
    qint64 sent = 0;
    bool cutDone = false;

    RangeServer()
    {
        server.route("/p.zip", [this](const test::RecordedRequest& request) { return answer(request); });
    }

    ScriptedReply answer(const test::RecordedRequest& request)
    {
        ScriptedReply reply;
        reply.headers = {{"ETag", "\"v1\""}};
        // Whole answers leave the connection open: the client reads to the
        // declared length and never waits for a close.
        reply.keepOpen = true;
        const QByteArray range = request.header("Range");
        if (!cutDone) {
            cutDone = true;
            reply.pieces = {body.left(cutAt)};
            reply.declaredLength = body.size();
            reply.keepOpen = false;
        } else if (range.isEmpty() || mode == "200") {
            reply.pieces = {body};
        } else {
            qint64 from =
                range.mid(int(qstrlen("bytes=")), range.size() - int(qstrlen("bytes=-"))).toLongLong();
            if (mode == "206 elsewhere")
                from -= 1;
            if (mode == "206 changed")
                reply.headers = {{"ETag", "\"v2\""}};
            if (mode == "416") {
                reply.status = 416;
                return reply;
            }
            reply.status = 206;
            reply.headers.append({"Content-Range", "bytes " + QByteArray::number(from) + '-' +
                                                       QByteArray::number(body.size() - 1) + '/' +
                                                       QByteArray::number(body.size())});
            reply.pieces = {body.mid(from)};
        }
        sent += reply.pieces.value(0).size();
        return reply;
    }
    QString url() const { return server.baseUrl() + "/p.zip"; }
};

QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

void TestPackageDownload::downloads_data()
{
    QTest::addColumn<QString>("url"); // %1: the server's port
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("failureText");
    QTest::addColumn<QStringList>("progress");
    QTest::addColumn<QByteArray>("fileAfter");
    QTest::addColumn<int>("requests");

    const QString url = QStringLiteral("https://localhost:%1/p.zip");
    const QByteArray earlier("an earlier, longer package file");
    ScriptedReply noLength = pieces({"abc", "de"});
    noLength.noLength = true;
    ScriptedReply cut = pieces({"abcd"});
    cut.declaredLength = 10;
    ScriptedReply missing = pieces({"not found"});
    missing.status = 404;
    ScriptedReply chunked = pieces({"abc", "de"});
    chunked.chunked = true;

    QTest::newRow("pieces 3, 5, 2 of 10 replace a longer file")
        << url << pieces({"abc", "defgh", "ij"}) << "package.zip" << true << false
        << QStringList{"3/10", "8/10", "10/10"} << QByteArray("abcdefghij") << 1;
    QTest::newRow("no Content-Length: total 0") << url << noLength << "package.zip" << true << false
                                                << QStringList{"3/0", "5/0"} << QByteArray("abcde") << 1;
    QTest::newRow("chunked: total 0") << url << chunked << "package.zip" << true << false
                                      << QStringList{"3/0", "5/0"} << QByteArray("abcde") << 1;
    QTest::newRow("empty body: empty file, no progress")
        << url << pieces({}) << "package.zip" << true << false << QStringList{} << QByteArray() << 1;
    QTest::newRow("scheme in upper case")
        << QStringLiteral("HTTPS://localhost:%1/p.zip") << pieces({"x"}) << "package.zip" << true << false
        << QStringList{"1/1"} << QByteArray("x") << 1;
    QTest::newRow("redirect followed")
        << QStringLiteral("https://localhost:%1/moved") << pieces({"x"}) << "package.zip" << true << false
        << QStringList{"1/1"} << QByteArray("x") << 2;
    QTest::newRow("endless redirects fail with a text")
        << QStringLiteral("https://localhost:%1/loop0") << pieces({"x"}) << "package.zip" << false << true
        << QStringList{} << earlier << 6;
    QTest::newRow("redirect to http fails with a text")
        << QStringLiteral("https://localhost:%1/insecure") << pieces({"x"}) << "package.zip" << false << true
        << QStringList{} << earlier << 1;
    QTest::newRow("http: refused in silence, no request")
        << QStringLiteral("http://localhost:%1/p.zip") << pieces({"x"}) << "package.zip" << false << false
        << QStringList{} << earlier << 0;
    QTest::newRow("empty URL: refused in silence, no request")
        << QString() << pieces({"x"}) << "package.zip" << false << false << QStringList{} << earlier << 0;
    QTest::newRow("404 leaves the earlier file byte for byte")
        << url << missing << "package.zip" << false << false << QStringList{} << earlier << 1;
    // Tried again, each time from the start: the server offers no range.
    QTest::newRow("body cut short keeps what arrived")
        << url << cut << "package.zip" << false << true << QStringList{"4/10", "4/10", "4/10", "4/10"}
        << QByteArray("abcd") << 1;
    QTest::newRow("target cannot be created") << url << pieces({"x"}) << "missing/package.zip" << false
                                              << true << QStringList{} << QByteArray("<no file>") << 1;
}

void TestPackageDownload::downloads()
{
    QFETCH(QString, url);
    QFETCH(ScriptedReply, reply);
    QFETCH(QString, target);
    QFETCH(bool, answer);
    QFETCH(bool, failureText);
    QFETCH(QStringList, progress);
    QFETCH(QByteArray, fileAfter);
    QFETCH(int, requests);

    test::TlsTestServer server;
    server.reply("/p.zip", reply);
    ScriptedReply moved;
    moved.status = 302;
    moved.headers = {{"Location", "/p.zip"}};
    server.reply("/moved", moved);
    moved.headers = {{"Location", "http://localhost:" + QByteArray::number(server.port()) + "/p.zip"}};
    server.reply("/insecure", moved);
    // A chain of distinct hops, so the deepest one requested shows how many
    // redirects were followed.
    for (int hop = 0; hop < 10; ++hop) {
        moved.headers = {{"Location", "/loop" + QByteArray::number(hop + 1)}};
        server.reply("/loop" + QByteArray::number(hop), moved);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(target);
    QFile earlier(path);
    if (QFileInfo(path).dir().exists()) {
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier, longer package file");
        earlier.close();
    }

    Reports reports;
    const QuickRetries quick;
    const auto result = test::run(update::UpdateService::_download(
        url.isEmpty() ? url : url.arg(server.port()), path, reports.onStatus(), reports.onProgress()));
    QVERIFY2(!result.failed(), qPrintable(result.error));
    QCOMPARE(result.value, answer);
    QCOMPARE(reports.progress, progress);
    if (failureText) {
        // One line per attempt that is tried again, then the failure.
        QCOMPARE(reports.statuses.size(), qMax(1, int(progress.size())));
        for (const QString& retry : reports.statuses.first(reports.statuses.size() - 1))
            QVERIFY2(retry.startsWith(QStringLiteral("🔁 ")), qPrintable(retry));
        QVERIFY(reports.statuses.last().startsWith(failurePrefix));
        QVERIFY2(reports.statuses.last().size() > failurePrefix.size(), qPrintable(reports.statuses.last()));
    } else {
        QCOMPARE(reports.statuses, QStringList{});
    }
    QCOMPARE(readAll(path), fileAfter);
    // Distinct paths, not requests: the transport may send a request again
    // on a fresh connection when the server closes one under load.
    QSet<QByteArray> paths;
    for (const test::RecordedRequest& request : server.requests())
        paths.insert(request.path);
    QCOMPARE(int(paths.size()), requests);
}

void TestPackageDownload::stopsOnceMoreThanAllowedArrives()
{
    test::TlsTestServer server;
    server.reply("/p.zip", pieces({"abcd", "efgh", "ijkl"}));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    Reports reports;
    const auto result = test::run(update::downloadPackage(requestFor(server.baseUrl() + "/p.zip", path, 5),
                                                          reports.onStatus(), reports.onProgress()));
    QCOMPARE(result.value, update::DownloadOutcome::Oversized);
    QCOMPARE(reports.statuses, QStringList{});
    QCOMPARE(reports.progress, QStringList{"4/12"});
    QCOMPARE(readAll(path), QByteArray("abcd"));
}

void TestPackageDownload::countsAndHashesWhatItWrites()
{
    test::TlsTestServer server;
    const QList<QByteArray> body{QByteArray(70000, 'a'), QByteArray(5, 'b'), QByteArray(300000, 'c')};
    server.reply("/p.zip", pieces(body, 50));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    Reports reports;
    update::WrittenPackage written;
    const auto result = test::run(update::downloadPackage(
        requestFor(server.baseUrl() + "/p.zip", path), reports.onStatus(), reports.onProgress(), &written));
    QCOMPARE(result.value, update::DownloadOutcome::Done);
    const QByteArray file = readAll(path);
    QCOMPARE(file, body.join());
    QCOMPARE(written.bytes, file.size());
    QCOMPARE(written.sha256, QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex());
    QVERIFY(written.stamp);
    QCOMPARE(written.stamp->size, quint64(file.size()));
    // Every piece reported, in order, up to the whole.
    qint64 last = 0;
    for (const QString& report : std::as_const(reports.progress)) {
        const qint64 received = report.section('/', 0, 0).toLongLong();
        QVERIFY2(received > last, qPrintable(reports.progress.join(' ')));
        last = received;
    }
    QCOMPARE(reports.progress.last(), QStringLiteral("%1/%1").arg(file.size()));
}

void TestPackageDownload::givesUpOnASilentServer_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    ScriptedReply silent;
    silent.neverAnswer = true;
    QTest::newRow("no answer at all") << silent;
    QTest::newRow("silent in the middle of the body") << pieces({"ab", "cd"}, 5000);
}

void TestPackageDownload::givesUpOnASilentServer()
{
    QFETCH(ScriptedReply, reply);
    test::TlsTestServer server;
    server.reply("/p.zip", reply);
    const auto result = test::run(net::streamGet(
        QUrl(server.baseUrl() + "/p.zip"), net::StreamRequest{std::chrono::milliseconds(300), {}, 0, {}},
        [](const net::StreamHead&) { return true; }, [](const QByteArray&) { return true; }));
    QCOMPARE(result.value->end, net::StreamEnd::Failed);
    QVERIFY2(result.value->error.contains("no data"), qPrintable(result.value->error));
}

// The server sends a large answer and closes at once while the reader is
// busy: what the socket has not handed on when the close comes must still
// reach the handler, in order.
void TestPackageDownload::keepsTheTailWhenTheServerClosesAtOnce_data()
{
    QTest::addColumn<QString>("framing");
    QTest::newRow("Content-Length") << "length";
    QTest::newRow("chunked") << "chunked";
    QTest::newRow("ended by the close") << "close";
}

void TestPackageDownload::keepsTheTailWhenTheServerClosesAtOnce()
{
    QFETCH(QString, framing);
    const QByteArray body = patternedBody(3 * 1024 * 1024);
    ScriptedReply reply = pieces({body}, 0);
    reply.chunked = framing == "chunked";
    reply.noLength = framing == "close";
    test::TlsTestServer server;
    server.reply("/p.zip", reply);
    QByteArray received;
    const auto result = test::run(net::streamGet(
        QUrl(server.baseUrl() + "/p.zip"), net::StreamRequest{std::chrono::seconds(30), {}, 0, {}},
        [](const net::StreamHead& head) { return head.status == 200; },
        [&received](const QByteArray& piece) {
            // A slow disk on the first piece: the rest of the answer and
            // the close arrive meanwhile.
            if (received.isEmpty())
                QThread::msleep(700);
            received += piece;
            return true;
        }));
    QCOMPARE(result.value->error, QString());
    QCOMPARE(result.value->end, net::StreamEnd::Completed);
    QCOMPARE(received.size(), body.size());
    QVERIFY(received == body);
}

// The package goes through the proxy Qt's stack would take: the one the
// application set, else the system's. The tunnel leads to a server whose
// certificate does not carry the name asked for, so the download fails
// after the proxy has seen the tunnel asked for, before any request.
void TestPackageDownload::goesThroughTheApplicationsProxy()
{
    test::TlsTestServer server;
    server.reply("/p.zip", pieces({"x"}));
    TunnelProxy proxy(server.port());
    const ApplicationProxy applicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    QTemporaryDir dir;
    Reports reports;
    // Not a loopback name: Qt never sends those through a proxy.
    const auto result =
        test::run(update::downloadPackage(requestFor(QStringLiteral("https://brimvale.invalid/p.zip"),
                                                     dir.filePath(QStringLiteral("package.zip"))),
                                          reports.onStatus(), reports.onProgress()));
    QCOMPARE(result.value, update::DownloadOutcome::Failed);
    QCOMPARE(proxy.requests, QList<QByteArray>{"CONNECT brimvale.invalid:443 HTTP/1.1"});
    QCOMPARE(reports.statuses.size(), 1);
    QVERIFY2(reports.statuses[0].size() > failurePrefix.size(), qPrintable(reports.statuses[0]));
    // The wording of the refusal is the TLS backend's; that no request got
    // through is what counts.
    QCOMPARE(server.requestCount("/p.zip"), 0);
}

void TestPackageDownload::continuesAfterACut_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("fetchedOnce"); // no byte of the body fetched twice
    QTest::newRow("206: the rest from where the file ends") << "206" << true;
    QTest::newRow("200 instead: the whole body anew") << "200" << false;
    QTest::newRow("206 from elsewhere: the whole body anew") << "206 elsewhere" << false;
    QTest::newRow("206 of a changed file: the whole body anew") << "206 changed" << false;
    QTest::newRow("416 refused: the whole body anew") << "416" << false;
}

void TestPackageDownload::continuesAfterACut()
{
    QFETCH(QString, mode);
    QFETCH(bool, fetchedOnce);
    RangeServer server;
    server.mode = mode;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    Reports reports;
    QList<update::UpdateProgress> progress;
    update::WrittenPackage written;
    const QuickRetries quick;
    const auto result = test::run(update::downloadPackage(
        requestFor(server.url(), path, server.body.size()), reports.onStatus(),
        [&progress](const update::UpdateProgress& p) { progress << p; }, &written));

    const QList<test::RecordedRequest>& requests = server.server.requests();
    QVERIFY(requests.size() >= 2);
    QCOMPARE(requests[0].header("Range"), QByteArray());
    QCOMPARE(requests[1].header("Range"), "bytes=" + QByteArray::number(server.cutAt) + '-');
    QCOMPARE(requests[1].header("If-Range"), QByteArray("\"v1\""));
    QVERIFY2(reports.statuses.value(0).startsWith(QStringLiteral("🔁 ")),
             qPrintable(reports.statuses.join('|')));
    // The bar counts toward the signed size whatever the server declares.
    for (const update::UpdateProgress& p : std::as_const(progress))
        QCOMPARE(p.expected, server.body.size());
    QCOMPARE(result.value, update::DownloadOutcome::Done);
    QVERIFY(readAll(path) == server.body);
    QCOMPARE(written.bytes, server.body.size());
    QCOMPARE(written.sha256, sha256Hex(server.body));
    QCOMPARE(server.sent == server.body.size(), fetchedOnce);
    QCOMPARE(progress.last().received, server.body.size());
}

// A package file and note left by a start that was cut off.
void TestPackageDownload::continuesAFileLeftByAnEarlierStart_data()
{
    QTest::addColumn<QString>("notedVersion");
    QTest::addColumn<bool>("continued");
    QTest::newRow("the same signed package: only the rest") << "2.0.0" << true;
    QTest::newRow("another version: all of it") << "1.9.0" << false;
}

void TestPackageDownload::continuesAFileLeftByAnEarlierStart()
{
    QFETCH(QString, notedVersion);
    QFETCH(bool, continued);
    RangeServer server;
    server.cutDone = true;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write(server.body.left(server.cutAt));
    kept.close();
    const QString sha = QString::fromLatin1(sha256Hex(server.body));
    update::writePartialNote(update::partialNotePath(path),
                             {notedVersion, sha, server.body.size(), QByteArray("\"v1\"")});

    Reports reports;
    update::WrittenPackage written;
    const auto result = test::run(update::downloadPackage(
        update::PackageRequest{server.url(), path, server.body.size(), QStringLiteral("2.0.0"), sha},
        reports.onStatus(), reports.onProgress(), &written));
    QCOMPARE(result.value, update::DownloadOutcome::Done);
    QCOMPARE(reports.statuses, QStringList{});
    QVERIFY(readAll(path) == server.body);
    QCOMPARE(written.sha256, sha256Hex(server.body));
    QCOMPARE(server.server.requests().size(), 1);
    QCOMPARE(server.server.requests()[0].hasHeader("Range"), continued);
    QCOMPARE(server.sent, continued ? server.body.size() - server.cutAt : server.body.size());
    QVERIFY(!QFileInfo::exists(update::partialNotePath(path)));
}

// One byte now and then escapes the silence limit; the floor ends it as a
// failure that may be tried again.
void TestPackageDownload::givesUpOnATricklingServer()
{
    test::TlsTestServer server;
    server.reply("/p.zip", pieces({"a", "b", "c", "d", "e", "f", "g", "h"}, 100));
    const net::StreamRequest request{std::chrono::seconds(30), {std::chrono::milliseconds(300), 1000}, 0, {}};
    const auto result = test::run(net::streamGet(
        QUrl(server.baseUrl() + "/p.zip"), request, [](const net::StreamHead&) { return true; },
        [](const QByteArray&) { return true; }));
    QCOMPARE(result.value->end, net::StreamEnd::Failed);
    QVERIFY(result.value->retryable);
    QVERIFY2(result.value->error.contains("too slow"), qPrintable(result.value->error));
}

QTEST_GUILESS_MAIN(TestPackageDownload)
#include "tst_package_download.moc"
