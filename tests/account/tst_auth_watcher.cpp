// The session watcher with a short period, the real session file and a
// validation whose answers the test releases by hand.
#include "account/auth_watcher.h"
#include "account/expiry_parser.h"
#include "account/session_manager.h"
#include "core/config.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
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
    std::unique_ptr<AuthWatcher> m_watcher;
    std::unique_ptr<QSignalSpy> m_ended;
    int m_loads = 0;
    int m_clears = 0;
    int m_validations = 0;
    // Set per test: what a validation answers; nullopt waits at the gate.
    std::optional<bool> m_answer;

    // The real session file, counted, and validations answered as m_answer says.
    AuthWatcher::Services scripted()
    {
        AuthWatcher::Services services;
        services.loadSession = [this] {
            ++m_loads;
            return SessionManager::loadSession();
        };
        services.clearSession = [this] {
            ++m_clears;
            SessionManager::clearSession();
        };
        services.validateToken = [this](QString) {
            ++m_validations;
            return m_answer ? answerAtOnce(*m_answer) : waitAtGate(m_gate.get());
        };
        return services;
    }

    void makeWatcher(AuthWatcher::Services services)
    {
        services.period = 30ms;
        m_ended.reset();
        m_watcher = std::make_unique<AuthWatcher>(std::move(services));
        m_ended = std::make_unique<QSignalSpy>(m_watcher.get(), &AuthWatcher::sessionEnded);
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
        m_loads = m_clears = m_validations = 0;
        m_answer = true;
        makeWatcher(scripted());
    }

    void cleanup()
    {
        m_ended.reset();
        m_watcher.reset();
    }

    void validSessionChangesNothing()
    {
        saveSession("2999-01-01T00:00Z");
        m_watcher->start();
        QTRY_VERIFY(m_validations >= 3);
        QCOMPARE(m_ended->count(), 0);
        QVERIFY(m_watcher->isRunning());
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
            makeWatcher(AuthWatcher::Services::real());
        }
        m_watcher->start();
        QVERIFY(m_ended->wait());
        QCOMPARE(m_ended->count(), 1);
        QVERIFY(!m_watcher->isRunning());
        QVERIFY(!QFile::exists(sessionFile()));
        QCOMPARE(m_validations, validations);
        // Nothing more may come within a few periods.
        QTest::qWait(100);
        QCOMPARE(m_ended->count(), 1);
    }

    // The file deleted by hand (or by another launcher's sign-out) while the
    // watcher runs: on Windows the delete also shows that no check keeps the
    // file open.
    void signsOutWhenTheFileGoes()
    {
        saveSession("2999-01-01T00:00Z");
        m_watcher->start();
        QTRY_VERIFY(m_validations >= 2);
        QVERIFY(QFile::remove(sessionFile()));
        const int validations = m_validations;
        QVERIFY(m_ended->wait());
        QCOMPARE(m_ended->count(), 1);
        QCOMPARE(m_clears, 1);
        QVERIFY(!m_watcher->isRunning());
        QVERIFY(m_validations <= validations + 1);
    }

    void stopBeforeTheFirstTick()
    {
        m_watcher->stop(); // without start: nothing
        m_watcher->start();
        m_watcher->stop();
        // No check may come within a few periods.
        QTest::qWait(120);
        QCOMPARE(m_loads, 0);
    }

    // One timer per watcher: a second start replaces the first timer, so
    // one tick signs out and no other tick follows.
    void secondStartReplacesTheFirst()
    {
        m_watcher->start();
        m_watcher->start();
        QVERIFY(m_ended->wait());
        // No second tick may come within a few periods.
        QTest::qWait(100);
        QCOMPARE(m_ended->count(), 1);
        QCOMPARE(m_loads, 1);
    }

    // Slow validations do not hold the timer back; once the answers come,
    // the first refusal signs out and the later answers change nothing.
    void overlappingSlowTicks()
    {
        saveSession("2999-01-01T00:00Z");
        m_answer.reset();
        m_watcher->start();
        QTRY_VERIFY(m_validations >= 3);
        QCOMPARE(m_ended->count(), 0);
        emit m_gate->opened(false);
        QTRY_COMPARE(m_ended->count(), 1);
        // Nothing more may come within a few periods.
        QTest::qWait(100);
        QCOMPARE(m_ended->count(), 1);
        QCOMPARE(m_clears, 1);
    }

    void answerAfterTheWatcherEndedChangesNothing_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("after stop") << "stop";
        QTest::newRow("after a newer start") << "restart";
        QTest::newRow("after the watcher is destroyed") << "destroy";
    }

    void answerAfterTheWatcherEndedChangesNothing()
    {
        QFETCH(QString, end);
        saveSession("2999-01-01T00:00Z");
        m_answer.reset();
        m_watcher->start();
        QTRY_VERIFY(m_validations >= 1);
        if (end == "destroy")
            m_watcher.reset();
        else
            m_watcher->stop();
        // The newer run's own checks are answered at once and keep the session.
        m_answer = true;
        if (end == "restart")
            m_watcher->start();
        emit m_gate->opened(false);
        // Nothing may follow the late refusal within a few periods.
        QTest::qWait(100);
        QCOMPARE(m_ended->count(), 0);
        QCOMPARE(m_clears, 0);
        QVERIFY(QFile::exists(sessionFile()));
        if (m_watcher)
            QCOMPARE(m_watcher->isRunning(), end == "restart");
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
        m_watcher->start();
        QTRY_VERIFY(m_loads >= 3);
        QVERIFY(m_watcher->isRunning());
        QCOMPARE(m_ended->count(), 0);
        QCOMPARE(m_validations, 0);
    }

    void failedClearStopsWithoutAnnouncing()
    {
        AuthWatcher::Services services = scripted();
        services.loadSession = [this] {
            ++m_loads;
            return std::optional<QJsonObject>();
        };
        services.clearSession = [] { throw std::runtime_error("disk gone"); };
        makeWatcher(std::move(services));
        m_watcher->start();
        QTRY_COMPARE(m_loads, 1);
        // No further check may come within a few periods.
        QTest::qWait(100);
        QCOMPARE(m_loads, 1);
        QCOMPARE(m_ended->count(), 0);
        QVERIFY(!m_watcher->isRunning());
    }
};

QTEST_GUILESS_MAIN(TestAuthWatcher)
#include "tst_auth_watcher.moc"
