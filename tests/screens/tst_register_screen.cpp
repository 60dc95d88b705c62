// The registration screen driven through its widgets against a scripted
// account service.
#include "account/session_manager.h"
#include "core/config.h"
#include "request_ends.h"
#include "screen_fixture.h"
#include "screens/login_screen.h"
#include "screens/register_screen.h"
#include "tls_test_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

using namespace brimvale;
using test::findOnTop;

namespace {

// Fills in the registration form, presses its button and checks the request sent, the saved
// session, the routes and the error line. init opens the form through the link on the sign-in
// screen, which stands at "/" here, so the tests start from {"/", "/register"}. A test scripts the
// answer first, then calls fill and create, and reads a request with body only once it has
// arrived. RequestEnds marks when an answer has been dealt with, which the checks for "nothing
// changed" depend on.
const QByteArray goodAnswer =
    R"({"token":"tok-2","username":"Новичок","expires":"2030-06-01T12:00:00.250+02:00"})";

// Canonical lowercase text of a version-4, RFC 4122 variant UUID.
bool isV4Uuid(const QString& id)
{
    // The fixed 4 is the version digit. The digits 8, 9, a and b are those whose top two bits are
    // 10, which marks the variant. Being static, the pattern is built once.
    static const QRegularExpression shape(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    return shape.match(id).hasMatch();
}

} // namespace

// Drives one form per test or data row; init builds it afresh, so an error line or typed text does
// not carry over.
class TestRegisterScreen final : public QObject {
    Q_OBJECT

    std::unique_ptr<test::UserFolders> m_folders;
    // Must outlive m_app, hence its place before it.
    std::unique_ptr<test::TlsTestServer> m_server;
    std::unique_ptr<app::BrimvaleApp> m_app;

    QStringList routes() const { return m_app->navigator()->routeNames(); }

    // Sets the texts directly, since one row holds a tab, and that key would move the focus
    // instead of entering text. The registration form has to be on top.
    void fill(const QString& name, const QString& email, const QString& password, const QString& confirmation)
    {
        findOnTop<QLineEdit>(*m_app, QString::fromUtf8("Имя"))->setText(name);
        findOnTop<QLineEdit>(*m_app, "Email")->setText(email);
        findOnTop<QLineEdit>(*m_app, QString::fromUtf8("Пароль"))->setText(password);
        findOnTop<QLineEdit>(*m_app, QString::fromUtf8("Повторите пароль"))->setText(confirmation);
    }
    // Returns before the request is answered, and possibly before it has reached the server.
    void create()
    {
        QTest::mouseClick(findOnTop<QPushButton>(*m_app, QString::fromUtf8("Создать аккаунт")),
                          Qt::LeftButton);
    }
    // The request must have arrived, as at(i) does not check for a missing one. A body that is not
    // a JSON object gives an empty object, whose "brim_id" reads as empty text and fails isV4Uuid.
    QJsonObject body(int i) const
    {
        return QJsonDocument::fromJson(m_server->requests().at(i).body).object();
    }

private slots:
    void init()
    {
        m_folders = std::make_unique<test::UserFolders>();
        m_server = std::make_unique<test::TlsTestServer>();
        config::overrideForTesting({.apiBaseUrl = m_server->baseUrl()});
        m_app = std::make_unique<app::BrimvaleApp>(app::Navigator::RouteTable{
            {"/", [] { return new screens::LoginScreen; }},
            {"/login", [] { return new screens::LoginScreen; }},
            {"/register", [] { return new screens::RegisterScreen; }},
            {"/home", [] { return test::marker("home"); }},
        });
        // Pressing the link, rather than pushing the route, also covers the way a player gets
        // here.
        QTest::mouseClick(
            findOnTop<QPushButton>(*m_app, QString::fromUtf8("Нет аккаунта? Зарегистрироваться")),
            Qt::LeftButton);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
    }

    void cleanup()
    {
        // App before server, as the app may still hold a connection to it.
        m_app.reset();
        m_server.reset();
    }

    // Name and e-mail lose surrounding white space; passwords go as typed.
    void sendsTrimmedNameAndEmail_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("sentName");
        QTest::addColumn<QString>("sentEmail");
        // A name of blanks alone becomes empty and is still sent; the form does not stop it.
        QTest::newRow("two blanks") << "  "
                                    << "a@b.c "
                                    << ""
                                    << "a@b.c";
        QTest::newRow("tab and newline") << "\tИмя\n"
                                         << "\ra@b.c\v" << QString::fromUtf8("Имя") << "a@b.c";
        // U+FEFF is no white space to QString::trimmed(), so trimming with that alone would leave
        // it in front of the address and fail this row.
        QTest::newRow("no-break, ideographic, BOM")
            << QString::fromUtf8("\u00a0Имя Фамилия\u3000") << QString::fromUtf8("\ufeffa@b.c\u2029")
            << QString::fromUtf8("Имя Фамилия") << "a@b.c";
        // U+200B has no White_Space property in Unicode and must survive at the start of the name.
        QTest::newRow("zero-width space stays")
            << QString::fromUtf8("\u200bИмя") << "a@b.c" << QString::fromUtf8("\u200bИмя") << "a@b.c";
    }

