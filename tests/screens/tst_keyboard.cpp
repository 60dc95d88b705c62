// The screens from the keyboard: where the focus starts, the tab order, and
// the keys that go back; and a route name that does not exist.
#include "screen_fixture.h"
#include "screens/home_screen.h"
#include "screens/login_screen.h"
#include "screens/register_screen.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

using namespace brimvale;
using test::findOnTop;

class TestKeyboard final : public QObject {
    Q_OBJECT

    std::unique_ptr<test::UserFolders> m_folders;
    std::unique_ptr<app::BrimvaleApp> m_app;

    static QString focusedName()
    {
        const QWidget* focused = QApplication::focusWidget();
        return focused ? focused->accessibleName() : QStringLiteral("<nothing>");
    }

    void showActive()
    {
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
        // Shortcuts and focus need the active window; a display without a
        // window manager does not always hand it over by itself.
        QApplication::setActiveWindow(m_app.get());
        QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
    }

private slots:
    void init()
    {
        m_folders = std::make_unique<test::UserFolders>();
        m_app = std::make_unique<app::BrimvaleApp>(app::Navigator::RouteTable{
            {"/", [] { return test::marker("start"); }},
            {"/login", [] { return new screens::LoginScreen; }},
            {"/register", [] { return new screens::RegisterScreen; }},
            {"/home", [] { return new screens::HomeScreen; }},
        });
    }

    void cleanup()
    {
        m_app.reset();
        m_folders.reset();
    }

    void focusStartsOnTheFirstControlAndTabFollowsTheLayout_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("sign-in") << "/login"
                                 << QStringList{"Email", QString::fromUtf8("Пароль"),
                                                QString::fromUtf8("Войти"),
                                                QString::fromUtf8("Нет аккаунта? Зарегистрироваться")};
        QTest::newRow("registration") << "/register"
                                      << QStringList{QString::fromUtf8("Имя"),
                                                     "Email",
                                                     QString::fromUtf8("Пароль"),
                                                     QString::fromUtf8("Повторите пароль"),
                                                     QString::fromUtf8("Создать аккаунт"),
                                                     QString::fromUtf8("Уже есть аккаунт? Войти")};
        QTest::newRow("client selection") << "/home"
                                          << QStringList{QString::fromUtf8("Выбрать .exe файл клиента"),
                                                         QString::fromUtf8("Сохранить и продолжить")};
    }

    void focusStartsOnTheFirstControlAndTabFollowsTheLayout()
    {
        QFETCH(QString, route);
        QFETCH(QStringList, order);
        // Pushed before the window shows, as at start-up.
        m_app->navigator()->pushAndRemoveAll(route);
        showActive();
        QTRY_COMPARE(focusedName(), order.first());
        for (qsizetype i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(focusedName(), order.at(i));
        }
    }

    // As at start-up: the start screen has no control to hold the focus when
    // the sign-in form takes its place in the shown window.
    void aScreenShownLaterTakesTheFocus()
    {
        showActive();
        m_app->navigator()->replace("/login");
        QTRY_COMPARE(focusedName(), QStringLiteral("Email"));
        QTest::mouseClick(
            findOnTop<QPushButton>(*m_app, QString::fromUtf8("Нет аккаунта? Зарегистрироваться")),
            Qt::LeftButton);
        QTRY_COMPARE(focusedName(), QString::fromUtf8("Имя"));
    }

    void backKeysGoBackWhereTheArrowIs_data()
    {
        QTest::addColumn<QKeyCombination>("keys");
        QTest::newRow("Esc") << QKeyCombination(Qt::Key_Escape);
        QTest::newRow("Alt+Left") << QKeyCombination(Qt::AltModifier, Qt::Key_Left);
    }

    void backKeysGoBackWhereTheArrowIs()
    {
        QFETCH(QKeyCombination, keys);
        m_app->navigator()->pushAndRemoveAll("/login");
        showActive();
        QTRY_COMPARE(focusedName(), QStringLiteral("Email"));
        // The focus that was left on the sign-in form comes back with it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focusedName(), QString::fromUtf8("Пароль"));
        m_app->navigator()->push("/register");
        QTRY_COMPARE(focusedName(), QString::fromUtf8("Имя"));
        QTest::keyClicks(QApplication::focusWidget(), "abc");

        QTest::keyClick(QApplication::focusWidget(), keys.key(), keys.keyboardModifiers());
        QCOMPARE(m_app->navigator()->routeNames(), QStringList{"/login"});
        QTRY_COMPARE(focusedName(), QString::fromUtf8("Пароль"));

        // Nothing lies below: the same key changes nothing.
        QTest::keyClick(QApplication::focusWidget(), keys.key(), keys.keyboardModifiers());
        QCOMPARE(m_app->navigator()->routeNames(), QStringList{"/login"});
        QVERIFY(findOnTop<QLineEdit>(*m_app, "Email"));
    }

    // With assertions compiled out as in a release: logged, nothing changes.
    void anUnknownRouteChangesNothing()
    {
        app::Navigator* navigator = m_app->navigator();
        navigator->pushAndRemoveAll("/login");
        app::Screen* const login = navigator->top();
        QCOMPARE(navigator->push("/nowhere"), nullptr);
        QCOMPARE(navigator->replace("/nowhere"), nullptr);
        QCOMPARE(navigator->pushAndRemoveAll("/nowhere"), nullptr);
        QCOMPARE(navigator->routeNames(), QStringList{"/login"});
        QCOMPARE(navigator->top(), login);
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
