// The devserver as scripts and end-to-end tests see it: a child process on a
// free port, spoken to over HTTPS with the dev CA.
#include "devserver_process.h"
#include "https_client.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>

using brimvale::test::DevServerProcess;
using brimvale::test::HttpAnswer;
using brimvale::test::HttpsClient;

namespace {

const QByteArray kJson = "application/json";
// Registered once in initTestCase. Later tests need this account to exist with exactly this
// password.
const QString kTakenEmail = "taken@example.com";
const QString kTakenPassword = "первый-пароль";

QByteArray compact(const QJsonObject& object)
{
    // QJsonObject writes its keys sorted and Compact adds no blanks, so credentials() always ends
    // with the password value. The size-limit row in otherRequests_data relies on that.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray registration(const QString& name, const QString& email, const QString& password,
                        const QString& confirmation)
{
    // The same brim_id goes out with each account, so the server has to accept it more than once.
    return compact({{"name", name},
                    {"email", email},
                    {"password", password},
                    {"password_confirmation", confirmation},
                    {"brim_id", "0b7f4a3e-6c1d-4e2a-9f00-5d2b8c1a7e11"}});
}

QByteArray credentials(const QString& email, const QString& password)
{
    return compact({{"email", email}, {"password", password}});
}

QString describe(const HttpAnswer& answer)
{
    // The last call fills its three markers in one pass, so a percent sign in a body is not taken
    // for a marker. The body is cut to 300 bytes to keep failure messages readable.
    return QString("status %1, type %2, body %3 %4")
        .arg(answer.status)
        .arg(QString::fromUtf8(answer.contentType), QString::fromUtf8(answer.body.left(300)), answer.error);
}

bool isRussianText(const QJsonValue& value)
{
    // Ё and ё lie outside the ranges А-Я and а-я and have to be named. A missing member is not a
    // string, so it gives false as well.
    static const QRegularExpression cyrillic("[А-Яа-яЁё]");
    return value.isString() && value.toString().contains(cyrillic);
}

void writeFile(const QString& path, const QByteArray& data)
{
    // The file is closed on return, so the server's next read finds the whole content. QFile
    // creates no folders: the parent must exist. A failed check here marks the test as failed but
    // returns only from this helper, not from its caller.
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly) && file.write(data) == data.size(), qPrintable(path));
}

} // namespace

// Every JSON answer carries exactly this Content-Type (the launcher reads a
// missing charset as UTF-8) and the expected status.
#define EXPECT_JSON_ANSWER(answer, expectedStatus)                                                           \
    do {                                                                                                     \
        QVERIFY2((answer).status == (expectedStatus), qPrintable(describe(answer)));                         \
        QCOMPARE((answer).contentType, kJson);                                                               \
    } while (false)

// One server and one data folder serve the whole run, so accounts and files left by one test are
// still there for the next. Only expiredTokenRefused starts a server of its own. Tests that
// register accounts therefore use e-mails of their own, and a new test should do the same.
class TestDevServer final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void registerLoginAndValidate();
    void registrationRefused_data();
    void registrationRefused();
    void loginRefused_data();
    void loginRefused();
    void tokenRefused_data();
    void tokenRefused();
    void expiredTokenRefused();
    void serverListReadFromFile();
    void otherRequests_data();
    void otherRequests();
    void packageStreamed();
    void packageOutsideFolderRefused_data();
    void packageOutsideFolderRefused();

private:
    QTemporaryDir m_data;
    // Declared after m_data, so it is destroyed first: the server stops before its data folder is
    // removed.
    DevServerProcess m_server;
    // Set in initTestCase, which Qt Test runs before the _data functions, so tokenRefused_data can
    // build its rows from it.
    QString m_takenToken;
};

// If a check fails here, Qt Test runs none of the test functions, so they can count on a running
// server and the taken account.
void TestDevServer::initTestCase()
{
    QVERIFY(m_data.isValid());
    QVERIFY2(m_server.start(m_data.path()), qPrintable(m_server.log()));
    const HttpAnswer taken =
        HttpsClient::post(m_server.url("/api/auth/register"),
                          registration("Занятый", kTakenEmail, kTakenPassword, kTakenPassword));
    EXPECT_JSON_ANSWER(taken, 200);
    m_takenToken = taken.json()["token"].toString();
}

