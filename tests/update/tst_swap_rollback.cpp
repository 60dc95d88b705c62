// A release that cannot start is put back: the sh swap script against a real
// installation, with new launchers that confirm, exit at once, hang, cannot
// load a library or are damaged; the script killed at the points of its
// rollback; and what the next start makes of each.
#include "coro_test.h"
#include "file_bytes.h"
#include "platform/platform.h"
#include "private_lock_folder.h"
#include "update/install_paths.h"
#include "update/installer.h"
#include "update/layout_names.h"
#include "update/pending_swap.h"
#include "update/previous_release.h"
#include "update/swap_script.h"
#include "update/update_record.h"

#include <QtTest>

#include <csignal>

using namespace brimvale;
using test::readAll;
using test::writeFile;
using update::PendingSwap;

namespace {

// The launchers, as shell scripts that note their start; the good new one
// confirms as the real one does once its window is up.
const QByteArray oldLauncher = "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/old-started\"\n";
const QByteArray goodLauncher = "#!/bin/sh\nd=$(dirname \"$0\")\necho $$ > \"$d/new-started\"\n"
                                "echo confirmed > \"$d/update/launcher_update_confirmed\"\n";

QByteArray brokenLauncher(const QString& kind)
{
    if (kind == "exits at once")
        return "#!/bin/sh\nexit 3\n";
    if (kind == "hangs")
        return "#!/bin/sh\nexec sleep 600\n";
    if (kind == "cannot load a library")
        return readAll(QStringLiteral(BRIMVALE_NEEDS_VANISHING));
    // The first bytes of a real program: the loader refuses the rest.
    return readAll(QStringLiteral(BRIMVALE_NEEDS_VANISHING)).left(200);
}

// Every file under `folder` with its bytes and whether it is a program; the
// update folder and the launchers' start notes are not the installation.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        if (relative.startsWith("update/") || relative.endsWith("-started") || relative == "last_update.txt")
            continue;
        files[relative] = readAll(path) + (QFileInfo(path).isExecutable() ? "\n[x]" : "");
    }
    QDirIterator dirs(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (dirs.hasNext()) {
        const QString relative = QDir(folder).relativeFilePath(dirs.next());
        if (!relative.startsWith("update"))
            files[relative + "/"] = "";
    }
    return files;
}

struct Installation {
    QTemporaryDir tmp;
    update::InstallLayout layout = update::InstallLayout::forExecutable(
        tmp.filePath(QStringLiteral("Brim 'vale' $x/brimvale-launcher")));
    QString exe = layout.installFolder + "/" + layout.exeFileName;
    QMap<QString, QByteArray> before;
    QStringList statuses;

    explicit Installation(const QByteArray& newLauncher)
    {
        writeFile(exe, oldLauncher);
        QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner);
        writeFile(layout.installFolder + "/lib/libold.so", "old lib");
        QFile::setPermissions(layout.installFolder + "/lib/libold.so",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(layout.installFolder + "/readme.txt", "old readme");
        writeFile(layout.installFolder + "/only-old.txt", "not in the package");
        before = snapshot(layout.installFolder);
        writeFile(layout.recordFile, "1.4.1|2026-01-01|10:00:00\n");

        // The package as the installer leaves it: unpacked, then the kept copies.
        writeFile(layout.packageFile, "PK");
        writeFile(layout.workFolder + "/" + layout.exeFileName, newLauncher);
        writeFile(layout.workFolder + "/lib/libold.so", "new lib");
        writeFile(layout.workFolder + "/readme.txt", "new readme");
        writeFile(layout.workFolder + "/plugins/platforms/libnew.so", "added");
        writeFile(layout.workFolder + "/added.txt", "added");
    }

    void startSwap(int confirmSeconds = update::swapConfirmSeconds)
    {
        const std::optional<QString> problem = update::keepPreviousRelease(layout, "1.4.1", "1.4.2");
        QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
        update::SwapPlan plan = update::readKeptRelease(layout)->plan();
        plan.confirmSeconds = confirmSeconds;
        writeFile(layout.scriptFile, update::swapScriptText(layout.exeFileName, "1.4.2", layout.workFolder,
                                                            layout.installFolder, plan)
                                         .toUtf8());
        target().startScript(layout.scriptFile);
    }

