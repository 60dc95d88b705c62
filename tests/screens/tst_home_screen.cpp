// The client selection screen with a scripted file dialog, the real
// preference store (under a temporary XDG_CONFIG_HOME; on Windows the
// registry) and its watcher over the real session file.
#include "account/session_manager.h"
#include "app/message_bar.h"
#include "screen_fixture.h"
#include "screens/home_screen.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <qcoro/qcorosignal.h>

#ifdef Q_OS_WIN
#include <windows.h>
// sddl.h needs windows.h first.
#include <sddl.h>
#endif

using namespace std::chrono_literals;
using namespace brimvale;
using account::AuthWatcher;
using screens::HomeScreen;
using test::findOnTop;

// Holds the dialog open until the test closes it.
class DialogGate final : public QObject {
    Q_OBJECT
signals:
    void closed(QString path);
};

namespace {

QCoro::Task<std::optional<QString>> answerAtOnce(std::optional<QString> path)
{
    co_return path;
}

QCoro::Task<std::optional<QString>> answerAtGate(DialogGate* gate)
{
    co_return co_await qCoro(gate, &DialogGate::closed);
}

QSettings preferences()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Brimvale", "BrimvaleLauncher");
}

#ifdef Q_OS_WIN
const wchar_t* const preferenceKey = L"Software\\Brimvale\\BrimvaleLauncher";

// The string value `name` under HKCU\Software\Brimvale\BrimvaleLauncher, read
// straight from the registry; null when absent or not a string.
std::optional<QString> registryString(const wchar_t* name)
{
    wchar_t value[1024];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, preferenceKey, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return QString::fromWCharArray(value);
}

// The preference key with access rules that refuse new values and subkeys
// to everyone, until this ends and deletes the key.
class RefusingPreferenceKey final {
public:
    RefusingPreferenceKey()
    {
        RegCreateKeyExW(HKEY_CURRENT_USER, preferenceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key,
                        nullptr);
        PSECURITY_DESCRIPTOR rules = nullptr;
        // Deny KEY_SET_VALUE | KEY_CREATE_SUB_KEY, allow the rest (deleting included).
        ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;0x6;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1,
                                                             &rules, nullptr);
        RegSetKeySecurity(m_key, DACL_SECURITY_INFORMATION, rules);
        LocalFree(rules);
    }
    ~RefusingPreferenceKey()
    {
        RegCloseKey(m_key);
        RegDeleteKeyW(HKEY_CURRENT_USER, preferenceKey);
    }
    RefusingPreferenceKey(const RefusingPreferenceKey&) = delete;
    RefusingPreferenceKey& operator=(const RefusingPreferenceKey&) = delete;

    // Whether the system holds to the rules: a fresh write handle is refused.
    bool refuses() const
    {
        HKEY writable = nullptr;
        const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, preferenceKey, 0, KEY_SET_VALUE, &writable);
        if (status == ERROR_SUCCESS)
            RegCloseKey(writable);
        return status == ERROR_ACCESS_DENIED;
    }

private:
    HKEY m_key = nullptr;
};
#endif

} // namespace

class TestHomeScreen final : public QObject {
    Q_OBJECT

    // The preference store fixes its folder at first use: one for the run.
    std::unique_ptr<test::UserFolders> m_folders;
    std::unique_ptr<app::BrimvaleApp> m_app;
    // What the dialog answers at once, unless a test holds it open at its gate.
    std::optional<QString> m_nextChoice;
    DialogGate* m_gate = nullptr;
    // The period of the watchers of the screens built from now on.
    std::chrono::milliseconds m_period = 1h;
    int m_clears = 0;

    screens::HomeServices services()
    {
        screens::HomeServices s = screens::HomeServices::real();
        s.watcher.period = m_period;
        s.watcher.clearSession = [this] {
            ++m_clears;
            account::SessionManager::clearSession();
        };
        s.pickExeFile = [this] { return m_gate ? answerAtGate(m_gate) : answerAtOnce(m_nextChoice); };
        return s;
    }
    static AuthWatcher* watcherOf(const QObject* screen) { return screen->findChild<AuthWatcher*>(); }

    QStringList routes() const { return m_app->navigator()->routeNames(); }
    void press(const char* button)
    {
        QTest::mouseClick(findOnTop<QPushButton>(*m_app, QString::fromUtf8(button)), Qt::LeftButton);
    }
    QString pathLine() const { return m_app->navigator()->top()->findChild<QLabel*>()->text(); }

private slots:
    void initTestCase() { m_folders = std::make_unique<test::UserFolders>(); }

    void init()
    {
        preferences().remove("exe_path");
        m_period = 1h;
        m_clears = 0;
        m_nextChoice.reset();
        m_gate = nullptr;
        m_app = std::make_unique<app::BrimvaleApp>(app::Navigator::RouteTable{
            {"/", [this] { return new HomeScreen(services()); }},
            {"/servers", [] { return test::marker("servers"); }},
            {"/login", [] { return test::marker("login"); }},
        });
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
    }

