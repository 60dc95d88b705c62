// The sign-in screen driven through its widgets against a scripted account
// service.
#include "account/session_manager.h"
#include "core/config.h"
#include "hostile_replies.h"
#include "net/request_limits.h"
#include "platform/platform.h"
#include "request_ends.h"
#include "screen_fixture.h"
#include "screens/login_screen.h"
#include "screens/register_screen.h"
#include "tls_test_server.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#ifndef Q_OS_WIN
#include "platform/posix/key_file.h"
#endif

using namespace brimvale;
using test::findOnTop;

namespace {
// Acts as the player at the sign-in form and checks what an attempt leaves behind: the route
// stack, the session file, the log and the error line. init starts a local TLS server and shows an
// app with "/login" above "/"; a test then scripts the answer, calls signIn and waits, since the
// request runs on the event loop. Tests that expect no change first wait for a sign that the
// attempt is over, because an earlier check would pass merely for want of an answer. cleanup takes
// the app down before the server it talks to.
const QByteArray goodAnswer = R"({"token":"tok-1","username":"Игрок","expires":"2030-01-01T00:00:00Z"})";
}

// Qt Test runs init and cleanup around each data row as well as each plain test, so no row sees
// the routes or recorded requests of the row before it.
class TestLoginScreen final : public QObject {
    Q_OBJECT

    std::unique_ptr<test::UserFolders> m_folders;
    // Declared before m_app: members are destroyed in reverse order, so the server outlives the
    // app even without cleanup.
    std::unique_ptr<test::TlsTestServer> m_server;
    std::unique_ptr<app::BrimvaleApp> m_app;

    // Bottom of the stack first: {"/", "/login"} once init is done.
    QStringList routes() const { return m_app->navigator()->routeNames(); }

    // Needs the sign-in form on top, since findOnTop gives null for a widget it does not find and
    // the result is used unchecked. It returns right after the click, before any answer, so
    // callers have to wait for the outcome.
    void signIn(const QString& email, const QString& password)
    {
        findOnTop<QLineEdit>(*m_app, "Email")->setText(email);
        findOnTop<QLineEdit>(*m_app, QString::fromUtf8("Пароль"))->setText(password);
        QTest::mouseClick(findOnTop<QPushButton>(*m_app, QString::fromUtf8("Войти")), Qt::LeftButton);
    }

private slots:
    void init()
    {
        m_folders = std::make_unique<test::UserFolders>();
        m_server = std::make_unique<test::TlsTestServer>();
        // The base URL comes from the running server, so the override follows its start and
        // precedes the app.
        config::overrideForTesting({.apiBaseUrl = m_server->baseUrl()});
        // "/home" is a marker, so a successful sign-in can be seen in the route names without
        // building the real home screen.
        m_app = std::make_unique<app::BrimvaleApp>(app::Navigator::RouteTable{
            {"/", [] { return test::marker("start"); }},
            {"/login", [] { return new screens::LoginScreen; }},
            {"/register", [] { return new screens::RegisterScreen; }},
            {"/home", [] { return test::marker("home"); }},
        });
        m_app->navigator()->push("/login");
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
    }

    void cleanup()
    {
        // The app goes first, so that no screen or request is left using a server that is gone.
        m_app.reset();
        m_server.reset();
        // The divisor is shared by the whole process; a test that shortened the limits would
        // otherwise shorten them for the next one too.
        net::divideTimeLimitsForTesting(1);
    }

