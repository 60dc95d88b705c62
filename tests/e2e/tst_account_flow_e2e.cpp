// A new player against the stand-in services, through the real route table:
// start, sign-in, registration, client selection, server list; then a
// restart that lands on the client selection without signing in again. The
// same again through real proxies named by the system's setting.
#include "core/config.h"
#include "devserver_process.h"
#include "net/http_client.h"
#include "screen_fixture.h"
#include "screens/home_screen.h"
#include "screens/routes.h"
#include "web_server.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QNetworkProxyFactory>
#include <QPushButton>

using namespace brimvale;
using test::findOnTop;

namespace {
// Never suspends, so the answer is there as soon as it is called. The path is taken by value so
// that the coroutine frame owns it once the caller's temporary is gone.
QCoro::Task<std::optional<QString>> chooseClient(QString path)
{
    co_return path;
}
} // namespace

// One server runs for all rows of newPlayer(), while m_folders is replaced for each row. What the
// server stores therefore builds up across rows, and what a launcher stores lasts only for its own
// row.
class TestAccountFlow final : public QObject {
    Q_OBJECT

    std::unique_ptr<test::UserFolders> m_folders;
    // Declared before m_server, so it is destroyed after it.
    QTemporaryDir m_serverData; // outlives each player's folders
    test::DevServerProcess m_server;

    // The real route table with a file dialog that picks the client at once.
    app::Navigator::RouteTable routes()
    {
        screens::HomeServices home = screens::HomeServices::real();
        // m_folders is read when the button is pressed, so the path belongs to the current row's
        // player.
        home.pickExeFile = [this] { return chooseClient(m_folders->path() + "/Brimvale/game.exe"); };
        return screens::routeTable(std::move(home));
    }

    // A failed QVERIFY2 returns from this helper only: the caller runs on with the test already
    // marked as failed. newPlayer() checks for that before the later phases.
    static void press(app::BrimvaleApp& window, const char* text)
    {
        auto* button = findOnTop<QPushButton>(window, QString::fromUtf8(text));
        QVERIFY2(button, text);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    static void type(app::BrimvaleApp& window, const char* field, const QString& text)
    {
        auto* edit = findOnTop<QLineEdit>(window, QString::fromUtf8(field));
        QVERIFY2(edit, field);
        edit->setText(text);
    }

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(assets);
        m_folders = std::make_unique<test::UserFolders>();
        QVERIFY2(m_server.start(m_serverData.path()), qPrintable(m_server.log()));
        config::overrideForTesting({.apiBaseUrl = m_server.origin(), .updateBaseUrl = m_server.origin()});
    }

private:
    // Not a slot, so Qt Test does not run it by itself. The window dies on return; what the next
    // phase finds again comes from m_folders and the server.
    void registerAndReachTheServerList(const QString& email)
    {
        app::BrimvaleApp window(routes());
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(window.navigator()->routeNames(), QStringList{"/login"}, 15000);

        press(window, "Нет аккаунта? Зарегистрироваться");
        type(window, "Имя", QString::fromUtf8(" Новый игрок "));
        type(window, "Email", email);
        type(window, "Пароль", "secret-1");
        type(window, "Повторите пароль", "secret-1");
        press(window, "Создать аккаунт");
        QTRY_COMPARE_WITH_TIMEOUT(window.navigator()->routeNames(), (QStringList{"/login", "/home"}), 10000);

        press(window, "Выбрать .exe файл клиента");
        QTRY_VERIFY(findOnTop<QLabel>(window, m_folders->path() + "/Brimvale/game.exe"));
        press(window, "Сохранить и продолжить");
        // Compared without waiting: the press itself must replace "/home" with "/servers", leaving
        // "/login" underneath.
        QCOMPARE(window.navigator()->routeNames(), (QStringList{"/login", "/servers"}));

        auto* list = window.navigator()->top()->findChild<QListView*>();
        // The list becomes visible some time after the route opens, so its rows are read only
        // after this wait.
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), 10000);
        QVERIFY(list->model()->rowCount() > 0);
        QCOMPARE(list->model()->index(0, 0).data().toString(), QString::fromUtf8("Бримвейл — Основной"));
    }

    // Needs the folders that registerAndReachTheServerList() has filled. The lone "/home" also
    // shows that no sign-in page lies beneath it.
    void restartSkipsTheSignIn()
    {
        app::BrimvaleApp window(routes());
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(window.navigator()->routeNames(), QStringList{"/home"}, 15000);
    }

    void wrongPasswordShowsTheErrorLine()
    {
        app::BrimvaleApp window(routes());
        // Goes straight to the form, because a normal start would use the session left by the
        // earlier phases and skip it.
        window.navigator()->pushAndRemoveAll("/login");
        type(window, "Email", "player@example.com");
        type(window, "Пароль", "wrong");
        press(window, "Войти");
        QTRY_VERIFY_WITH_TIMEOUT(findOnTop<QLabel>(window, QString::fromUtf8("Ошибка авторизации")), 10000);
    }

