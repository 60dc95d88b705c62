// A launcher copied into a temporary installation folder finds a signed
// newer version on the devserver, installs it and ends; its swap script
// puts the new files in place, writes the record and starts the new
// launcher, which finds itself up to date and stays.
#include "app/instance_guard.h"
#include "devserver_process.h"
#include "zip_fixture.h"

#include <QtTest>

#include <signal.h>

using namespace brimvale;

namespace {

constexpr auto exeName = "brimvale-launcher-e2e";

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Processes running `exe` (links resolved), found through /proc.
QList<qint64> processesRunning(const QString& exe)
{
    QList<qint64> pids;
    const QString wanted = QFileInfo(exe).canonicalFilePath();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFileInfo("/proc/" + entry + "/exe").symLinkTarget() == wanted)
            pids << pid;
    }
    return pids;
}

// Whatever a failed run leaves running from the temporary folder goes.
struct Reaper {
    QString exe;
    ~Reaper()
    {
        for (qint64 pid : processesRunning(exe))
            ::kill(pid_t(pid), SIGKILL);
    }
};

int countLines(const QString& log, const QString& line)
{
    return int(log.split('\n').count(line));
}

} // namespace

class TestUpdateEndToEnd final : public QObject {
    Q_OBJECT
private slots:
    void installsAndRestartsTheNewLauncher();
};

void TestUpdateEndToEnd::installsAndRestartsTheNewLauncher()
{
    // Short, so the launcher's guard socket fits beside its lock.
    QTemporaryDir tmp(QDir::tempPath() + "/e2e-XXXXXX");
    const QString inst = tmp.filePath("Brim vale");
    const QString exe = inst + '/' + exeName;
    const Reaper reaper{exe};
    QVERIFY(QDir().mkpath(inst));
    QVERIFY(QFile::copy(BRIMVALE_E2E_OLD, exe));
    QVERIFY(test::writeBytes(inst + "/keep.txt", "not in the package"));

    const QByteArray newLauncher = readAll(BRIMVALE_E2E_NEW);
    const QString package = tmp.filePath("package.zip");
    QVERIFY(test::writeBytes(package, test::makeZip({test::fileEntry(exeName, newLauncher),
                                                     test::fileEntry("data/readme.txt", "new data"),
                                                     test::fileEntry("version.txt", "2.0.0")})));
    const QString data = tmp.filePath("server");
    const QString origin = QStringLiteral("https://localhost:%1").arg(BRIMVALE_E2E_PORT);
    QProcess publish;
    publish.start(BRIMVALE_PUBLISH_EXE,
                  {"publish", "--key", BRIMVALE_TEST_SECRETS_DIR "/update_ed25519.pem", "--package", package,
                   "--version", "2.0.0", "--data", data, "--base-url", origin});
    QVERIFY(publish.waitForFinished(30000));
    QVERIFY2(publish.exitCode() == 0, publish.readAllStandardError().constData());

    test::DevServerProcess server;
    QVERIFY2(server.start(data, {"--port", QString::number(BRIMVALE_E2E_PORT)}), qPrintable(server.log()));

    // Everything per-user goes to the temporary folder; the new launcher
    // inherits this environment through the script.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "APPDATA"})
        environment.insert(name, tmp.filePath(QString("user/") + name));
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.setWorkingDirectory(tmp.path());
    launcher.start(exe, {});
    QVERIFY(launcher.waitForStarted(10000));
    const qint64 oldPid = launcher.processId();
    // The script ends the old launcher about a second after its start.
    QVERIFY(launcher.waitForFinished(60000));
    const QString output = QString::fromUtf8(launcher.readAllStandardOutput());
    QVERIFY2(output.contains("Update: 📝 Новая версия: 2.0.0"), qPrintable(output));
    QVERIFY2(output.contains("Update: ✅ Версия в архиве соответствует манифесту: 2.0.0"), qPrintable(output));

    // The new launcher starts and stays: up to date, it never downloads again.
    QList<qint64> restarted;
    QVERIFY(QTest::qWaitFor(
        [&] {
            restarted = processesRunning(exe);
            restarted.removeAll(oldPid);
            return !restarted.isEmpty() && readAll(inst + "/last_update.txt").split('|').size() == 3 &&
                   QDir(inst + "/update").isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        },
        30000));
    QVERIFY(QTest::qWaitFor([&] { return countLines(server.log(), "GET /launcher/version.json 200") == 2; },
                            20000));
    QTest::qWait(2000);
    QCOMPARE(processesRunning(exe), restarted);

    // The old launcher was ended by force; the new one holds the guard.
    QProcess again;
    again.setProcessEnvironment(environment);
    again.start(exe, {});
    QVERIFY(again.waitForFinished(30000));
    QCOMPARE(again.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(again.readAllStandardOutput()), app::InstanceGuard::handedOverText() + '\n');
    QCOMPARE(processesRunning(exe), restarted);
    const QString log = server.log();
    QCOMPARE(countLines(log, "GET /launcher/version.json 200"), 2);
    QCOMPARE(countLines(log, "GET /launcher/packages/launcher-2.0.0.zip 200"), 1);

    QCOMPARE(readAll(exe), newLauncher);
    QVERIFY(QFileInfo(exe).isExecutable());
    QCOMPARE(readAll(inst + "/data/readme.txt"), QByteArray("new data"));
    QCOMPARE(readAll(inst + "/version.txt"), QByteArray("2.0.0"));
    QCOMPARE(readAll(inst + "/keep.txt"), QByteArray("not in the package"));
    const QList<QByteArray> record = readAll(inst + "/last_update.txt").trimmed().split('|');
    QCOMPARE(record.size(), 3);
    QCOMPARE(record[0], QByteArray("2.0.0"));
    QVERIFY(QDir(inst + "/update").exists());

    for (qint64 pid : restarted)
        ::kill(pid_t(pid), SIGTERM);
    QVERIFY(QTest::qWaitFor([&] { return processesRunning(exe).isEmpty(); }, 10000));
}

QTEST_GUILESS_MAIN(TestUpdateEndToEnd)
#include "tst_update_e2e.moc"
