/*
 * Runs the account calls against a TLS server inside the test and checks what the caller gets
 * back, which bytes the service received and which lines went to stdout. A test first scripts the
 * reply for a path, then starts the capture, runs the coroutine to its end with test::run, and
 * takes the printed lines before it checks anything. The reply has to be in place before the call,
 * and the capture has to be open by then, or the first line is lost. Functions ending in _data
 * supply rows of status, body and expected outcome to the test of the same name.
 */
#include "account/auth_service.h"
#include "core/config.h"
#include "coro_test.h"
#include "hostile_replies.h"
#include "net/request_limits.h"
#include "stdout_capture.h"
#include "tls_test_server.h"

#include <QJsonDocument>
#include <QtTest>

using namespace brimvale;
using account::AuthService;

// Qt Test calls init() before each test function and again before each data row, so a row starts
// with a new server and an empty request list. That is why the tests can take requests().value(0)
// as their own request.
class TestAuthClient final : public QObject {
    Q_OBJECT
private slots:
    void init();
    void loginSendsCompactBodyAndMasksToken();
    void loginOutcomes_data();
    void loginOutcomes();
    void registerSendsMembersInOrder();
    void registerFailureLogsBody();
    void validateOutcomes_data();
    void validateOutcomes();
    void emptyTokenStillSendsBearer();
    void unreachableServiceGivesPlainResults();
    void hostileServiceGivesPlainResults_data();
    void hostileServiceGivesPlainResults();
    void tokensNeverReachTheLog_data();
    void tokensNeverReachTheLog();
    void longBodiesAreCut();

private:
    // Replaced by init() for every row; one test also destroys it early to leave its address
    // without a listener.
    std::unique_ptr<test::TlsTestServer> m_server;
};

// The server must exist before the configuration is overridden, because its base URL is known only
// then.
void TestAuthClient::init()
{
    // A divisor of 1 means the full time limits, whatever an earlier row had set.
    net::divideTimeLimitsForTesting(1);
    m_server = std::make_unique<test::TlsTestServer>();
    config::overrideForTesting({.apiBaseUrl = m_server->baseUrl()});
}

// Covers the whole login exchange at once: the decoded answer, the exact request and all three
// diagnostic lines.
void TestAuthClient::loginSendsCompactBodyAndMasksToken()
{
    // The token contains an escaped quote, so its value does not end at the first quote character
    // inside it. The Cyrillic name shows whether UTF-8 survives both in the result and in the log.
    m_server->reply(
        "/api/auth/login",
        test::textReply(200, R"({"token":"s3cr3t-\"x","username":"Ёжик","expires":"2030-01-01T00:00:00Z"})"));
    test::StdoutCapture out;
    const auto answer = test::run(AuthService::login(QStringLiteral(" ёж@x.ru"), QStringLiteral("pa\"ss")));
    const QStringList lines = out.lines();

    // Two levels: the outer value is what the coroutine returned, the inner one is present only
    // when the login succeeded.
    QVERIFY(answer.value && answer.value->has_value());
    QCOMPARE(answer.value->value().value("username").toString(), QStringLiteral("Ёжик"));
    // value(0) yields an empty request when none arrived, so a missing request fails a comparison
    // below instead of reading past the list.
    const test::RecordedRequest request = m_server->requests().value(0);
    QCOMPARE(request.method, QByteArray("POST"));
    // Compared as bytes, so spacing and member order count. The leading blank of the address is
    // sent as typed, not trimmed, and the quote in the password is escaped.
    const QByteArray expected = QString::fromUtf8(R"({"email":" ёж@x.ru","password":"pa\"ss"})").toUtf8();
    QCOMPARE(request.body, expected);
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    // Login asks for no particular answer type, unlike registration and validation, which send
    // application/json.
    QVERIFY(!request.hasHeader("Accept") || request.header("Accept") == "*/*");
    QVERIFY(!request.hasHeader("Cookie"));

    // Two blanks follow the colon: one belongs to the message, the other is the first character of
    // the address.
    QCOMPARE(lines.value(0), QStringLiteral("🟡 Пытаюсь авторизоваться:  ёж@x.ru"));
    QCOMPARE(lines.value(1), QStringLiteral("🟢 Ответ от сервера: 200"));
    QVERIFY(lines.value(2).startsWith(QStringLiteral("🟢 Ответ тело: ")));
    QVERIFY(lines.value(2).contains(QStringLiteral("Ёжик")));
    QVERIFY(!lines.join('\n').contains(QStringLiteral("s3cr3t")));
    QVERIFY(!lines.join('\n').contains(QStringLiteral("pa\"ss")));
    // With the three lines above accounted for, this rules out any further output, such as the
    // request body.
    QCOMPARE(lines.size(), 3);
}