    void layoutAndFields()
    {
        QCOMPARE(m_app->navigator()->top()->title(), QStringLiteral("Brimvale Login"));
        auto* password = findOnTop<QLineEdit>(*m_app, QString::fromUtf8("Пароль"));
        QVERIFY(findOnTop<QLineEdit>(*m_app, "Email"));
        QVERIFY(findOnTop<QPushButton>(*m_app, QString::fromUtf8("Нет аккаунта? Зарегистрироваться")));
        QCOMPARE(findOnTop<QLineEdit>(*m_app, "Email")->echoMode(), QLineEdit::Normal);
        QTest::keyClicks(password, "abc");
        // displayText is what the field draws, so three bullets for "abc" prove the masking, which
        // text() would not show.
        QCOMPARE(password->displayText(), QString::fromUtf8("•••"));
        // Enter starts nothing; only the button does. An attempt begins with
        // its input line, so one started by Enter would be logged before the
        // button's attempt (refused: no route on the server) has ended.
        test::StdoutCapture log;
        QTest::keyClick(password, Qt::Key_Return);
        QTest::keyClick(findOnTop<QLineEdit>(*m_app, "Email"), Qt::Key_Enter);
        // Zero here covers only what has arrived so far; the counts of one after the failed
        // attempt catch a request that Enter started late.
        QCOMPARE(m_server->requests().size(), 0);
        QTest::mouseClick(findOnTop<QPushButton>(*m_app, QString::fromUtf8("Войти")), Qt::LeftButton);
        QTRY_VERIFY(log.lines().contains(QString::fromUtf8("🔴 Логин не удался")));
        QCOMPARE(log.lines().filter(QString::fromUtf8("🟡 Ввод данных: ")).size(), 1);
        QCOMPARE(m_server->requests().size(), 1);
    }

    void successSavesAndOpensHome()
    {
        m_server->reply("/api/auth/login", test::textReply(200, goodAnswer));
        test::StdoutCapture log;
        // The blanks around the e-mail and inside the password must reach the service as typed:
        // this form trims nothing, unlike the registration form.
        signIn(" user@example.com ", "pa ss");
        QTRY_COMPARE(routes(), (QStringList{"/", "/home"}));

        // Compared as bytes, so the order of the keys and the lack of spacing count too.
        QCOMPARE(m_server->requests().at(0).body,
                 QByteArray(R"({"email":" user@example.com ","password":"pa ss"})"));
        const auto session = account::SessionManager::loadSession();
        QVERIFY(session);
        QCOMPARE(session->value("token").toString(), QStringLiteral("tok-1"));
        QCOMPARE(session->value("username").toString(), QString::fromUtf8("Игрок"));
        // The time is stored in UTC with milliseconds: "00:00:00Z" in the answer becomes
        // "00:00:00.000Z".
        QCOMPARE(session->value("expires").toString(), QStringLiteral("2030-01-01T00:00:00.000Z"));
        const QStringList lines = log.lines();
        // Two blanks follow the colon: one belongs to the log text, the other was typed before the
        // address.
        QVERIFY(lines.contains(QString::fromUtf8("🟡 Ввод данных:  user@example.com ")));
        QVERIFY(lines.contains(
            QString::fromUtf8("🟢 Успешный логин: сохраняю токен")));
        // Searching the joined lines finds the password or the token anywhere in the log, not just
        // as a line of its own.
        QVERIFY(!lines.join('\n').contains("pa ss"));
        QVERIFY(!lines.join('\n').contains("tok-1"));
    }

#ifndef Q_OS_WIN
    // Our key folder left open to others (a restored backup, a chmod) is
    // closed again and the sign-in goes on; a key that is not ours to repair
    // leaves the player on the form, told, with nothing stored.
    void keyFolderOpenToOthers_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("folder writable by all: repaired") << "chmod" << true;
        QTest::newRow("key is a link: refused") << "symlink" << false;
    }
    void keyFolderOpenToOthers()
    {
        QFETCH(QString, damage);
        QFETCH(bool, signedIn);
        // Protecting one byte first makes sure the key file exists; the rename below would throw
        // without it.
        const std::uint8_t byte = 1;
        (void)platform::protectForCurrentUser(std::span(&byte, 1));
        const std::filesystem::path key = platform::posix::protectKeyPath();
        if (damage == "chmod") {
            std::filesystem::permissions(key.parent_path(), std::filesystem::perms::all);
        } else {
            // The key's content stays reachable through the link, so what is refused is the link
            // itself and not a missing or altered key.
            std::filesystem::rename(key, key.parent_path() / "real.key");
            std::filesystem::create_symlink(key.parent_path() / "real.key", key);
        }
        m_server->reply("/api/auth/login", test::textReply(200, goodAnswer));
        test::StdoutCapture log;
        signIn("a@b.c", "x");
        const QString message =
            QString::fromUtf8("❌ Не удалось сохранить сессию на этом компьютере. Попробуйте ещё раз.");
        if (signedIn) {
            QTRY_COMPARE(routes(), (QStringList{"/", "/home"}));
            QVERIFY(account::SessionManager::loadSession());
            const auto perms = std::filesystem::status(key.parent_path()).permissions();
            // From a folder opened to 0777, the mask 0022 picks the write bits of group and
            // others; both must be gone after the sign-in.
            QCOMPARE(perms & (std::filesystem::perms::group_write | std::filesystem::perms::others_write),
                     std::filesystem::perms::none);
        } else {
            QTRY_VERIFY(findOnTop<QLabel>(*m_app, message));
            QCOMPARE(routes(), (QStringList{"/", "/login"}));
            // The service accepted the sign-in, yet without a usable key no session file may
            // appear, not even an unprotected one.
            QVERIFY(!QFile::exists(m_folders->sessionFile()));
            QVERIFY(!log.lines().filter(QString::fromUtf8("🔴 Сессия не сохранена: ")).isEmpty());
        }
    }