// Qt Test calls this after each data row too, so a server that went down is reported at the row
// that caused it.
void TestDevServer::cleanup()
{
    // Whatever the last test sent, the server must still be up and must not
    // have added to the one line scripts read from stdout.
    QVERIFY2(m_server.isRunning(), qPrintable(m_server.log()));
    QCOMPARE(m_server.laterStdout(), QByteArray());
}

// Follows one account through registration, sign-in and token checks, then looks for its secrets
// in the server's log.
void TestDevServer::registerLoginAndValidate()
{
    const QString password = "секрет-42";
    const HttpAnswer registered = HttpsClient::post(
        m_server.url("/api/auth/register"), registration("Алиса", "Alice@Example.com", password, password));
    EXPECT_JSON_ANSWER(registered, 200);
    const QJsonObject account = registered.json().object();
    QCOMPARE(account["username"].toString(), QString("Алиса"));
    const QString token = account["token"].toString();
    // 64 lowercase hex digits, that is 32 bytes.
    QVERIFY2(QRegularExpression("^[0-9a-f]{64}$").match(token).hasMatch(), qPrintable(token));
    const QString expires = account["expires"].toString();
    QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)").match(expires).hasMatch(),
             qPrintable(expires));
    // The lifetime must be 86400 s, one day, give or take less than 120 s for the request and the
    // clock. An unreadable date makes secsTo return 0, which fails the check.
    const qint64 lifetime =
        QDateTime::currentDateTimeUtc().secsTo(QDateTime::fromString(expires, Qt::ISODateWithMs));
    QVERIFY2(qAbs(lifetime - 86400) < 120, qPrintable(expires));

    // E-mails are matched case-insensitively and without surrounding blanks.
    const HttpAnswer login =
        HttpsClient::post(m_server.url("/api/auth/login"), credentials("  alice@EXAMPLE.com ", password));
    EXPECT_JSON_ANSWER(login, 200);
    QCOMPARE(login.json()["username"].toString(), QString("Алиса"));
    const QString loginToken = login.json()["token"].toString();
    // Signing in issues a second token and does not end the first: the loop below expects both to
    // validate.
    QVERIFY(loginToken != token);

    for (const QString& each : {token, loginToken}) {
        const HttpAnswer check = HttpsClient::get(m_server.url("/api/auth/validate-token"),
                                                  {{"Authorization", "Bearer " + each.toLatin1()}});
        EXPECT_JSON_ANSWER(check, 200);
        // Compares the whole object, so an additional member in the answer fails too.
        QCOMPARE(check.json().object(), (QJsonObject{{"valid", true}, {"username", "Алиса"}}));
    }

    // The log arrives through a pipe, possibly after the answer. Waiting for the sign-in line
    // first matters, because the absence checks below would prove nothing on a log that is still
    // empty.
    QTRY_VERIFY(m_server.log().contains("POST /api/auth/login 200"));
    const QString log = m_server.log();
    QVERIFY(!log.contains(password) && !log.contains(token) && !log.contains(loginToken));
}

// The expected status tells three cases apart: 400 for a body that is not an object or has a
// member of the wrong type, 422 for strings that break a rule, and 409 for an e-mail that is
// already registered.
void TestDevServer::registrationRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    const QString ok = "годный-пароль";
    // Differs from the taken address by case and a leading blank, so the server must normalise it
    // before comparing.
    QTest::newRow("taken e-mail in other case")
        << registration("Двойник", " TAKEN@example.com", "другой-пароль", "другой-пароль") << 409;
    QTest::newRow("confirmation differs") << registration("Борис", "boris@example.com", ok, ok + "!") << 422;
    QTest::newRow("empty name") << registration("", "vera@example.com", ok, ok) << 422;
    // Refused like the empty name: blanks alone do not count as a name.
    QTest::newRow("blank name") << registration("   ", "vera@example.com", ok, ok) << 422;
    QTest::newRow("empty e-mail") << registration("Вера", "", ok, ok) << 422;
    QTest::newRow("e-mail without @") << registration("Вера", "vera.example.com", ok, ok) << 422;
    QTest::newRow("empty password") << registration("Вера", "vera@example.com", "", "") << 422;
    // Ten UTF-8 bytes but five characters: too short.
    QTest::newRow("five Cyrillic characters")
        << registration("Вера", "vera@example.com", "пятьб", "пятьб") << 422;
    QTest::newRow("not JSON") << QByteArray("{\"name\": ") << 400;
    QTest::newRow("array instead of object") << QByteArray("[]") << 400;
    // The other members would pass, so the number alone has to cause the refusal.
    QTest::newRow("name is a number")
        << QByteArray(R"({"name":7,"email":"n@example.com","password":"123456",)"
                      R"("password_confirmation":"123456","brim_id":"x"})")
        << 400;
    QTest::newRow("password is null") << QByteArray(R"({"name":"Н","email":"n@example.com","password":null,)"
                                                    R"("password_confirmation":null,"brim_id":"x"})")
                                      << 400;
}

