// The session watcher with a short period, the real session file and a
// validation whose answers the test releases by hand.
#include "account/auth_watcher.h"
#include "account/expiry_parser.h"
#include "account/session_manager.h"
#include "core/config.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorosignal.h>

#include <memory>

using namespace std::chrono_literals;
using brimvale::account::AuthWatcher;
using brimvale::account::ExpiryParser;
using brimvale::account::SessionManager;

// Holds every validation until the test answers them all at once.
class Gate final : public QObject {
    Q_OBJECT
signals:
    void opened(bool valid);
};

namespace {

QCoro::Task<bool> waitAtGate(Gate* gate)
{
    co_return co_await qCoro(gate, &Gate::opened);
}

QCoro::Task<bool> answerAtOnce(bool valid)
{
    co_return valid;
}

} // namespace

class TestAuthWatcher final : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<Gate> m_gate;
    bool m_mounted = true;
    int m_signIns = 0;
    int m_loads = 0;
    int m_clears = 0;
    int m_validations = 0;
    // Set per test: what a validation answers; nullopt waits at the gate.
    std::optional<bool> m_answer;

    AuthWatcher::ScreenContext context(int* signIns)
    {
        return {[this] { return m_mounted; }, [signIns] { ++*signIns; }};
    }

    void saveSession(const char* expires)
    {
        SessionManager::saveSession("tok", "user", *ExpiryParser::parse(QString::fromLatin1(expires)));
    }
    QString sessionFile() const { return m_home->path() + "/BrimvaleLauncher/session.json"; }

