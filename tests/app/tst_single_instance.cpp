// Real launcher processes started as a player starts them: a second start of
// one installation hands over to the first and ends; other installations and
// other users start on their own; a killed launcher, or a lock file no live
// process of this machine holds, blocks nothing; the launcher a swap script
// starts always runs.
#include "app/instance_guard.h"
#include "left_lock_file.h"
#include "update/swap_script.h"
#include "update/user_locks.h"

#include <QtTest>

#include <memory>

using namespace brimvale;
using app::InstanceGuard;

namespace {

// The launcher's origins point at a closed port: each start fails its update
// check at once and goes on to the sign-in screen.
const QString running = QString::fromUtf8("Update: ❌ Не удалось получить манифест обновления.");

class Launchers {
public:
    // A copy of the launcher in its own folder under the run's folder.
    QString install(const QString& folder)
    {
        const QString exe = m_tmp.filePath(folder + "/brimvale-launcher");
        QDir().mkpath(QFileInfo(exe).path());
        if (!QFileInfo::exists(exe) && !QFile::copy(BRIMVALE_SINGLE_LAUNCHER, exe))
            qFatal("cannot copy the launcher");
        return exe;
    }

    QString path(const QString& relative) const { return m_tmp.filePath(relative); }

    // The guard lock file of the installation `exe` belongs to, as the
    // player's launcher names it.
    QString guardLock(const QString& exe, const QString& user = "player")
    {
        const bool set = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        const QByteArray ours = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_tmp.filePath(user + "/XDG_DATA_HOME").toUtf8());
        const QString lock =
            update::userLockFolder() + '/' + update::instanceName(QFileInfo(exe).path()) + ".lock";
        if (set)
            qputenv("XDG_DATA_HOME", ours);
        else
            qunsetenv("XDG_DATA_HOME");
        return lock;
    }

    // Each user has a home and data folders of their own.
    QProcess* start(const QString& exe, const QString& user = "player", bool bySwap = false)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "APPDATA"})
            environment.insert(name, m_tmp.filePath(user + '/' + name));
        environment.remove(update::swapExeVariable);
        if (bySwap)
            environment.insert(update::swapExeVariable, "brimvale-launcher");
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->start(exe, {});
        if (!process->waitForStarted(10000))
            qFatal("cannot start the launcher");
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    // Reads what `process` printed so far, kept per process.
    QString output(QProcess* process)
    {
        m_output[process] += QString::fromUtf8(process->readAllStandardOutput());
        return m_output[process];
    }

    bool printed(QProcess* process, const QString& line)
    {
        return QTest::qWaitFor([&] { return output(process).split('\n').contains(line); }, 20000);
    }

    // The processes named in the player's guard lock files.
    QList<qint64> guardHolders() const
    {
        QList<qint64> pids;
        const QDir folder(m_tmp.filePath("player/XDG_DATA_HOME/BrimvaleLauncher"));
        for (const QString& name : folder.entryList({"instance-*.lock"}, QDir::Files)) {
            QFile lock(folder.filePath(name));
            if (lock.open(QIODevice::ReadOnly))
                pids << lock.readLine().trimmed().toLongLong();
        }
        return pids;
    }

    ~Launchers()
    {
        for (auto& process : m_processes) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

private:
    // Short, so the guard's socket fits beside its lock (as in a home folder).
    QTemporaryDir m_tmp{QDir::tempPath() + "/si-XXXXXX"};
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QHash<QProcess*, QString> m_output;
};

// A start that must end by itself: its exit code and everything it printed.
bool endsHandingOver(Launchers& launchers, QProcess* second)
{
    if (second->state() != QProcess::NotRunning && !second->waitForFinished(30000))
        return false;
    return second->exitStatus() == QProcess::NormalExit && second->exitCode() == 0 &&
           launchers.output(second) == InstanceGuard::handedOverText() + '\n';
}

} // namespace

class TestSingleInstance final : public QObject {
    Q_OBJECT
private slots:
    void secondStartHandsOver_data();
    void secondStartHandsOver();
    void startsAtOnceLeaveOneRunning();
    void othersStartOnTheirOwn_data();
    void othersStartOnTheirOwn();
    void killedLauncherBlocksNothing();
    void leftLockFileBlocksNothing_data();
    void leftLockFileBlocksNothing();
    void swapSuccessorAlwaysRuns();
};

void TestSingleInstance::secondStartHandsOver_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("same path") << false;
    QTest::newRow("through a link to the folder") << true;
}

void TestSingleInstance::secondStartHandsOver()
{
    QFETCH(bool, throughLink);
    Launchers launchers;
    const QString exe = launchers.install("Brim vale");
    QProcess* first = launchers.start(exe);
    QVERIFY2(launchers.printed(first, running), qPrintable(launchers.output(first)));

    QString again = exe;
    if (throughLink) {
        QVERIFY(QFile::link(launchers.path("Brim vale"), launchers.path("link")));
        again = launchers.path("link/brimvale-launcher");
    }
    QProcess* second = launchers.start(again);
    // One line, exit code 0, and nothing of its own update check.
    QVERIFY2(endsHandingOver(launchers, second), qPrintable(launchers.output(second)));
    QVERIFY2(launchers.printed(first, InstanceGuard::requestedText()), qPrintable(launchers.output(first)));
    QCOMPARE(first->state(), QProcess::Running);
    QVERIFY(!QFileInfo::exists(launchers.path("Brim vale/update")));
}

