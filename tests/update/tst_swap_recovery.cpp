// The sh swap script against a real installation of 2,000 files, killed
// after each of its steps and at random moments (seeded), and then met by
// the next start's settling of the swap; a copy that fails; a start that
// comes while a swap runs.
#include "coro_test.h"
#include "file_bytes.h"
#include "platform/platform.h"
#include "private_lock_folder.h"
#include "update/install_paths.h"
#include "update/installer.h"
#include "update/pending_swap.h"
#include "update/previous_release.h"
#include "update/swap_script.h"
#include "update/update_record.h"
#include "update/update_run_lock.h"

#include <QtTest>

#include <csignal>
#include <random>
#include <unistd.h>

using namespace brimvale;
using update::PendingSwap;

namespace {

constexpr int fileCount = 2000;

using test::readAll;
using test::writeFile;

// An installation with a launcher (a shell script that notes its start) and
// an unpacked update of every data file and a new launcher, script written.
struct Installation {
    QTemporaryDir tmp;
    update::InstallLayout layout =
        update::InstallLayout::forExecutable(tmp.filePath(QStringLiteral("Brim vale/brimvale-launcher")));
    QStringList statuses;

    // The new one confirms its start, as the real one does once its window is up.
    static QByteArray launcher(const char* tag)
    {
        QByteArray text = QByteArray("#!/bin/sh\necho $$ > \"$(dirname \"$0\")/") + tag + "-started\"\n";
        if (QByteArray(tag) == "new")
            text += "echo confirmed > \"$(dirname \"$0\")/update/launcher_update_confirmed\"\n";
        return text;
    }

    Installation()
    {
        const QString exe = layout.installFolder + "/" + layout.exeFileName;
        writeFile(exe, launcher("old"));
        QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner);
        writeFile(layout.recordFile, "1.4.1|2026-01-01|10:00:00\n");
        writeFile(layout.packageFile, "PK");
        for (int i = 0; i < fileCount; ++i) {
            const QString name = QStringLiteral("/data/%1/f%2").arg(i % 10).arg(i);
            writeFile(layout.installFolder + name, "old");
            writeFile(layout.workFolder + name, "new");
        }
        writeFile(layout.workFolder + "/" + layout.exeFileName, launcher("new"));
    }

    // What the installer does last: the replaced files kept, the script written.
    void handOver()
    {
        QVERIFY(!update::keepPreviousRelease(layout, "1.4.1", "1.4.2"));
        writeFile(layout.scriptFile,
                  update::swapScriptText(layout.exeFileName, "1.4.2", layout.workFolder, layout.installFolder,
                                         update::readKeptRelease(layout)->plan())
                      .toUtf8());
    }

    update::InstallTarget target()
    {
        update::InstallTarget target;
        target.executablePath = layout.installFolder + "/" + layout.exeFileName;
        // The launcher in place is the one that starts.
        target.version = launcherIsNew() ? "1.4.2" : "1.4.1";
        // No launcher to end here: the test process must survive the script.
        target.startScript = [](const QString& script) {
            platform::startCommandScript(QFile::encodeName(script).toStdString(),
                                         {{update::swapPidVariable, "0"}});
        };
        return target;
    }

    PendingSwap settle()
    {
        const auto result =
            test::run(update::settlePendingSwap(target(), [this](const QString& text) { statuses << text; }));
        if (result.failed())
            qFatal("settlePendingSwap threw: %s", qPrintable(result.error));
        return *result.value;
    }

    bool running() const
    {
        return platform::commandScriptRunning(QFile::encodeName(layout.scriptFile).toStdString());
    }
    bool launcherIsNew() const
    {
        return readAll(layout.installFolder + "/" + layout.exeFileName).contains("new-");
    }
    int newFiles() const
    {
        int count = 0;
        for (int i = 0; i < fileCount; ++i)
            count +=
                readAll(layout.installFolder + QStringLiteral("/data/%1/f%2").arg(i % 10).arg(i)) == "new";
        return count;
    }
    update::SwapRecord record() const { return update::readSwapRecord(layout.recordFile); }

    // Waits for a started script to end; then the swap is judged by its files.
    bool settled()
    {
        return QTest::qWaitFor([this] { return !running(); }, 60000);
    }