private slots:
    void newPlayer_data()
    {
        QTest::addColumn<std::optional<test::WebServer::Kind>>("proxy");
        QTest::newRow("straight to the service") << std::optional<test::WebServer::Kind>();
        QTest::newRow("through squid") << std::optional(test::WebServer::Kind::Squid);
        QTest::newRow("through tinyproxy") << std::optional(test::WebServer::Kind::Tinyproxy);
    }

    // The manifest, registration, server list, token check and sign-in, each
    // through the proxy when the system names one: one tunnel a request.
    void newPlayer()
    {
        QFETCH(std::optional<test::WebServer::Kind>, proxy);
        test::WebServer proxyServer;
        // Splitting counts one extra item after the last newline, but the later subtraction
        // cancels it: two lines give 3, five give 6, so three requests were added.
        const int before = int(m_server.log().split('\n').size());
        if (proxy) {
            QVERIFY2(proxyServer.start(*proxy), qPrintable(proxyServer.error()));
            qputenv("https_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(proxyServer.port()));
            net::useSystemProxy();
            // Not a loopback name: those never go through a proxy.
            const QString origin = "https://brimvale.test:" + QString::number(m_server.url("/").port());
            config::overrideForTesting({.apiBaseUrl = origin, .updateBaseUrl = origin});
        }
        // Runs on every way out, failed checks included, so a proxy row cannot affect the next
        // one. It is declared after proxyServer and so undoes the settings before that object is
        // destroyed.
        const auto restore = qScopeGuard([this] {
            qunsetenv("https_proxy");
            QNetworkProxyFactory::setUseSystemConfiguration(false);
            config::overrideForTesting({.apiBaseUrl = m_server.origin(), .updateBaseUrl = m_server.origin()});
        });
        // Empty folders make the next start end at "/login" instead of the previous player's
        // "/home".
        m_folders = std::make_unique<test::UserFolders>();
        // The server keeps its accounts between rows, so each row registers an address derived
        // from its own tag.
        registerAndReachTheServerList(
            QStringLiteral("player%1@example.com").arg(qHash(QByteArray(QTest::currentDataTag()))));
        if (QTest::currentTestFailed())
            return;
        restartSkipsTheSignIn();
        wrongPasswordShowsTheErrorLine();
        if (!proxy)
            return;
        const int requests = int(m_server.log().split('\n').size()) - before;
        const QString tunnel = QStringLiteral("CONNECT brimvale.test:%1").arg(m_server.url("/").port());
        const QString tunnels = proxyServer.log();
        QVERIFY2(requests >= 5, qPrintable(m_server.log()));
        // Tunnel lines are counted with and without a trailing status, and the sum must equal the
        // requests: five requests need five tunnels. A request that bypassed the proxy, or two
        // sharing a tunnel, would break the equality.
        QCOMPARE(test::countLines(tunnels, tunnel) + test::countLines(tunnels, tunnel + " 200"), requests);
    }
};

QTEST_MAIN(TestAccountFlow)
#include "tst_account_flow_e2e.moc"