#endif

    void refusalShowsTheErrorLineForGood()
    {
        m_server->reply("/api/auth/login", test::textReply(401, R"({"message":"no"})"));
        test::StdoutCapture log;
        QVERIFY(!findOnTop<QLabel>(*m_app, QString::fromUtf8("Ошибка авторизации")));
        // Empty fields are sent as they are; the form leaves the refusal to the service.
        signIn("", "");
        QTRY_VERIFY(findOnTop<QLabel>(*m_app, QString::fromUtf8("Ошибка авторизации")));
        QCOMPARE(m_server->requests().at(0).body, QByteArray(R"({"email":"","password":""})"));
        QVERIFY(log.lines().contains(QString::fromUtf8("🔴 Логин не удался")));

        signIn("a@b.c", "x");
        QTRY_COMPARE(m_server->requests().size(), 2);
        // The second failure line shows that the second answer was handled. Without this wait the
        // label check below could be looking at the state before it.
        QTRY_COMPARE(log.lines().count(QString::fromUtf8("🔴 Логин не удался")), 2);
        QVERIFY(findOnTop<QLabel>(*m_app, QString::fromUtf8("Ошибка авторизации")));
        QCOMPARE(routes(), (QStringList{"/", "/login"}));
    }

    // A service that takes the request and never answers is a failed
    // attempt once the time limit passes, not a form waiting for ever.
    void silentServiceShowsTheErrorLine()
    {
        m_server->reply("/api/auth/login", test::hostileReply(test::Hostile::Silent, goodAnswer));
        // Set before the click, so the request starts with its limits cut to a hundredth and the
        // test need not sit through the full wait.
        net::divideTimeLimitsForTesting(100);
        QStringList lines;
        bool answered = false;
        {
            test::StdoutCapture log;
            signIn("a@b.c", "x");
            // qWaitFor returns false when time runs out instead of leaving the test as QTRY_VERIFY
            // would, so the log is still copied and the capture closed before the checks.
            answered = QTest::qWaitFor(
                [&] { return findOnTop<QLabel>(*m_app, QString::fromUtf8("Ошибка авторизации")); });
            lines = log.lines();
        }
        QVERIFY(answered);
        // filter matches part of a line, so the error text after the colon is left open.
        QCOMPARE(lines.filter(QString::fromUtf8("🔴 Ошибка сети при авторизации: ")).size(), 1);
        QCOMPARE(routes(), (QStringList{"/", "/login"}));
    }

    // The attempt ends where the answer cannot be used: nothing is saved,
    // the route stays and no error line shows.
    void unusableAnswerChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("appDataMissing");
        QTest::newRow("no token") << QByteArray(R"({"username":"u","expires":"2030-01-01T00:00Z"})") << false;
        QTest::newRow("username not text")
            << QByteArray(R"({"token":"t","username":1,"expires":"2030-01-01T00:00Z"})") << false;
        QTest::newRow("expires unreadable")
            << QByteArray(R"({"token":"t","username":"u","expires":"tomorrow"})") << false;
        // The answer is good here; what fails is finding a place to store the session.
        QTest::newRow("APPDATA missing") << goodAnswer << true;
    }

    void unusableAnswerChangesNothing()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, appDataMissing);
        if (appDataMissing)
            qputenv("APPDATA", "");
        m_server->reply("/api/auth/login", test::textReply(200, answer));
        test::StdoutCapture log;
        test::RequestEnds ends;
        signIn("a@b.c", "secret");
        // This line is written before the answer's fields are judged, so it appears in these rows
        // as well, although nothing gets saved.
        QTRY_VERIFY(log.lines().contains(
            QString::fromUtf8("🟢 Успешный логин: сохраняю токен")));
        QTRY_VERIFY(ends.count() >= 1);
        QCOMPARE(routes(), (QStringList{"/", "/login"}));
        QVERIFY(!QFile::exists(m_folders->sessionFile()));
        QVERIFY(!findOnTop<QLabel>(*m_app, QString::fromUtf8("Ошибка авторизации")));
    }

    void answerAfterTheScreenLeftChangesNothing()
    {
        test::ScriptedReply slow = test::textReply(200, goodAnswer);
        // The first piece is the five bytes {"tok and the rest follows after the pause, which
        // leaves time to pop the screen while the answer is half sent.
        slow.pieces = {goodAnswer.left(5), goodAnswer.mid(5)};
        slow.pauseMs = 400;
        m_server->reply("/api/auth/login", slow);
        test::StdoutCapture log;
        test::RequestEnds ends;
        signIn("a@b.c", "secret");
        QTRY_COMPARE(m_server->requests().size(), 1);
        m_app->navigator()->pop();
        QTRY_VERIFY(ends.count() >= 1);
        // Proves that the answer did come in, so the unchanged route and the absent file are not
        // due to a request that got none.
        QVERIFY(log.lines().contains(QString::fromUtf8("🟢 Ответ от сервера: 200")));
        QCOMPARE(routes(), QStringList{"/"});
        QVERIFY(!QFile::exists(m_folders->sessionFile()));
    }

    void registrationOpensAboveAndBackKeepsTheFields()
    {
        // Kept to compare addresses later: the form must be the same object, not a new one with
        // the same route.
        app::Screen* login = m_app->navigator()->top();
        findOnTop<QLineEdit>(*m_app, "Email")->setText("kept@example.com");
        QTest::mouseClick(
            findOnTop<QPushButton>(*m_app, QString::fromUtf8("Нет аккаунта? Зарегистрироваться")),
            Qt::LeftButton);
        QCOMPARE(routes(), (QStringList{"/", "/login", "/register"}));
        QTest::mouseClick(findOnTop<QPushButton>(*m_app, QString::fromUtf8("Уже есть аккаунт? Войти")),
                          Qt::LeftButton);
        // The link pushes a second sign-in form rather than going back, so two pops are needed to
        // reach the first.
        QCOMPARE(routes(), (QStringList{"/", "/login", "/register", "/login"}));
        QVERIFY(m_app->navigator()->pop());
        QVERIFY(m_app->navigator()->pop());
        QCOMPARE(m_app->navigator()->top(), login);
        QCOMPARE(findOnTop<QLineEdit>(*m_app, "Email")->text(), QStringLiteral("kept@example.com"));
    }
};

// Supplies main with the application object that widgets need.
QTEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