    void cleanup()
    {
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void saveWithoutAFileOnlyWarns()
    {
        QCOMPARE(m_app->navigator()->top()->title(), QString::fromUtf8("Brimvale - Указание клиента"));
        QCOMPARE(pathLine(), QString::fromUtf8("Файл не выбран"));
        for (int i = 0; i < 3; ++i)
            press("Сохранить и продолжить");
        const QString warning = QString::fromUtf8("Пожалуйста, выберите .exe файл");
        QCOMPARE(m_app->messageBar()->currentText(), warning);
        QCOMPARE(m_app->messageBar()->pending(), (QStringList{warning, warning}));
        QVERIFY(!preferences().contains("exe_path"));
        QCOMPARE(routes(), QStringList{"/"});
    }

    void chosenPathIsSavedAndTheServerListOpens()
    {
        const QString first = QDir::toNativeSeparators(m_folders->path() + "/a/game.exe");
        const QString second = QDir::toNativeSeparators(m_folders->path() + "/b/Игра.exe");
        m_nextChoice = first;
        press("Выбрать .exe файл клиента");
        QTRY_COMPARE(pathLine(), first);
        m_nextChoice.reset(); // cancelled: the earlier choice stays
        press("Выбрать .exe файл клиента");
        // Nothing may change within a moment.
        QTest::qWait(50);
        QCOMPARE(pathLine(), first);
        m_nextChoice = second;
        press("Выбрать .exe файл клиента");
        QTRY_COMPARE(pathLine(), second);

        const QPointer<AuthWatcher> watcher = watcherOf(m_app->navigator()->top());
        QVERIFY(watcher && watcher->isRunning());
        press("Сохранить и продолжить");
        QCOMPARE(routes(), QStringList{"/servers"});
        QCOMPARE(m_app->messageBar()->currentText(), QString::fromUtf8("Путь к клиенту сохранён"));
        QCOMPARE(preferences().value("exe_path").toString(), second);
#ifdef Q_OS_WIN
        // The full Windows path, in HKCU\Software\Brimvale\BrimvaleLauncher.
        QCOMPARE(registryString(L"exe_path"), std::optional(second));
        QVERIFY2(QRegularExpression(R"(^[A-Za-z]:\\[^/]*\\b\\Игра\.exe$)").match(second).hasMatch(),
                 qPrintable(second));
#endif
        // The watcher belongs to the client selection screen only and ends with it.
        QTRY_VERIFY(!watcher);
    }

    // A write that fails is not reported as saved: the player is told, and
    // stays on the screen with the choice.
    void failedWriteStays()
    {
#ifdef Q_OS_WIN
        const RefusingPreferenceKey blocker;
        if (!blocker.refuses())
            QSKIP("this system does not hold to the registry key's access rules");
        const QString chosen = QStringLiteral(R"(C:\games\game.exe)");
#else
        const QString blocker = m_folders->path() + "/config/Brimvale";
        QDir(blocker).removeRecursively();
        QDir().mkpath(m_folders->path() + "/config");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString chosen = QStringLiteral("/games/game.exe");
#endif
        m_nextChoice = chosen;
        press("Выбрать .exe файл клиента");
        QTRY_COMPARE(pathLine(), chosen);
        press("Сохранить и продолжить");
        QCOMPARE(routes(), QStringList{"/"});
        QTRY_COMPARE(
            m_app->messageBar()->currentText(),
            QString::fromUtf8("❌ Не удалось сохранить путь к клиенту: настройки недоступны для записи. "
                              "Попробуйте ещё раз."));
        QCOMPARE(pathLine(), chosen);
#ifndef Q_OS_WIN
        QFile::remove(blocker);
#endif
    }

    void dialogClosingAfterTheScreenLeftChangesNothing()
    {
        DialogGate gate;
        m_gate = &gate;
        press("Выбрать .exe файл клиента");
        const QPointer<app::Screen> screen = m_app->navigator()->top();
        m_app->navigator()->replace("/servers");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!screen);
        emit gate.closed("/late/game.exe");
        // Nothing may change within a moment.
        QTest::qWait(50);
        QCOMPARE(routes(), QStringList{"/servers"});
    }

    // The older screen, disposed after the newer one started, leaves the
    // newer one's watcher running; its sign-out leaves sign-in alone.
    void watcherSignsOutWithoutASession()
    {
        const QPointer<app::Screen> older = m_app->navigator()->top();
        m_period = 50ms;
        const QPointer<AuthWatcher> watcher = watcherOf(m_app->navigator()->replace("/"));
        m_app->navigator()->push("/servers");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!older);
        QVERIFY(watcher && watcher->isRunning());
        QSignalSpy ended(watcher.data(), &AuthWatcher::sessionEnded);
        QVERIFY(ended.wait());
        QCOMPARE(routes(), QStringList{"/login"});
        QCOMPARE(m_clears, 1);
        QVERIFY(!watcher || !watcher->isRunning());
        QTRY_VERIFY(!watcher);
    }

    // A screen outside any navigation stack when its watcher ends the
    // session: the session is cleared, and nothing navigates.
    void unmountedScreenIsNotNavigated()
    {
        m_period = 30ms;
        HomeScreen screen(services());
        QSignalSpy ended(watcherOf(&screen), &AuthWatcher::sessionEnded);
        QVERIFY(ended.wait());
        QCOMPARE(m_clears, 1);
        QCOMPARE(routes(), QStringList{"/"});
    }
};

QTEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