    // A script killed after it moved the new launcher in but before its
    // record line leaves the earlier record: the swap is whole all the same.
    void verifyComplete(bool recorded = true)
    {
        QCOMPARE(newFiles(), fileCount);
        QVERIFY(launcherIsNew());
        QVERIFY(QFileInfo(layout.installFolder + "/" + layout.exeFileName).isExecutable());
        if (recorded) {
            QCOMPARE(record().kind, update::SwapRecord::Kind::Succeeded);
            QCOMPARE(record().version, "1.4.2");
        }
        QVERIFY(!QFileInfo::exists(layout.workFolder));
        QVERIFY(!QFileInfo::exists(layout.packageFile));
        QVERIFY(!QFileInfo::exists(layout.scriptFile));
        for (const QString& left : layout.scriptLeftovers())
            QVERIFY2(!QFileInfo::exists(left), qPrintable(left + " was left"));
        QCOMPARE(QDir(layout.updateFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // What a killed swap leaves is consistent, and the next start completes it.
    void nextStartCompletes()
    {
        // The launcher is new only once every other file is; success is
        // recorded only for a whole copy; until then the update's files stay.
        const int copied = newFiles();
        qInfo("killed with %d of %d files copied, launcher %s", copied, fileCount,
              launcherIsNew() ? "new" : "old");
        if (launcherIsNew())
            QCOMPARE(copied, fileCount);
        const bool succeeded =
            record().kind == update::SwapRecord::Kind::Succeeded && record().version == "1.4.2";
        if (succeeded)
            QVERIFY(launcherIsNew());
        else
            QVERIFY(QFileInfo::exists(layout.workFolder) && QFileInfo::exists(layout.packageFile));

        // The next start of the previous launcher runs the script again while
        // its work folder is there; the new launcher's start only clears up.
        const bool again = QFileInfo::exists(layout.workFolder) && !launcherIsNew();
        const bool recorded = succeeded || again;
        QCOMPARE(settle(), again ? PendingSwap::HandedOver : PendingSwap::None);
        QCOMPARE(statuses,
                 again ? QStringList{"♻️ Завершаем прерванное обновление..."}
                       : QStringList{});
        QVERIFY(settled());
        verifyComplete(recorded);
    }
};

// Where a kill between two steps of the script lands: before each line of
// the text that begins a command at the top level (not inside if ... fi).
QList<int> stepStarts(const QStringList& lines)
{
    static const QStringList continuing{"fi", "else", "then", "elif", "done", "esac"};
    QList<int> starts;
    int depth = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.isEmpty() || line.front().isSpace() || line.startsWith('#'))
            continue;
        const QString word = line.section(' ', 0, 0).remove(';');
        if (depth == 0 && !continuing.contains(word))
            starts << i;
        if (word == "if" && !line.endsWith(" fi"))
            ++depth;
        if (word == "fi")
            --depth;
    }
    return starts;
}

// The sh running `script` (found by its command line); its process group
// holds the copy programs it started too.
pid_t scriptProcess(const QString& script)
{
    const QByteArray wanted = QByteArray("/bin/sh") + '\0' + QFile::encodeName(script) + '\0';
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (number && readAll("/proc/" + entry + "/cmdline") == wanted)
            return pid;
    }
    return 0;
}

} // namespace

class TestSwapRecovery final : public QObject {
    Q_OBJECT
    test::PrivateLockFolder m_locks;

private slots:
    void killedAfterEachStepIsCompleted_data();
    void killedAfterEachStepIsCompleted();
    void killedSwapIsCompletedAtNextStart_data();
    void killedSwapIsCompletedAtNextStart();
    void failedCopyIsReportedThenCompleted();
    void startWaitsForARunningSwap();
    void completionWaitsForTheUpdateLock();
};

void TestSwapRecovery::killedAfterEachStepIsCompleted_data()
{
    QTest::addColumn<int>("line");
    // The package of the installation below adds nothing: the same lines.
    const QStringList lines =
        update::swapScriptText("brimvale-launcher", "1.4.2", "/i/update/launcher_update_work", "/i")
            .split('\n');
    const QList<int> starts = stepStarts(lines);
    QVERIFY(starts.size() > 10);
    for (int step = 0; step < starts.size(); ++step)
        QTest::newRow(
            qPrintable(QStringLiteral("before step %1: %2").arg(step).arg(lines[starts[step]].left(48))))
            << starts[step];
}

// The script is killed (SIGKILL, by itself) between two of its steps: a
// copy of it with the kill put in runs in its place, and the next start
// meets the genuine script on disk, as it would after a real kill.
void TestSwapRecovery::killedAfterEachStepIsCompleted()
{
    QFETCH(int, line);
    Installation run;
    run.handOver();
    const QByteArray genuine = readAll(run.layout.scriptFile);
    QStringList lines = QString::fromUtf8(genuine).split('\n');
    lines.insert(line, "kill -9 $$");
    writeFile(run.layout.scriptFile, lines.join('\n').toUtf8());
    run.target().startScript(run.layout.scriptFile);
    QVERIFY(run.settled());
    if (QFileInfo::exists(run.layout.scriptFile))
        writeFile(run.layout.scriptFile, genuine);
    run.nextStartCompletes();
}