    update::InstallTarget target(const QString& version = "1.4.1")
    {
        update::InstallTarget target;
        target.executablePath = exe;
        target.version = version;
        // No launcher to end here: the test process must survive the script.
        target.startScript = [](const QString& script) {
            platform::startCommandScript(QFile::encodeName(script).toStdString(),
                                         {{update::swapPidVariable, "0"}});
        };
        return target;
    }

    // A start of whichever launcher is in place now.
    PendingSwap nextStart()
    {
        const bool isNew = readAll(exe) != oldLauncher;
        const auto result = test::run(update::settlePendingSwap(
            target(isNew ? "1.4.2" : "1.4.1"), [this](const QString& text) { statuses << text; }));
        if (result.failed())
            qFatal("settlePendingSwap threw: %s", qPrintable(result.error));
        return *result.value;
    }

    bool running() const
    {
        return platform::commandScriptRunning(QFile::encodeName(layout.scriptFile).toStdString());
    }
    bool settled(int ms = 60000)
    {
        return QTest::qWaitFor([this] { return !running(); }, ms);
    }
    update::SwapRecord record() const { return update::readSwapRecord(layout.recordFile); }
    QStringList updateFolder() const
    {
        return QDir(layout.updateFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Byte for byte the installation before the swap, the previous launcher
    // running again, and nothing of the update left.
    void verifyRolledBack()
    {
        QCOMPARE(snapshot(layout.installFolder), before);
        QCOMPARE(record().kind, update::SwapRecord::Kind::Failed);
        QCOMPARE(record().reason, QString::fromUtf8(update::swapRolledBack));
        QCOMPARE(record().version, "1.4.2");
        QVERIFY(QTest::qWaitFor([this] { return QFileInfo::exists(layout.installFolder + "/old-started"); },
                                10000));
        QCOMPARE(updateFolder(), QStringList());
    }
};

} // namespace

class TestSwapRollback final : public QObject {
    Q_OBJECT
    test::PrivateLockFolder m_locks;

private slots:
    void confirmedReleaseStays();
    void brokenReleaseIsPutBack_data();
    void brokenReleaseIsPutBack();
    void killedRollbackIsFinishedAtNextStart_data();
    void killedRollbackIsFinishedAtNextStart();
    void killedWaitIsConfirmedByTheNewLauncher();
    void movedInstallationCompletesInItsNewPlace();
    void olderLeftoverIsNotInstalled();
    void failureLineWithNothingPendingIsIgnored();
    void scriptFileHeldElsewhereIsWaitedForABoundedTime();
};

void TestSwapRollback::confirmedReleaseStays()
{
    Installation run(goodLauncher);
    run.startSwap();
    QVERIFY(run.settled());
    QVERIFY(QFileInfo::exists(run.layout.installFolder + "/new-started"));
    QCOMPARE(readAll(run.layout.installFolder + "/readme.txt"), "new readme");
    QCOMPARE(readAll(run.layout.installFolder + "/plugins/platforms/libnew.so"), "added");
    QCOMPARE(readAll(run.layout.installFolder + "/only-old.txt"), "not in the package");
    QCOMPARE(run.record().kind, update::SwapRecord::Kind::Succeeded);
    QCOMPARE(run.updateFolder(), QStringList());
    // The new launcher's own start finds nothing left to settle.
    QCOMPARE(run.nextStart(), PendingSwap::None);
    QCOMPARE(run.statuses, QStringList());
}

void TestSwapRollback::brokenReleaseIsPutBack_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("confirmSeconds");
    QTest::newRow("exits at once") << "exits at once" << 60;
    QTest::newRow("cannot load a library") << "cannot load a library" << 60;
    QTest::newRow("damaged executable") << "damaged executable" << 60;
    QTest::newRow("hangs before confirming") << "hangs" << 2;
}