// "answered" says whether the caller gets an account. "lastLine" is only the beginning of the last
// printed line, since error details or the body may follow it.
void TestAuthClient::loginOutcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("lastLine");
    const QByteArray account = R"({"token":"t","username":"u","expires":"2030-01-01T00:00:00Z"})";
    // The body is the one that succeeds in the last row, so the status alone makes this a failure.
    QTest::newRow("201 is a failure") << 201 << account << false << QStringLiteral("🔴 Ошибка авторизации");
    QTest::newRow("401") << 401 << QByteArray(R"({"message":"no"})") << false
                         << QStringLiteral("🔴 Ошибка авторизации");
    // null is valid JSON, so the call ends quietly after logging the body, with no account and no
    // error line. An array or HTML instead ends in the network-error line.
    QTest::newRow("null body") << 200 << QByteArray("null") << false
                               << QStringLiteral("🟢 Ответ тело: null");
    QTest::newRow("array body") << 200 << QByteArray("[]") << false
                                << QStringLiteral("🔴 Ошибка сети при авторизации: ");
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false
                              << QStringLiteral("🔴 Ошибка сети при авторизации: ");
    QTest::newRow("object") << 200 << account << true << QStringLiteral("🟢 Ответ тело: ");
}

void TestAuthClient::loginOutcomes()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, answered);
    QFETCH(QString, lastLine);
    m_server->reply("/api/auth/login", test::textReply(status, body));
    test::StdoutCapture out;
    const auto answer = test::run(AuthService::login(QStringLiteral("a@b"), QStringLiteral("p")));
    const QStringList lines = out.lines();
    // Checked before the value is used: a call that ended in an error has no result to look into.
    QVERIFY2(!answer.failed(), qPrintable(answer.error));
    QCOMPARE(answer.value->has_value(), answered);
    QVERIFY2(lines.last().startsWith(lastLine), qPrintable(lines.last()));
}

void TestAuthClient::registerSendsMembersInOrder()
{
    m_server->reply(
        "/api/auth/register",
        test::textReply(200, R"({"token":"t","username":"Имя","expires":"2030-01-01T00:00:00Z"})"));
    test::StdoutCapture out;
    // The name is a null QString and must still travel as an empty JSON string, not as null or as
    // a missing member.
    const auto answer =
        test::run(AuthService::register_(QString(), QStringLiteral("e@x"), QStringLiteral("one"),
                                         QStringLiteral("two"), QStringLiteral("id-1")));
    QVERIFY(out.lines().isEmpty()); // a success writes nothing
    QVERIFY(answer.value->has_value());
    const test::RecordedRequest request = m_server->requests().value(0);
    // The order is the one sent, not an alphabetical one. QJsonObject keeps its keys sorted, so a
    // body written from it would start with brim_id and fail here.
    const QByteArray expected(
        R"({"name":"","email":"e@x","password":"one","password_confirmation":"two","brim_id":"id-1"})");
    QCOMPARE(request.body, expected);
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
}