    void sendsTrimmedNameAndEmail()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, sentName);
        QFETCH(QString, sentEmail);
        m_server->reply("/api/auth/register", test::textReply(422, R"({"message":"no"})"));
        // The two passwords differ, and each has a blank at one end. The request goes out all the
        // same with both unchanged, so comparing them is left to the service.
        fill(name, email, "pass one ", " pass two");
        create();
        QTRY_COMPARE(m_server->requests().size(), 1);
        const test::RecordedRequest& request = m_server->requests().at(0);
        // The id is new on each press, so it is checked for its shape and then put into the
        // expected body.
        const QString id = body(0).value("brim_id").toString();
        QVERIFY2(isV4Uuid(id), qPrintable(id));
        // arg with several texts fills the places in one pass, so a percent sign in a value could
        // not be taken for a place. The comparison is of the whole text, key order included.
        const QString expected = QStringLiteral(R"({"name":"%1","email":"%2","password":"pass one ",)"
                                                R"("password_confirmation":" pass two","brim_id":"%3"})")
                                     .arg(sentName, sentEmail, id);
        QCOMPARE(QString::fromUtf8(request.body), expected);
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    }

    void eachPressHasItsOwnIdAndTheErrorStays()
    {
        m_server->reply("/api/auth/register", test::textReply(409, R"({"message":"taken"})"));
        test::RequestEnds ends;
        fill("Имя", "a@b.c", "secret1", "secret1");
        create();
        QTRY_VERIFY(findOnTop<QLabel>(*m_app, QString::fromUtf8("Ошибка регистрации")));
        create();
        QTRY_COMPARE(m_server->requests().size(), 2);
        // The label is already there from the first attempt; only after the second request has
        // ended does finding it show that it stayed.
        QTRY_VERIFY(ends.count() >= 2);
        QVERIFY(findOnTop<QLabel>(*m_app, QString::fromUtf8("Ошибка регистрации")));
        QVERIFY(isV4Uuid(body(1).value("brim_id").toString()));
        // A repeated press is a new attempt with a new id, even though the fields are unchanged.
        QVERIFY(body(0).value("brim_id") != body(1).value("brim_id"));
        QCOMPARE(routes(), (QStringList{"/", "/register"}));
    }

    void successReplacesRegistrationWithHome()
    {
        m_server->reply("/api/auth/register", test::textReply(200, goodAnswer));
        fill("Новичок", "new@example.com", "secret1", "secret1");
        create();
        // Home takes the place of the registration form, so going back from it leads to "/" and
        // not to a form already used.
        QTRY_COMPARE(routes(), (QStringList{"/", "/home"}));
        const auto session = account::SessionManager::loadSession();
        QVERIFY(session);
        QCOMPARE(session->value("token").toString(), QStringLiteral("tok-2"));
        // Converted to UTC with the milliseconds kept: 12:00:00.250 at +02:00 is 10:00:00.250Z.
        QCOMPARE(session->value("expires").toString(), QStringLiteral("2030-06-01T10:00:00.250Z"));
    }

    void unusableAnswerChangesNothing()
    {
        // Token and username are fine; the number in "expires" alone makes the answer unusable.
        m_server->reply("/api/auth/register",
                        test::textReply(200, R"({"token":"t","username":"u","expires":5})"));
        test::RequestEnds ends;
        fill("u", "u@example.com", "secret1", "secret1");
        create();
        QTRY_COMPARE(m_server->requests().size(), 1);
        // The request having arrived says nothing about the answer; its end must be awaited before
        // checking that nothing changed.
        QTRY_VERIFY(ends.count() >= 1);
        QCOMPARE(routes(), (QStringList{"/", "/register"}));
        QVERIFY(!QFile::exists(m_folders->sessionFile()));
        QVERIFY(!findOnTop<QLabel>(*m_app, QString::fromUtf8("Ошибка регистрации")));
    }

    void answerAfterTheScreenLeftChangesNothing()
    {
        test::ScriptedReply slow = test::textReply(200, goodAnswer);
        // Split after {"tok, so the form can be popped between the two pieces.
        slow.pieces = {goodAnswer.left(5), goodAnswer.mid(5)};
        slow.pauseMs = 400;
        m_server->reply("/api/auth/register", slow);
        test::RequestEnds ends;
        fill("u", "u@example.com", "secret1", "secret1");
        create();
        QTRY_COMPARE(m_server->requests().size(), 1);
        // Goes back to the sign-in form while the request is still running; the late answer must
        // neither open home nor save a session.
        QVERIFY(m_app->navigator()->pop());
        QTRY_VERIFY(ends.count() >= 1);
        QCOMPARE(routes(), QStringList{"/"});
        QVERIFY(!QFile::exists(m_folders->sessionFile()));
    }
};

// Creates the application object before running the slots.
QTEST_MAIN(TestRegisterScreen)
#include "tst_register_screen.moc"