void TestSwapRollback::brokenReleaseIsPutBack()
{
    QFETCH(QString, kind);
    QFETCH(int, confirmSeconds);
    Installation run(brokenLauncher(kind));
    QElapsedTimer clock;
    clock.start();
    run.startSwap(confirmSeconds);
    QVERIFY(run.settled());
    // A launcher that ends is not waited for until the deadline.
    if (confirmSeconds == 60)
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    run.verifyRolledBack();

    // The previous launcher's start says so once and refuses the version.
    QCOMPARE(run.nextStart(), PendingSwap::None);
    QCOMPARE(run.statuses, QStringList{update::rolledBackText("1.4.2")});
    QCOMPARE(update::refusedVersion(run.layout), QString("1.4.2"));
    run.statuses.clear();
    QCOMPARE(run.nextStart(), PendingSwap::None);
    QCOMPARE(run.statuses, QStringList());
}

void TestSwapRollback::killedRollbackIsFinishedAtNextStart_data()
{
    // The points between the rollback's steps, named by the line they precede.
    QTest::addColumn<QString>("beforeLine");
    QTest::newRow("after the launcher is back") << "  printf 'rollback|%s\\n'";
    QTest::newRow("after the mark") << "  cp -R -P --remove-destination \"$previous/.\"";
    QTest::newRow("after the kept files") << "  removeAdded";
    QTest::newRow("after the added files went") << "  printf '%s|%s|%s\\n'";
    QTest::newRow("after the record") << "  if [ \"$outcome\" = \"$rolledBack\" ]; then";
    QTest::newRow("after the clean-up") << "  $starter \"$inst/$exe\" </dev/null";
}

// The script kills itself at one point of its rollback; the next start, of
// whatever launcher is in place, finishes it and never goes on with a mixed
// installation.
void TestSwapRollback::killedRollbackIsFinishedAtNextStart()
{
    QFETCH(QString, beforeLine);
    Installation run(brokenLauncher("exits at once"));
    const std::optional<QString> problem = update::keepPreviousRelease(run.layout, "1.4.1", "1.4.2");
    QVERIFY(!problem);
    const QString genuine =
        update::swapScriptText(run.layout.exeFileName, "1.4.2", run.layout.workFolder,
                               run.layout.installFolder, update::readKeptRelease(run.layout)->plan());
    QStringList lines = genuine.split('\n');
    const qsizetype at =
        lines.indexOf(QRegularExpression("^" + QRegularExpression::escape(beforeLine) + ".*"));
    QVERIFY2(at > 0, qPrintable(beforeLine));
    lines.insert(at, "  kill -9 $$");
    writeFile(run.layout.scriptFile, lines.join('\n').toUtf8());
    run.target().startScript(run.layout.scriptFile);
    QVERIFY(run.settled());
    // The launcher in place is the previous one from the first point on.
    QCOMPARE(readAll(run.exe), oldLauncher);

    // Starts follow until one goes on to the update check; the first of them
    // may still have to finish the rollback or repeat the release's failure.
    for (int start = 0; start < 3; ++start) {
        run.statuses.clear();
        if (run.nextStart() == PendingSwap::None)
            break;
        QVERIFY(run.settled());
    }
    QCOMPARE(snapshot(run.layout.installFolder), run.before);
    QCOMPARE(update::refusedVersion(run.layout), QString("1.4.2"));
    QCOMPARE(run.updateFolder(), QStringList{QString::fromUtf8(update::names::refusedFile)});
}

// The script dies while it waits (the machine stops); the new launcher,
// started again by the player, confirms and the kept files go.
void TestSwapRollback::killedWaitIsConfirmedByTheNewLauncher()
{
    Installation run("#!/bin/sh\necho $$ > \"$(dirname \"$0\")/new-started\"\nexec sleep 600\n");
    run.startSwap();
    QVERIFY(
        QTest::qWaitFor([&] { return QFileInfo::exists(run.layout.installFolder + "/new-started"); }, 20000));
    const QByteArray wanted = QByteArray("/bin/sh") + '\0' + QFile::encodeName(run.layout.scriptFile) + '\0';
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs))
        if (readAll("/proc/" + entry + "/cmdline") == wanted)
            ::kill(entry.toInt(), SIGKILL);
    QVERIFY(run.settled());
    const qint64 launcher = readAll(run.layout.installFolder + "/new-started").trimmed().toLongLong();
    ::kill(pid_t(launcher), SIGKILL);

    QVERIFY(update::confirmPendingSwap(run.layout, "1.4.2", false));
    QCOMPARE(run.nextStart(), PendingSwap::None);
    QCOMPARE(run.statuses, QStringList());
    QCOMPARE(readAll(run.layout.installFolder + "/readme.txt"), "new readme");
    QCOMPARE(run.updateFolder(), QStringList());
}

