// A new player against the stand-in services, through the real route table:
// start, sign-in, registration, client selection, server list; then a
// restart that lands on the client selection without signing in again.
#include "core/config.h"
#include "devserver_process.h"
#include "screen_fixture.h"
#include "screens/home_screen.h"
#include "screens/routes.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

using namespace brimvale;
using test::findOnTop;

namespace {
QCoro::Task<std::optional<QString>> chooseClient(QString path)
{
    co_return path;
}
} // namespace

class TestAccountFlow final : public QObject {
    Q_OBJECT

    std::unique_ptr<test::UserFolders> m_folders;
    test::DevServerProcess m_server;

    // The real route table with a file dialog that picks the client at once.
    app::Navigator::RouteTable routes()
    {
        screens::HomeServices home = screens::HomeServices::real();
        home.pickExeFile = [this] { return chooseClient(m_folders->path() + "/Brimvale/game.exe"); };
        return screens::routeTable(std::move(home));
    }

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
        QVERIFY2(m_server.start(m_folders->path() + "/devserver"), qPrintable(m_server.log()));
        config::overrideForTesting({.apiBaseUrl = m_server.origin(), .updateBaseUrl = m_server.origin()});
    }

    void newPlayerReachesTheServerList()
    {
        app::BrimvaleApp window(routes());
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(window.navigator()->routeNames(), QStringList{"/login"}, 15000);

        press(window, "Нет аккаунта? Зарегистрироваться");
        type(window, "Имя", QString::fromUtf8(" Новый игрок "));
        type(window, "Email", "player@example.com");
        type(window, "Пароль", "secret-1");
        type(window, "Повторите пароль", "secret-1");
        press(window, "Создать аккаунт");
        QTRY_COMPARE_WITH_TIMEOUT(window.navigator()->routeNames(), (QStringList{"/login", "/home"}), 10000);

        press(window, "Выбрать .exe файл клиента");
        QTRY_VERIFY(findOnTop<QLabel>(window, m_folders->path() + "/Brimvale/game.exe"));
        press(window, "Сохранить и продолжить");
        QCOMPARE(window.navigator()->routeNames(), (QStringList{"/login", "/servers"}));

        auto* list = window.navigator()->top()->findChild<QListView*>();
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), 10000);
        QVERIFY(list->model()->rowCount() > 0);
        QCOMPARE(list->model()->index(0, 0).data().toString(), QString::fromUtf8("Бримвейл — Основной"));
    }

    void restartSkipsTheSignIn()
    {
        app::BrimvaleApp window(routes());
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(window.navigator()->routeNames(), QStringList{"/home"}, 15000);
    }

    void wrongPasswordShowsTheErrorLine()
    {
        app::BrimvaleApp window(routes());
        window.navigator()->pushAndRemoveAll("/login");
        type(window, "Email", "player@example.com");
        type(window, "Пароль", "wrong");
        press(window, "Войти");
        QTRY_VERIFY_WITH_TIMEOUT(findOnTop<QLabel>(window, QString::fromUtf8("Ошибка авторизации")), 10000);
    }
};

QTEST_MAIN(TestAccountFlow)
#include "tst_account_flow_e2e.moc"