// The two passwords differ, yet the request goes out: the refusal and its text come from the
// service, not from a check on this side.
void TestAuthClient::registerFailureLogsBody()
{
    m_server->reply("/api/auth/register", test::textReply(422, R"({"message":"Пароли не совпадают"})"));
    test::StdoutCapture out;
    const auto answer = test::run(AuthService::register_("n", "e", "p", "q", "id"));
    QVERIFY(!answer.value->has_value());
    const QString expected = QString::fromUtf8(R"(🔴 Ошибка регистрации: {"message":"Пароли не совпадают"})");
    // Comparing the whole list also proves that a failed registration prints one line and no more.
    QCOMPARE(out.lines(), QStringList{expected});
}

// Only a 200 answer whose member is the JSON value true counts as valid.
void TestAuthClient::validateOutcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("valid true") << 200 << QByteArray(R"({"valid":true})") << true
                                << QString::fromUtf8(R"(🟢 Ответ: {"valid":true})");
    // Text "true" and the number 1 are not converted to a boolean. The body is logged as for a
    // valid token; only the result differs.
    QTest::newRow("valid as text") << 200 << QByteArray(R"({"valid":"true"})") << false
                                   << QString::fromUtf8(R"(🟢 Ответ: {"valid":"true"})");
    QTest::newRow("valid as number") << 200 << QByteArray(R"({"valid":1})") << false
                                     << QString::fromUtf8(R"(🟢 Ответ: {"valid":1})");
    QTest::newRow("member missing") << 200 << QByteArray("{}") << false
                                    << QStringLiteral("🟢 Ответ: {}");
    QTest::newRow("not JSON") << 200 << QByteArray("ok") << false
                              << QStringLiteral("🔴 Ошибка сети при проверке токена: ");
    QTest::newRow("JSON but not an object")
        << 200 << QByteArray("true") << false << QStringLiteral("🔴 Ошибка сети при проверке токена: ");
    // The body claims validity, but the status is looked at first and decides.
    QTest::newRow("401") << 401 << QByteArray(R"({"valid":true})") << false
                         << QStringLiteral("🔴 Токен невалиден");
}

void TestAuthClient::validateOutcomes()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    QFETCH(QString, lastLine);
    m_server->reply("/api/auth/validate-token", test::textReply(status, body));
    test::StdoutCapture out;
    const auto answer = test::run(AuthService::validateToken(QStringLiteral("tok")));
    const QStringList lines = out.lines();
    QCOMPARE(*answer.value, valid);
    // Holds for every row, including bodies that cannot be parsed, so the status line has to be
    // printed before parsing can fail.
    QCOMPARE(lines.value(0), QStringLiteral("🟢 Проверка токена: %1").arg(status));
    QVERIFY2(lines.last().startsWith(lastLine), qPrintable(lines.last()));
    QCOMPARE(m_server->requests().value(0).header("Authorization"), QByteArray("Bearer tok"));
}