void TestSwapRecovery::killedSwapIsCompletedAtNextStart_data()
{
    // Kill moments spread over the script's second of waiting and the copy
    // after it; where each lands does not matter, only what it leaves.
    QTest::addColumn<int>("delayMs");
    const unsigned seed = qEnvironmentVariableIsSet("BRIMVALE_KILL_SEED")
                              ? unsigned(qEnvironmentVariableIntValue("BRIMVALE_KILL_SEED"))
                              : 20261215u;
    qInfo("kill moments from seed %u (BRIMVALE_KILL_SEED)", seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay(950, 1500);
    for (int i = 0; i < 6; ++i) {
        const int ms = delay(random);
        QTest::newRow(qPrintable(QStringLiteral("after %1 ms").arg(ms))) << ms;
    }
}

void TestSwapRecovery::killedSwapIsCompletedAtNextStart()
{
    QFETCH(int, delayMs);
    Installation run;
    run.handOver();
    run.target().startScript(run.layout.scriptFile);
    pid_t sh = 0;
    QVERIFY(QTest::qWaitFor([&] { return (sh = scriptProcess(run.layout.scriptFile)) != 0; }, 10000));
    QThread::msleep(delayMs);
    ::kill(-::getpgid(sh), SIGKILL);
    QVERIFY(run.settled());
    run.nextStartCompletes();
}

void TestSwapRecovery::failedCopyIsReportedThenCompleted()
{
    Installation run;
    // A folder where the package has a file: the copy fails there.
    const QString obstacle = run.layout.installFolder + "/data/3/f3";
    QFile::remove(obstacle);
    QVERIFY(QDir().mkpath(obstacle + "/inside"));
    run.handOver();
    run.target().startScript(run.layout.scriptFile);
    QVERIFY(
        QTest::qWaitFor([&] { return QFileInfo::exists(run.layout.installFolder + "/old-started"); }, 20000));
    QVERIFY(run.settled());

    QCOMPARE(run.record().kind, update::SwapRecord::Kind::Failed);
    QCOMPARE(run.record().reason, QString::fromUtf8(update::swapCopyFailed));
    // What the copy had replaced before it failed is put back.
    QVERIFY(!run.launcherIsNew());
    QCOMPARE(run.newFiles(), 0);
    QVERIFY(QFileInfo::exists(run.layout.workFolder + "/data/3/f3"));
    QVERIFY(QFileInfo::exists(run.layout.packageFile));
    QVERIFY(QFileInfo::exists(run.layout.scriptFile));

    // The start the script made reports it, once, and does not try again.
    QCOMPARE(run.settle(), PendingSwap::Failed);
    QCOMPARE(run.statuses, QStringList{"❌ Обновление до 1.4.2 не установлено: не удалось скопировать файлы. "
                                       "Повторим при следующем запуске."});
    QCOMPARE(run.record().kind, update::SwapRecord::Kind::None);

    // The next start, the obstacle gone, completes the swap.
    QVERIFY(QDir(obstacle).removeRecursively());
    run.statuses.clear();
    QCOMPARE(run.settle(), PendingSwap::HandedOver);
    QCOMPARE(run.statuses,
             QStringList{"♻️ Завершаем прерванное обновление..."});
    QVERIFY(run.settled());
    run.verifyComplete();
}

void TestSwapRecovery::startWaitsForARunningSwap()
{
    if (QStandardPaths::findExecutable("flock").isEmpty())
        QSKIP("util-linux flock is not installed");
    Installation run;
    QVERIFY(QDir(run.layout.workFolder).removeRecursively()); // nothing to complete afterwards
    // Another process holds the script's lock, as a running swap does.
    QProcess holder;
    holder.start("flock", {"-x", run.layout.scriptFile, "sleep", "1"});
    QVERIFY(holder.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return run.running(); }, 10000));

    QCOMPARE(run.settle(), PendingSwap::None);
    QCOMPARE(run.statuses, QStringList{"⏳ Идёт установка обновления, ждём её завершения..."});
    QVERIFY(holder.waitForFinished(0) || holder.state() == QProcess::NotRunning);
}

void TestSwapRecovery::completionWaitsForTheUpdateLock()
{
    Installation run;
    run.handOver();
    // Another launcher of the user is between its download and its swap:
    // completing this one would start a second swap.
    auto otherRun = std::make_unique<update::UpdateRunLock>();
    QVERIFY(otherRun->tryTake());
    QCOMPARE(run.settle(), PendingSwap::Failed);
    QCOMPARE(run.statuses, QStringList{update::UpdateRunLock::heldElsewhereText()});
    QCOMPARE(scriptProcess(run.layout.scriptFile), pid_t(0)); // started at once were it started

    otherRun.reset();
    run.statuses.clear();
    QCOMPARE(run.settle(), PendingSwap::HandedOver);
    QCOMPARE(run.statuses,
             QStringList{"♻️ Завершаем прерванное обновление..."});
    QVERIFY(run.settled());
    run.verifyComplete();
}

QTEST_GUILESS_MAIN(TestSwapRecovery)
#include "tst_swap_recovery.moc"
