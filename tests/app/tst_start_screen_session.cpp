// The start screen falls back to the stored session's token when the
// preference "token" is absent, so a signed-in player skips the sign-in.
#include "account/expiry_parser.h"
#include "account/session_manager.h"
#include "app/initial_screen.h"
#include "core/config.h"
#include "hostile_replies.h"
#include "net/request_limits.h"
#include "screen_fixture.h"

using namespace brimvale;

namespace {

// Finishes without suspending, so the start goes straight on to choosing a token.
QCoro::Task<bool> noUpdate()
{
    co_return false;
}
QCoro::Task<bool> accept(bool valid)
{
    co_return valid;
}

} // namespace

class TestStartupSession final : public QObject {
    Q_OBJECT

    std::unique_ptr<test::UserFolders> m_folders;
    QStringList m_validated;

private slots:
    void initTestCase() { Q_INIT_RESOURCE(assets); }

    // Runs after each test, failed ones too, so the shortened limits of one test do not reach the
    // next.
    void cleanup() { net::divideTimeLimitsForTesting(1); }

    // Runs before each data row as well: "no session" follows rows that saved one and must not
    // find it.
    void init()
    {
        m_folders = std::make_unique<test::UserFolders>();
        m_validated.clear();
    }

    void chooses_data()
    {
        QTest::addColumn<QString>("preference");     // empty: absent
        QTest::addColumn<QString>("sessionExpires"); // empty: no file; "-": APPDATA unset
        QTest::addColumn<QStringList>("validated");
        QTest::addColumn<QString>("route");
        QTest::newRow("stored session") << ""
                                        << "2999-01-01T00:00Z" << QStringList{"stored"} << "/home";
        // Both tokens exist in this row; only "pref" may be validated, so the session is not tried
        // as well.
        QTest::newRow("preference first") << "pref"
                                          << "2999-01-01T00:00Z" << QStringList{"pref"} << "/home";
        QTest::newRow("no session") << ""
                                    << "" << QStringList{} << "/login";
        QTest::newRow("expired session") << ""
                                         << "2001-01-01T00:00Z" << QStringList{} << "/login";
        QTest::newRow("store unavailable") << ""
                                           << "-" << QStringList{} << "/login";
    }

    void chooses()
    {
        QFETCH(QString, preference);
        QFETCH(QString, sessionExpires);
        QFETCH(QStringList, validated);
        QFETCH(QString, route);
        // The store has to be in its final state before the window below starts the screen. Only
        // the rows with a date reach the parser, so dereferencing its result relies on those dates
        // being well formed.
        if (sessionExpires == "-")
            qunsetenv("APPDATA");
        else if (!sessionExpires.isEmpty())
            account::SessionManager::saveSession("stored", "u",
                                                 *account::ExpiryParser::parse(sessionExpires));

        // storedSessionToken stays the real one, so the token saved above is read back through the
        // actual session store while the other steps are scripted.
        app::StartupServices services = app::StartupServices::real();
        services.checkAndUpdate = [](auto, auto) { return noUpdate(); };
        // The empty column value has to become an absent preference, since an empty but present
        // token would be validated and the session never asked.
        services.preferenceToken = [preference]() -> std::optional<QString> {
            return preference.isEmpty() ? std::nullopt : std::optional(preference);
        };
        // Accepts whatever it gets, so the route depends only on whether a token was found.
        services.validateToken = [this](QString token) {
            m_validated << token;
            return accept(true);
        };
        services.finishAfterUpdate = [](QWidget*) {};
        app::BrimvaleApp window(app::Navigator::RouteTable{
            {"/", [services] { return new app::InitialScreen(services); }},
            {"/home", [] { return test::marker("home"); }},
            {"/login", [] { return test::marker("login"); }},
        });
        QTRY_COMPARE(window.navigator()->routeNames(), QStringList{route});
        QCOMPARE(m_validated, validated);
    }

    // An account service that takes the token check and never answers: the
    // check fails once its time limit passes and the player signs in.
    void silentServiceLeadsToSignIn()
    {
        test::TlsTestServer server;
        server.reply("/api/auth/validate-token",
                     test::hostileReply(test::Hostile::Silent, R"({"valid":true})"));
        config::overrideForTesting({.apiBaseUrl = server.baseUrl()});
        // Three seconds: time enough to see the status while the check waits.
        net::divideTimeLimitsForTesting(10);
        // Here validateToken stays real, so the check goes over the network to the silent server.
        app::StartupServices services = app::StartupServices::real();
        services.checkAndUpdate = [](auto, auto) { return noUpdate(); };
        services.preferenceToken = [] { return std::optional<QString>(QStringLiteral("pref")); };
        app::BrimvaleApp window(app::Navigator::RouteTable{
            {"/", [services] { return new app::InitialScreen(services); }},
            {"/home", [] { return test::marker("home"); }},
            {"/login", [] { return test::marker("login"); }},
        });
        // Once the request has arrived the check is under way and cannot succeed, so the start
        // screen is still on top and its status can be read.
        QTRY_COMPARE(server.requestCount("/api/auth/validate-token"), 1);
        auto* start = qobject_cast<app::InitialScreen*>(window.navigator()->top());
        QVERIFY(start);
        QCOMPARE(start->statusText(), QString::fromUtf8("Проверяем сессию…"));
        QStringList lines;
        // Kept outside the block so that the result is judged after the capture of standard output
        // has ended.
        bool answered = false;
        {
            test::StdoutCapture log;
            // The 20 seconds are only an upper bound; the shortened limit of about three seconds
            // should end the wait much earlier.
            answered = QTest::qWaitFor(
                [&] { return window.navigator()->routeNames() == QStringList{"/login"}; }, 20000);
            lines = log.lines();
        }
        QVERIFY(answered);
        // Exactly one line: the timeout is reported as a network error, and reported once.
        QCOMPARE(lines.filter(QString::fromUtf8("🔴 Ошибка сети при проверке токена: ")).size(), 1);
    }
};

QTEST_MAIN(TestStartupSession)
#include "tst_start_screen_session.moc"