void TestDevServer::registrationRefused()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    const HttpAnswer answer = HttpsClient::post(m_server.url("/api/auth/register"), body);
    EXPECT_JSON_ANSWER(answer, status);
    QVERIFY2(isRussianText(answer.json()["message"]), answer.body.constData());

    // A refused registration leaves no account behind, and a taken e-mail
    // keeps its old password.
    const QJsonObject sent = QJsonDocument::fromJson(body).object();
    // Bodies that do not parse give an empty object and skip this step, as does the null password.
    // For the taken e-mail the login uses the new password from the refused request, and 401 shows
    // that it did not replace the old one.
    if (sent["email"].isString() && sent["password"].isString()) {
        const HttpAnswer login =
            HttpsClient::post(m_server.url("/api/auth/login"),
                              credentials(sent["email"].toString(), sent["password"].toString()));
        EXPECT_JSON_ANSWER(login, 401);
    }
}

void TestDevServer::loginRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("wrong password") << credentials(kTakenEmail, kTakenPassword + "x") << 401;
    // Gets the same status and message as a wrong password, so the answer does not tell whether
    // the account exists.
    QTest::newRow("unknown e-mail") << credentials("nobody@example.com", kTakenPassword) << 401;
    // Missing members count as wrong credentials, 401, while a member of the wrong type below is a
    // malformed request, 400.
    QTest::newRow("no members") << QByteArray("{}") << 401;
    QTest::newRow("not JSON") << QByteArray("email=a@b") << 400;
    QTest::newRow("e-mail is an object") << QByteArray(R"({"email":{},"password":"123456"})") << 400;
}

void TestDevServer::loginRefused()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    const HttpAnswer answer = HttpsClient::post(m_server.url("/api/auth/login"), body);
    EXPECT_JSON_ANSWER(answer, status);
    if (status == 401)
        QCOMPARE(answer.json()["message"].toString(), QString("Неверный email или пароль"));
    else
        QVERIFY(isRussianText(answer.json()["message"]));
}

void TestDevServer::tokenRefused_data()
{
    QTest::addColumn<QByteArray>("authorization"); // empty: no header at all
    QByteArray altered = m_takenToken.toLatin1();
    // Swaps the first character for another hex digit. Length and alphabet stay valid, so only
    // looking the token up can refuse it.
    altered[0] = altered[0] == 'a' ? 'b' : 'a';
    QTest::newRow("no header") << QByteArray();
    QTest::newRow("empty bearer") << QByteArray("Bearer ");
    QTest::newRow("other scheme") << "Basic " + m_takenToken.toLatin1();
    QTest::newRow("one character changed") << "Bearer " + altered;
    QTest::newRow("token without scheme") << m_takenToken.toLatin1();
}

void TestDevServer::tokenRefused()
{
    QFETCH(QByteArray, authorization);
    HttpsClient::Headers headers;
    // An empty value stands for sending no header, which differs from a header with an empty
    // token.
    if (!authorization.isEmpty())
        headers.append({"Authorization", authorization});
    const HttpAnswer answer = HttpsClient::get(m_server.url("/api/auth/validate-token"), headers);
    EXPECT_JSON_ANSWER(answer, 401);
    QCOMPARE(answer.json().object(), QJsonObject({{"valid", false}}));
}