private slots:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("APPDATA", m_home->path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home->path() + "/data").toUtf8());
        m_gate = std::make_unique<Gate>();
        m_mounted = true;
        m_signIns = m_loads = m_clears = m_validations = 0;
        m_answer = true;
        AuthWatcher::setPeriodForTesting(30ms);
        AuthWatcher::setServicesForTesting({
            [this] {
                ++m_loads;
                return SessionManager::loadSession();
            },
            [this] {
                ++m_clears;
                SessionManager::clearSession();
            },
            [this](QString) {
                ++m_validations;
                return m_answer ? answerAtOnce(*m_answer) : waitAtGate(m_gate.get());
            },
        });
    }

    void cleanup() { AuthWatcher::stop(); }

    void validSessionChangesNothing()
    {
        saveSession("2999-01-01T00:00Z");
        AuthWatcher::start(context(&m_signIns));
        QTRY_VERIFY(m_validations >= 3);
        QCOMPARE(m_signIns, 0);
        QVERIFY(AuthWatcher::isRunning());
        QVERIFY(QFile::exists(sessionFile()));
    }

    void signsOut_data()
    {
        QTest::addColumn<QString>("expires"); // empty: no session file
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("unreachable"); // the real service on a closed port
        QTest::addColumn<int>("validations");
        QTest::newRow("no session file") << "" << true << false << 0;
        QTest::newRow("expired session") << "2001-01-01T00:00Z" << true << false << 0;
        QTest::newRow("token refused") << "2999-01-01T00:00Z" << false << false << 1;
        QTest::newRow("service unreachable") << "2999-01-01T00:00Z" << true << true << 0;
    }

    void signsOut()
    {
        QFETCH(QString, expires);
        QFETCH(bool, valid);
        QFETCH(bool, unreachable);
        QFETCH(int, validations);
        if (!expires.isEmpty())
            saveSession(expires.toLatin1());
        m_answer = valid;
        if (unreachable) {
            brimvale::config::overrideForTesting({.apiBaseUrl = "https://localhost:1"});
            AuthWatcher::setServicesForTesting({});
        }
        AuthWatcher::start(context(&m_signIns));
        QTRY_COMPARE(m_signIns, 1);
        QVERIFY(!AuthWatcher::isRunning());
        QVERIFY(!QFile::exists(sessionFile()));
        QCOMPARE(m_validations, validations);
        QTest::qWait(100);
        QCOMPARE(m_signIns, 1);
    }

    // The file deleted by hand (or by another launcher's sign-out) while the
    // watcher runs: on Windows the delete also shows that no check keeps the
    // file open.
    void signsOutWhenTheFileGoes()
    {
        saveSession("2999-01-01T00:00Z");
        AuthWatcher::start(context(&m_signIns));
        QTRY_VERIFY(m_validations >= 2);
        QVERIFY(QFile::remove(sessionFile()));
        const int validations = m_validations;
        QTRY_COMPARE(m_signIns, 1);
        QVERIFY(!AuthWatcher::isRunning());
        QVERIFY(m_validations <= validations + 1);
    }

    void unmountedScreenIsNotNavigated()
    {
        m_mounted = false;
        AuthWatcher::start(context(&m_signIns));
        QTRY_COMPARE(m_clears, 1);
        QCOMPARE(m_signIns, 0);
    }

    void stopBeforeTheFirstTick()
    {
        AuthWatcher::stop(); // without start: nothing
        AuthWatcher::start(context(&m_signIns));
        AuthWatcher::stop();
        QTest::qWait(120);
        QCOMPARE(m_loads, 0);
    }

    void secondStartReplacesTheFirst()
    {
        int firstSignIns = 0;
        AuthWatcher::start(context(&firstSignIns));
        AuthWatcher::start(context(&m_signIns));
        QTRY_COMPARE(m_signIns, 1);
        QTest::qWait(100);
        QCOMPARE(firstSignIns, 0);
        QCOMPARE(m_loads, 1);
    }

    // Slow validations do not hold the timer back; once the answers come,
    // the first refusal signs out and the later answers change nothing.
    void overlappingSlowTicks()
    {
        saveSession("2999-01-01T00:00Z");
        m_answer.reset();
        AuthWatcher::start(context(&m_signIns));
        QTRY_VERIFY(m_validations >= 3);
        QCOMPARE(m_signIns, 0);
        emit m_gate->opened(false);
        QTRY_COMPARE(m_signIns, 1);
        QTest::qWait(100);
        QCOMPARE(m_signIns, 1);
        QCOMPARE(m_clears, 1);
    }

    void answerAfterTheWatcherEndedChangesNothing_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("after stop") << false;
        QTest::newRow("after a newer start") << true;
    }

    void answerAfterTheWatcherEndedChangesNothing()
    {
        QFETCH(bool, restart);
        saveSession("2999-01-01T00:00Z");
        m_answer.reset();
        AuthWatcher::start(context(&m_signIns));
        QTRY_COMPARE(m_validations, 1);
        AuthWatcher::stop();
        if (restart) {
            AuthWatcher::setPeriodForTesting(1h);
            AuthWatcher::start(context(&m_signIns));
        }
        emit m_gate->opened(false);
        QTest::qWait(100);
        QCOMPARE(m_signIns, 0);
        QCOMPARE(m_clears, 0);
        QCOMPARE(AuthWatcher::isRunning(), restart);
    }

    // A failing check is reported and the next one tries again.
    void errorsOfACheckKeepTheTimerGoing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("token not text") << QByteArray(R"({"token":7,"expires":"2999-01-01T00:00Z"})");
        QTest::newRow("file undeletable") << QByteArray();
    }

    void errorsOfACheckKeepTheTimerGoing()
    {
        QFETCH(QByteArray, content);
        QDir().mkpath(content.isEmpty() ? sessionFile() + "/inside" : m_home->path() + "/BrimvaleLauncher");
        if (!content.isEmpty()) {
            QFile file(sessionFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        AuthWatcher::start(context(&m_signIns));
        QTRY_VERIFY(m_loads >= 3);
        QVERIFY(AuthWatcher::isRunning());
        QCOMPARE(m_signIns, 0);
        QCOMPARE(m_validations, 0);
    }

    void failedClearStopsWithoutNavigation()
    {
        AuthWatcher::setServicesForTesting({
            [this] {
                ++m_loads;
                return std::optional<QJsonObject>();
            },
            [] { throw std::runtime_error("disk gone"); },
            {},
        });
        AuthWatcher::start(context(&m_signIns));
        QTRY_COMPARE(m_loads, 1);
        QTest::qWait(100);
        QCOMPARE(m_loads, 1);
        QCOMPARE(m_signIns, 0);
        QVERIFY(!AuthWatcher::isRunning());
    }
};

QTEST_GUILESS_MAIN(TestAuthWatcher)
#include "tst_auth_watcher.moc"