void TestSingleInstance::startsAtOnceLeaveOneRunning()
{
    // The second start comes while the first still builds its window and
    // answers nobody yet: it keeps asking until it is answered.
    Launchers launchers;
    const QString exe = launchers.install("Brim vale");
    QProcess* first = launchers.start(exe);
    QProcess* second = launchers.start(exe);
    QVERIFY(QTest::qWaitFor(
        [&] { return first->state() == QProcess::NotRunning || second->state() == QProcess::NotRunning; },
        30000));
    QProcess* ended = first->state() == QProcess::NotRunning ? first : second;
    QProcess* holder = ended == first ? second : first;
    QVERIFY2(endsHandingOver(launchers, ended), qPrintable(launchers.output(ended)));
    QVERIFY2(launchers.printed(holder, InstanceGuard::requestedText()), qPrintable(launchers.output(holder)));
    QVERIFY2(launchers.printed(holder, running), qPrintable(launchers.output(holder)));
}

void TestSingleInstance::othersStartOnTheirOwn_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("user");
    QTest::newRow("another installation") << "Other"
                                          << "player";
    QTest::newRow("another user") << "Brim vale"
                                  << "sibling";
}

void TestSingleInstance::othersStartOnTheirOwn()
{
    QFETCH(QString, folder);
    QFETCH(QString, user);
    Launchers launchers;
    QProcess* first = launchers.start(launchers.install("Brim vale"));
    QVERIFY2(launchers.printed(first, running), qPrintable(launchers.output(first)));

    QProcess* other = launchers.start(launchers.install(folder), user);
    QVERIFY2(launchers.printed(other, running), qPrintable(launchers.output(other)));
    QCOMPARE(other->state(), QProcess::Running);
    QVERIFY(!launchers.output(first).contains(InstanceGuard::requestedText()));
}

void TestSingleInstance::killedLauncherBlocksNothing()
{
    Launchers launchers;
    const QString exe = launchers.install("Brim vale");
    QProcess* killed = launchers.start(exe);
    QVERIFY2(launchers.printed(killed, running), qPrintable(launchers.output(killed)));
    killed->kill(); // SIGKILL: the lock file and the socket file stay
    QVERIFY(killed->waitForFinished(10000));

    QProcess* next = launchers.start(exe);
    QVERIFY2(launchers.printed(next, running), qPrintable(launchers.output(next)));
    // And it holds the guard in turn.
    QProcess* third = launchers.start(exe);
    QVERIFY2(endsHandingOver(launchers, third), qPrintable(launchers.output(third)));
    QVERIFY(launchers.printed(next, InstanceGuard::requestedText()));
}

void TestSingleInstance::leftLockFileBlocksNothing_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("written on another machine") << "brimvale-elsewhere";
    QTest::newRow("its id now a live process of that name") << test::thisHost();
}

void TestSingleInstance::leftLockFileBlocksNothing()
{
    // Its holder cannot be asked and never answers: before, each start
    // waited for it and ended unanswered, for good.
    QFETCH(QString, host);
    Launchers launchers;
    const QString exe = launchers.install("Brim vale");
    test::leaveLockFile(launchers.guardLock(exe), host);

    QProcess* next = launchers.start(exe);
    QVERIFY2(launchers.printed(next, running), qPrintable(launchers.output(next)));
    QProcess* third = launchers.start(exe);
    QVERIFY2(endsHandingOver(launchers, third), qPrintable(launchers.output(third)));
    QVERIFY(launchers.printed(next, InstanceGuard::requestedText()));
}

void TestSingleInstance::swapSuccessorAlwaysRuns()
{
    // A launcher started while the swap ran holds the guard; the one the
    // swap script starts runs anyway and takes the guard once it is free.
    Launchers launchers;
    const QString exe = launchers.install("Brim vale");
    QProcess* during = launchers.start(exe);
    QVERIFY2(launchers.printed(during, running), qPrintable(launchers.output(during)));

    QProcess* successor = launchers.start(exe, "player", true);
    QVERIFY2(launchers.printed(successor, running), qPrintable(launchers.output(successor)));
    QVERIFY(!launchers.output(during).contains(InstanceGuard::requestedText()));

    during->terminate();
    QVERIFY(during->waitForFinished(10000));
    QVERIFY(
        QTest::qWaitFor([&] { return launchers.guardHolders().contains(successor->processId()); }, 20000));
    QProcess* later = launchers.start(exe);
    QVERIFY2(endsHandingOver(launchers, later), qPrintable(launchers.output(later)));
    QVERIFY(launchers.printed(successor, InstanceGuard::requestedText()));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