// An empty token does not drop the header: the request still goes out and the service decides.
void TestAuthClient::emptyTokenStillSendsBearer()
{
    m_server->reply("/api/auth/validate-token", test::textReply(200, R"({"valid":false})"));
    test::StdoutCapture out;
    test::run(AuthService::validateToken(QString()));
    // Takes the output before the checks, as the other tests do; its text does not matter here.
    out.lines();
    const test::RecordedRequest request = m_server->requests().value(0);
    QVERIFY(request.hasHeader("Authorization"));
    // Trimmed because the blank after "Bearer" ends the header value and may not survive the
    // transfer.
    QCOMPARE(request.header("Authorization").trimmed(), QByteArray("Bearer"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
}

void TestAuthClient::unreachableServiceGivesPlainResults()
{
    // Copied first, as the server is gone after the next line.
    const QString base = m_server->baseUrl();
    m_server.reset(); // nothing listens there any more
    config::overrideForTesting({.apiBaseUrl = base});
    test::StdoutCapture out;
    QCOMPARE(*test::run(AuthService::validateToken("t")).value, false);
    QVERIFY(!test::run(AuthService::login("a", "b")).value->has_value());
    QVERIFY(!test::run(AuthService::register_("a", "b", "c", "d", "e")).value->has_value());
    // Validation and registration print one line each, login prints two. Index 0 is therefore
    // validation, 1 the login attempt, 2 its error and 3 registration.
    const QStringList lines = out.lines();
    QVERIFY(lines.value(0).startsWith(QStringLiteral("🔴 Ошибка сети при проверке токена: ")));
    QVERIFY(lines.value(2).startsWith(QStringLiteral("🔴 Ошибка сети при авторизации: ")));
    QVERIFY(lines.value(3).startsWith(QStringLiteral("🔴 Ошибка сети при регистрации: ")));
}

// Crosses three paths with five kinds of bad answer, giving 15 rows.
void TestAuthClient::hostileServiceGivesPlainResults_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<test::Hostile>("how");
    const std::pair<const char*, test::Hostile> kinds[] = {
        {"larger than the limit, announced", test::Hostile::AnnouncedLength},
        {"larger than the limit, chunked", test::Hostile::Chunked},
        {"larger than the limit once inflated", test::Hostile::CompressedBomb},
        {"one byte at a time past the deadline", test::Hostile::Trickle},
        {"never answers", test::Hostile::Silent},
    };
    for (const char* path : {"/api/auth/login", "/api/auth/register", "/api/auth/validate-token"}) {
        // path + 10 skips the ten characters of "/api/auth/", so a row is called, for example,
        // "login, never answers".
        for (const auto& [name, how] : kinds)
            QTest::addRow("%s, %s", path + 10, name) << QString::fromLatin1(path) << how;
    }
}

// Each answer would be a success, read whole, without the limits; with them
// every call ends with its plain failure and its network-error line.
void TestAuthClient::hostileServiceGivesPlainResults()
{
    QFETCH(QString, path);
    QFETCH(test::Hostile, how);
    const QByteArray account = R"({"token":"t","username":"u","expires":"2030-01-01T00:00:00Z"})";
    const bool validation = path.endsWith("validate-token");
    // The wrapped body is a good answer for the path, so a call that ignored the size or time
    // limit would report success and fail the test.
    m_server->reply(path.toUtf8(), test::hostileReply(how, validation ? R"({"valid":true})" : account,
                                                      net::limits::accountAnswerBytes));
    // Only the two kinds that must run into a deadline get limits a hundred times shorter. The
    // oversized kinds keep the full time, so that they fail by size and not by a timeout.
    if (how == test::Hostile::Trickle || how == test::Hostile::Silent)
        net::divideTimeLimitsForTesting(100);
    // Read after the capture ends, so that a failure shows.
    bool plainFailure = false;
    QString failure;
    QStringList lines;
    {
        // The inner scope ends the capture before the checks. The calls store their outcome in
        // plainFailure instead of using QVERIFY, which would return from the function while stdout
        // is still captured.
        test::StdoutCapture out;
        if (path.endsWith("login")) {
            plainFailure = !test::run(AuthService::login("a@b", "p")).value->has_value();
            failure = QString::fromUtf8("🔴 Ошибка сети при авторизации: ");
        } else if (path.endsWith("register")) {
            plainFailure = !test::run(AuthService::register_("n", "e", "p", "p", "id")).value->has_value();
            failure = QString::fromUtf8("🔴 Ошибка сети при регистрации: ");
        } else {
            plainFailure = !*test::run(AuthService::validateToken("t")).value;
            failure = QString::fromUtf8("🔴 Ошибка сети при проверке токена: ");
        }
        lines = out.lines();
    }
    // Put back before the checks, because a failing QVERIFY leaves the function at once.
    net::divideTimeLimitsForTesting(1);
    QVERIFY(plainFailure);
    QVERIFY2(lines.last().startsWith(failure), qPrintable(lines.last().left(200)));
}

// Every way a token used to slip through: a pattern that gave up on long
// values, a name spelt with an escape, and answers logged whole.
void TestAuthClient::tokensNeverReachTheLog_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QString>("line"); // the beginning of the line that shows the body
    const QString login = "/api/auth/login";
    const QByteArray rest = R"(,"username":"u","expires":"2030-01-01T00:00:00Z"})";
    // 30,001 characters in all, far more than any other value in these rows.
    const QByteArray longToken = "L" + QByteArray(30000, 'x');
    QTest::newRow("token of 30,000 characters") << login << 200 << R"({"token":")" + longToken + '"' + rest
                                                << longToken << "🟢 Ответ тело: ";
    QTest::newRow("name spelt with an escape")
        << login << 200 << R"({"tok\u0065n":"s3cret-escaped")" + rest << QByteArray("s3cret-escaped")
        << "🟢 Ответ тело: ";
    // The secret is the shared beginning of both values, so one search covers the nested token and
    // the listed one. The 401 shows that refused logins have their body masked too.
    QTest::newRow("nested and in an array")
        << login << 401
        << QByteArray(R"({"data":{"token":"s3cret-nested","list":[{"token":"s3cret-listed"}]}})")
        << QByteArray("s3cret-") << "🟢 Ответ тело: ";
    // The whole object has to give way to the mask, not just text directly after the name.
    QTest::newRow("a value that is not text") << login << 200 << R"({"token":{"raw":"s3cret-object"})" + rest
                                              << QByteArray("s3cret-object") << "🟢 Ответ тело: ";
    QTest::newRow("validation answer")
        << "/api/auth/validate-token" << 200 << QByteArray(R"({"valid":true,"token":"s3cret-renewed"})")
        << QByteArray("s3cret-renewed") << "🟢 Ответ: ";
    QTest::newRow("registration error")
        << "/api/auth/register" << 409
        << QByteArray(R"({"message":"taken","\u0074oken":"s3cret-registered"})")
        << QByteArray("s3cret-registered") << "🔴 Ошибка регистрации: ";
}