// The script dies in its first second; the player moves the installation
// and starts it there: the swap completes with the paths of the new place.
void TestSwapRollback::movedInstallationCompletesInItsNewPlace()
{
    Installation run(goodLauncher);
    const std::optional<QString> problem = update::keepPreviousRelease(run.layout, "1.4.1", "1.4.2");
    QVERIFY(!problem);
    writeFile(run.layout.scriptFile, "#!/bin/sh\nexit 0\n"); // a script that never got to work
    const QString moved = run.tmp.filePath("Moved here");
    QVERIFY(QDir().rename(run.layout.installFolder, moved));
    run.layout = update::InstallLayout::forExecutable(moved + "/" + run.layout.exeFileName);
    run.exe = moved + "/" + run.layout.exeFileName;

    QCOMPARE(run.nextStart(), PendingSwap::HandedOver);
    QCOMPARE(run.statuses,
             QStringList{"♻️ Завершаем прерванное обновление..."});
    QVERIFY(run.settled());
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(moved + "/new-started"); }, 10000));
    QCOMPARE(readAll(moved + "/readme.txt"), "new readme");
    QCOMPARE(run.record().kind, update::SwapRecord::Kind::Succeeded);
    QCOMPARE(run.updateFolder(), QStringList());
}

// A newer build was installed by hand over a swap that never ran: the older
// swap is not completed, only cleared away.
void TestSwapRollback::olderLeftoverIsNotInstalled()
{
    Installation run(goodLauncher);
    QVERIFY(!update::keepPreviousRelease(run.layout, "1.4.1", "1.4.2"));
    writeFile(run.layout.scriptFile, "#!/bin/sh\nexit 0\n");
    const auto result = test::run(
        update::settlePendingSwap(run.target("1.5.0"), [&](const QString& text) { run.statuses << text; }));
    QCOMPARE(*result.value, PendingSwap::None);
    QCOMPARE(run.statuses, QStringList());
    QCOMPARE(readAll(run.layout.installFolder + "/readme.txt"), "old readme");
    QCOMPARE(run.updateFolder(), QStringList());
}

// A failure line whose swap is gone (the files cleared away, a restored
// backup) neither skips the update check nor is reported.
void TestSwapRollback::failureLineWithNothingPendingIsIgnored()
{
    Installation run(goodLauncher);
    QDir(run.layout.updateFolder).removeRecursively();
    writeFile(run.layout.recordFile, "1.4.2|16.12.2026|10:00:00,00|copy failed\r\n");
    QCOMPARE(run.nextStart(), PendingSwap::None);
    QCOMPARE(run.statuses, QStringList());
}

// Another program holds the script file (a backup tool, an editor): the
// start waits a bounded time, says so and goes on without updating.
void TestSwapRollback::scriptFileHeldElsewhereIsWaitedForABoundedTime()
{
    if (QStandardPaths::findExecutable("flock").isEmpty())
        QSKIP("util-linux flock is not installed");
    Installation run(goodLauncher);
    writeFile(run.layout.scriptFile, "#!/bin/sh\n");
    QProcess holder;
    holder.start("flock", {"-x", run.layout.scriptFile, "sleep", "60"});
    QVERIFY(holder.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return run.running(); }, 10000));
    update::InstallTarget target = run.target();
    target.runningSwapWait = std::chrono::milliseconds(1500);
    QElapsedTimer clock;
    clock.start();
    const auto result =
        test::run(update::settlePendingSwap(target, [&](const QString& text) { run.statuses << text; }));
    QCOMPARE(*result.value, PendingSwap::Failed);
    QVERIFY(clock.elapsed() < 20000);
    QCOMPARE(run.statuses.size(), 2);
    QCOMPARE(run.statuses.last(), "⚠️ Файл " + run.layout.scriptFile +
                                      " занят другой программой: в этот раз обновление пропущено.");
    holder.kill();
    holder.waitForFinished();
}

QTEST_GUILESS_MAIN(TestSwapRollback)
#include "tst_swap_rollback.moc"