// Needs its own server with a short token lifetime, since tokens of the shared one last a day.
void TestDevServer::expiredTokenRefused()
{
    QTemporaryDir data;
    DevServerProcess shortLived;
    QVERIFY2(shortLived.start(data.path(), {"--token-ttl", "1"}), qPrintable(shortLived.log()));
    // The password иголки has six characters and is accepted, while registrationRefused sends five
    // and gets 422. Together they fix the minimum at six.
    const HttpAnswer registered = HttpsClient::post(
        shortLived.url("/api/auth/register"), registration("Ёж", "yozh@example.com", "иголки", "иголки"));
    EXPECT_JSON_ANSWER(registered, 200);
    const QByteArray bearer = "Bearer " + registered.json()["token"].toString().toLatin1();
    const QDateTime expires =
        QDateTime::fromString(registered.json()["expires"].toString(), Qt::ISODateWithMs);
    QVERIFY2(expires.isValid(), registered.body.constData());

    // Shows that the token works at first, so the later 401 can only come from its expiry.
    // EXPECT_JSON_ANSWER names its argument more than once, so a call written inside it is sent
    // again each time. Store the answer first when a request must go out once.
    EXPECT_JSON_ANSWER(
        HttpsClient::get(shortLived.url("/api/auth/validate-token"), {{"Authorization", bearer}}), 200);
    // The server and this test read the same clock: past the expiry the
    // answer announced, the token is refused.
    QVERIFY(QTest::qWaitFor([&] { return QDateTime::currentDateTimeUtc() >= expires; }, 10000));
    const HttpAnswer late =
        HttpsClient::get(shortLived.url("/api/auth/validate-token"), {{"Authorization", bearer}});
    EXPECT_JSON_ANSWER(late, 401);
    QCOMPARE(late.json().object(), QJsonObject({{"valid", false}}));
}

void TestDevServer::serverListReadFromFile()
{
    // Asked before this test writes servers.json, so the list is the one the server provides for a
    // fresh data folder.
    const HttpAnswer sample = HttpsClient::get(m_server.url("/api/servers"));
    EXPECT_JSON_ANSWER(sample, 200);
    const QJsonArray servers = sample.json().array();
    QVERIFY2(servers.size() >= 3, sample.body.constData());
    for (const QJsonValue& each : servers) {
        const QJsonObject server = each.toObject();
        QVERIFY(isRussianText(server["name"]));
        QVERIFY(isRussianText(server["status"]));
        QVERIFY(QRegularExpression(R"(^127\.0\.0\.1:\d+$)").match(server["ip"].toString()).hasMatch());
        // The default -1 makes a missing or non-numeric count fail the first comparison. The
        // second rejects fractions: 5.5 is not equal to its floor, 5.
        const double players = server["players"].toDouble(-1);
        QVERIFY(players >= 0 && players == qFloor(players));
    }

    // The file is read on every request: edits show at once, and a broken
    // file is the server's fault (500), not the client's.
    const QString file = m_data.path() + "/servers.json";
    // Cut off in the middle of an object, so it cannot parse.
    writeFile(file, "[{\"name\": ");
    const HttpAnswer broken = HttpsClient::get(m_server.url("/api/servers"));
    EXPECT_JSON_ANSWER(broken, 500);
    const QJsonArray edited{
        QJsonObject{{"name", "Проверочный"}, {"ip", "127.0.0.1:1"}, {"players", 5}, {"status", "Онлайн"}}};
    writeFile(file, QJsonDocument(edited).toJson());
    const HttpAnswer reread = HttpsClient::get(m_server.url("/api/servers"));
    EXPECT_JSON_ANSWER(reread, 200);
    // The array must come back as written, with none of the sample entries left.
    QCOMPARE(reread.json().array(), edited);
}