void TestAuthClient::tokensNeverReachTheLog()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, secret);
    QFETCH(QString, line);
    m_server->reply(path.toUtf8(), test::textReply(status, body));
    test::StdoutCapture out;
    if (path.endsWith("login"))
        test::run(AuthService::login("a@b", "p"));
    else if (path.endsWith("register"))
        test::run(AuthService::register_("n", "e", "p", "p", "id"));
    else
        test::run(AuthService::validateToken("t"));
    const QStringList lines = out.lines();
    // The line is escaped and anchored, so it matches literally and only at the start. Exactly one
    // match means the body was really logged.
    const QStringList shown = lines.filter(QRegularExpression("^" + QRegularExpression::escape(line)));
    QCOMPARE(shown.size(), 1);
    // Without this check a log that dropped the body altogether would pass as well.
    QVERIFY2(shown[0].contains("\"***\""), qPrintable(shown[0].left(200)));
    // Searches every printed line, since a token could also turn up outside the line that shows
    // the body.
    const QString all = lines.join('\n');
    QVERIFY2(!all.contains(QString::fromUtf8(secret)), qPrintable(all.left(300)));
}

void TestAuthClient::longBodiesAreCut()
{
    // 200,006 characters, all on one line, with a status that makes registration log the body.
    const QString page = "<html>" + QString(200000, QChar('y'));
    m_server->reply("/api/auth/register", test::textReply(500, page.toUtf8(), "text/html"));
    test::StdoutCapture out;
    test::run(AuthService::register_("n", "e", "p", "p", "id"));
    const QStringList lines = out.lines();
    QCOMPARE(lines.size(), 1);
    const QString prefix = QString::fromUtf8("🔴 Ошибка регистрации: ");
    // A bounded prefix: the first kilobyte or so, never the whole page.
    QVERIFY(lines[0].startsWith(prefix + page.left(1000)));
    // The bound leaves room for the prefix and a closing note. On failure the end of the line is
    // shown, where the cut should be.
    QVERIFY2(lines[0].size() < 4096, qPrintable(lines[0].right(80)));
}

QTEST_GUILESS_MAIN(TestAuthClient)
#include "tst_auth_service.moc"