void TestDevServer::otherRequests_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // Exactly at the limit is still read: an unknown account, not "too large".
    QByteArray atLimit = credentials("nobody@example.com", "");
    // The body without a password is 44 bytes long. 65536 - 44 = 65492 letters go in at offset 42,
    // between the two quotes of the empty password, which gives valid JSON of exactly 64 KiB.
    atLimit.insert(atLimit.size() - 2, QByteArray(64 * 1024 - atLimit.size(), 'p'));
    QTest::newRow("unknown path") << QByteArray("GET") << "/api/nothing" << QByteArray() << 404;
    // A known path with the wrong method is answered like an unknown path, with 404 and not 405.
    QTest::newRow("sign-in by GET") << QByteArray("GET") << "/api/auth/login" << QByteArray() << 404;
    QTest::newRow("servers by POST") << QByteArray("POST") << "/api/servers" << QByteArray("[]") << 404;
    QTest::newRow("trailing slash") << QByteArray("GET") << "/api/servers/" << QByteArray() << 404;
    QTest::newRow("no manifest published")
        << QByteArray("GET") << "/launcher/version.json" << QByteArray() << 404;
    QTest::newRow("body at 64 KiB") << QByteArray("POST") << "/api/auth/login" << atLimit << 401;
    // The extra blank is legal after a JSON value, so the size of 65537 bytes is the only ground
    // for refusal.
    QTest::newRow("body over 64 KiB") << QByteArray("POST") << "/api/auth/login" << atLimit + ' ' << 413;
    // 102400 bytes to a path that does not exist: the size limit takes precedence over the 404.
    QTest::newRow("large body on an unknown path")
        << QByteArray("PUT") << "/upload" << QByteArray(100 * 1024, 'x') << 413;
}

void TestDevServer::otherRequests()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    // The macro repeats the request, so rows here should get the same answer however often they
    // are sent.
    EXPECT_JSON_ANSWER(HttpsClient::send(method, m_server.url(path), body), status);
}

void TestDevServer::packageStreamed()
{
    // Several times the server's send window, so the refill path is used.
    QByteArray package(3 * 1024 * 1024 + 7, '\0');
    // A fixed seed gives the same bytes on each run. The size is 3145735, so 786433 whole words
    // are filled and the last three bytes stay zero.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(package.data()), package.size() / 4);
    writeFile(m_data.path() + "/updates/packages/launcher-9.9.zip", package);
    const HttpAnswer answer = HttpsClient::get(m_server.url("/launcher/packages/launcher-9.9.zip"));
    QVERIFY2(answer.status == 200, qPrintable(describe(answer)));
    QCOMPARE(answer.contentType, QByteArray("application/zip"));
    // The length must be declared and exact. An answer without the header would leave -1 here.
    QCOMPARE(answer.contentLength, package.size());
    QVERIFY(answer.body == package);
}

// Sets up the files once before the rows run. Names are resolved from updates/packages, so one
// step up reaches secret.txt and two reach the data folder.
void TestDevServer::packageOutsideFolderRefused_data()
{
    QTest::addColumn<QString>("name");
    const QString updates = m_data.path() + "/updates";
    writeFile(updates + "/secret.txt", "SECRET");
    // The name itself is harmless and lies inside the folder. Only following the link shows that
    // it leads out.
    QFile::link(updates + "/secret.txt", updates + "/packages/escape.zip");
    // A directory with a package's name: that the path exists is not enough, it has to be a file.
    QDir(updates + "/packages").mkpath("folder.zip");

    // url() keeps the escapes, so the server receives %2F and has to judge the name after decoding
    // it to ../secret.txt.
    QTest::newRow("encoded slash") << "..%2Fsecret.txt";
    QTest::newRow("encoded dots and slash") << "%2E%2E%2Fsecret.txt";
    QTest::newRow("encoded backslash") << "..%5Csecret.txt";
    // Points at the servers.json that serverListReadFromFile left in the data folder, so a real
    // file would be within reach.
    QTest::newRow("two levels up") << "..%2F..%2Fservers.json";
    QTest::newRow("parent folder itself") << "%2E%2E";
    QTest::newRow("symbolic link leading out") << "escape.zip";
    QTest::newRow("a folder") << "folder.zip";
    // An ordinary missing package gets the same 404 as the refused names.
    QTest::newRow("missing file") << "launcher-0.zip";
}

void TestDevServer::packageOutsideFolderRefused()
{
    QFETCH(QString, name);
    const HttpAnswer answer = HttpsClient::get(m_server.url("/launcher/packages/" + name));
    EXPECT_JSON_ANSWER(answer, 404);
    // Looks for the marker written to secret.txt, so file content leaking into an error body would
    // also fail.
    QVERIFY(!answer.body.contains("SECRET"));
}

// Runs without a GUI application, so no display is needed, yet still provides the event loop the
// network requests wait on.
QTEST_GUILESS_MAIN(TestDevServer)
#include "tst_devserver.moc"
