// A launcher copied into a temporary installation folder finds a signed
// newer version on the devserver (or on a real web server serving the same
// published folder, or through a real proxy), installs it and ends; its swap
// script puts the new files in place, writes the record and starts the new
// launcher, which finds itself up to date and stays.
#include "app/instance_guard.h"
#include "devserver_process.h"
#include "web_server.h"
#include "zip_fixture.h"

#include <QtTest>

#include <signal.h>
#include <unistd.h>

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

using test::countLines;
using Files = QMap<QString, QByteArray>;

// Every file of `files` is in `folder` with those bytes.
QString differences(const QString& folder, const Files& files)
{
    QStringList wrong;
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (readAll(folder + '/' + it.key()) != it.value())
            wrong << it.key();
    }
    return wrong.join(", ");
}

// A launcher copied into a temporary installation folder, its per-user
// folders in the same place, and a devserver offering `package` as 2.0.0.
struct Installation {
    using Kind = test::WebServer::Kind;
    // Short, so the launcher's guard socket fits beside its lock.
    QTemporaryDir tmp{QDir::tempPath() + "/e2e-XXXXXX"};
    QString inst = tmp.filePath("Brim vale");
    QString exe = inst + '/' + exeName;
    Reaper reaper{exe};
    test::DevServerProcess server;
    // Set before the first publish: a real web server serves the published
    // folder instead of the devserver, or a proxy carries every request of
    // a launcher whose origin is not a loopback one.
    std::optional<Kind> webServer;
    std::optional<Kind> proxyKind;
    test::WebServer web;
    test::WebServer proxy;
    bool serving = false;

    QString origin() const
    {
        return QStringLiteral("https://%1:%2")
            .arg(proxyKind ? "brimvale.test" : "localhost")
            .arg(BRIMVALE_E2E_PORT);
    }
    QString serverLog() { return webServer ? web.log() : server.log(); }

    bool startServers(const QString& data, QString* error)
    {
        if (proxyKind && !proxy.start(*proxyKind)) {
            *error = proxy.error();
            return false;
        }
        if (webServer) {
            if (!web.start(*webServer, data, BRIMVALE_E2E_PORT)) {
                *error = web.error();
                return false;
            }
        } else if (!server.start(data, {"--port", QString::number(BRIMVALE_E2E_PORT)})) {
            *error = server.log();
            return false;
        }
        return true;
    }

    bool publish(const QByteArray& packageLauncher, QString* error, const QString& version = "2.0.0")
    {
        const char* oldLauncher = proxyKind ? BRIMVALE_E2E_OLD_PROXIED : BRIMVALE_E2E_OLD;
        if (!QFileInfo::exists(exe) && (!QDir().mkpath(inst) || !QFile::copy(oldLauncher, exe) ||
                                        !test::writeBytes(inst + "/keep.txt", "not in the package"))) {
            *error = "cannot set up the installation";
            return false;
        }
        return publishRelease(
            {{exeName, packageLauncher}, {"data/readme.txt", "new data"}, {"version.txt", version.toUtf8()}},
            version, error);
    }

    // A release as the publisher packs it, offered from now on.
    bool publishRelease(const Files& files, const QString& version, QString* error)
    {
        const QString package = tmp.filePath("package-" + version + ".zip");
        QList<test::ZipEntry> entries;
        for (auto it = files.begin(); it != files.end(); ++it)
            entries << test::fileEntry(it.key().toUtf8(), it.value());
        if (!test::writeBytes(package, test::makeZip(entries))) {
            *error = "cannot write " + package;
            return false;
        }
        const QString data = tmp.filePath("server");
        QProcess publish;
        publish.start(BRIMVALE_PUBLISH_EXE,
                      {"publish", "--key", BRIMVALE_TEST_SECRETS_DIR "/update_ed25519.pem", "--package",
                       package, "--version", version, "--data", data, "--base-url", origin()});
        if (!publish.waitForFinished(30000) || publish.exitCode() != 0) {
            *error = QString::fromUtf8(publish.readAllStandardError());
            return false;
        }
        // The running server serves the new manifest.
        if (serving)
            return true;
        serving = startServers(data, error);
        return serving;
    }

    // Everything per-user goes to the temporary folder; a launcher started
    // by the swap script inherits this environment. A stored token makes
    // each start that gets past its update check ask the devserver about
    // it, which marks the end of that check in the server's log.
    void prepare(QProcess& launcher)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "APPDATA"})
            environment.insert(name, tmp.filePath(QString("user/") + name));
        // The system's proxy setting, as a player's environment has it.
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
            environment.remove(name);
        if (proxyKind)
            environment.insert("https_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()));
        const QString preferences = tmp.filePath("user/XDG_CONFIG_HOME/Brimvale/BrimvaleLauncher.conf");
        QDir().mkpath(QFileInfo(preferences).path());
        QFile file(preferences);
        if (file.open(QIODevice::WriteOnly))
            file.write("[General]\ntoken=e2e-not-issued\n");
        launcher.setProcessEnvironment(environment);
        launcher.setWorkingDirectory(tmp.path());
    }

    // Starts the installed launcher, which installs the package and is ended
    // by the script; then waits for the launcher the script started, which
    // must stay. Returns its process ids.
    QList<qint64> updateAndRestart(QString* output, int earlierStarts = 0)
    {
        QProcess launcher;
        prepare(launcher);
        launcher.start(exe, {});
        if (!launcher.waitForStarted(10000))
            return {};
        const qint64 oldPid = launcher.processId();
        // The script ends the old launcher about a second after its start.
        if (!launcher.waitForFinished(60000)) {
            *output = QString::fromUtf8(launcher.readAllStandardOutput());
            return {};
        }
        *output = QString::fromUtf8(launcher.readAllStandardOutput());
        QList<qint64> restarted;
        // The waits end early or time out; the caller judges what they left.
        (void)QTest::qWaitFor(
            [&] {
                restarted = processesRunning(exe);
                restarted.removeAll(oldPid);
                return !restarted.isEmpty() && readAll(inst + "/last_update.txt").split('|').size() == 3 &&
                       QDir(inst + "/update").isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
            },
            30000);
        (void)QTest::qWaitFor(
            [&] { return countLines(serverLog(), "GET /launcher/version.json 200") == 2 + earlierStarts; },
            20000);
        // The restarted launcher is done with its update check, and with any
        // wrong second download, once it asks about the stored token.
        (void)QTest::qWaitFor(
            [&] {
                return countLines(serverLog(), "GET /api/auth/validate-token 401") == 1 + earlierStarts / 2;
            },
            20000);
        return processesRunning(exe) == restarted ? restarted : QList<qint64>{};
    }

    void stop(const QList<qint64>& pids)
    {
        for (qint64 pid : pids)
            ::kill(pid_t(pid), SIGTERM);
        (void)QTest::qWaitFor([&] { return processesRunning(exe).isEmpty(); }, 10000);
    }
};

} // namespace

class TestUpdateEndToEnd final : public QObject {
    Q_OBJECT
private slots:
    void installsAndRestartsTheNewLauncher_data();
    void installsAndRestartsTheNewLauncher();
    void installsAMislabelledPackageOnlyOnce();
    void rollsBackAReleaseThatCannotStart_data();
    void rollsBackAReleaseThatCannotStart();
    void keepsAGoodReleaseWithTheServiceDown();
    void updatesOnlyWhatChanged();
    void startsWithoutItsOwnPath();
};

using Kind = test::WebServer::Kind;
using OptionalKind = std::optional<Kind>;
Q_DECLARE_METATYPE(OptionalKind)

void TestUpdateEndToEnd::installsAndRestartsTheNewLauncher_data()
{
    QTest::addColumn<OptionalKind>("webServer");
    QTest::addColumn<OptionalKind>("proxy");
    QTest::addColumn<QString>("packageLine"); // the server's line for the package itself
    const QString direct = "GET /launcher/packages/launcher-2.0.0.zip 200";
    const QString redirected = "GET /cdn/launcher-2.0.0.zip 200";
    QTest::newRow("stand-in services") << OptionalKind() << OptionalKind() << direct;
    QTest::newRow("nginx") << OptionalKind(Kind::Nginx) << OptionalKind() << redirected;
    QTest::newRow("nginx closing after each answer")
        << OptionalKind(Kind::NginxClosing) << OptionalKind() << redirected;
    QTest::newRow("Apache httpd") << OptionalKind(Kind::Apache) << OptionalKind() << redirected;
    QTest::newRow("through squid") << OptionalKind() << OptionalKind(Kind::Squid) << direct;
    QTest::newRow("through tinyproxy") << OptionalKind() << OptionalKind(Kind::Tinyproxy) << direct;
}

void TestUpdateEndToEnd::installsAndRestartsTheNewLauncher()
{
    QFETCH(OptionalKind, webServer);
    QFETCH(OptionalKind, proxy);
    QFETCH(QString, packageLine);
    Installation installation;
    installation.webServer = webServer;
    installation.proxyKind = proxy;
    const QByteArray newLauncher = readAll(proxy ? BRIMVALE_E2E_NEW_PROXIED : BRIMVALE_E2E_NEW);
    QString error;
    QVERIFY2(installation.publish(newLauncher, &error), qPrintable(error));
    QString output;
    const QList<qint64> restarted = installation.updateAndRestart(&output);
    QVERIFY2(output.contains("Update: 📝 Новая версия: 2.0.0"), qPrintable(output + installation.serverLog()));
    QVERIFY2(output.contains("Update: ✅ Версия в архиве соответствует манифесту: 2.0.0"), qPrintable(output));

    // The new launcher starts and stays: up to date, it never downloads again.
    QVERIFY2(!restarted.isEmpty(), qPrintable(output + installation.serverLog()));
    const QString log = installation.serverLog();

    // The old launcher was ended by force; the new one holds the guard.
    QProcess again;
    installation.prepare(again);
    again.start(installation.exe, {});
    QVERIFY(again.waitForFinished(30000));
    QCOMPARE(again.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(again.readAllStandardOutput()), app::InstanceGuard::handedOverText() + '\n');
    QCOMPARE(processesRunning(installation.exe), restarted);
    QCOMPARE(countLines(log, "GET /launcher/version.json 200"), 2);
    QCOMPARE(countLines(log, packageLine), 1);
    QCOMPARE(countLines(log, "GET /api/auth/validate-token 401"), 1);
    if (proxy) {
        // Every request went through the proxy: one tunnel each, to the
        // origin's name (the launcher never resolved it itself).
        const QString tunnel = QStringLiteral("CONNECT brimvale.test:%1").arg(BRIMVALE_E2E_PORT);
        const QString tunnels = installation.proxy.log();
        QCOMPARE(countLines(tunnels, tunnel) + countLines(tunnels, tunnel + " 200"), 4);
    }

    const QString& inst = installation.inst;
    QCOMPARE(readAll(installation.exe), newLauncher);
    QVERIFY(QFileInfo(installation.exe).isExecutable());
    QCOMPARE(readAll(inst + "/data/readme.txt"), QByteArray("new data"));
    QCOMPARE(readAll(inst + "/version.txt"), QByteArray("2.0.0"));
    QCOMPARE(readAll(inst + "/keep.txt"), QByteArray("not in the package"));
    const QList<QByteArray> record = readAll(inst + "/last_update.txt").trimmed().split('|');
    QCOMPARE(record.size(), 3);
    QCOMPARE(record[0], QByteArray("2.0.0"));
    QVERIFY(QDir(inst + "/update").exists());
    installation.stop(restarted);
}

// An operator published a build that still reports 1.0.0 as 2.0.0: the
// launcher it brings must not download and swap again at every start.
void TestUpdateEndToEnd::installsAMislabelledPackageOnlyOnce()
{
    Installation installation;
    QString error;
    QVERIFY2(installation.publish(readAll(BRIMVALE_E2E_OLD), &error), qPrintable(error));
    QString output;
    const QList<qint64> restarted = installation.updateAndRestart(&output);
    QVERIFY2(output.contains("Update: ✅ Версия в архиве соответствует манифесту: 2.0.0"), qPrintable(output));
    QVERIFY2(!restarted.isEmpty(), qPrintable(installation.server.log()));
    QCOMPARE(countLines(installation.server.log(), "GET /launcher/packages/launcher-2.0.0.zip 200"), 1);
    QCOMPARE(countLines(installation.server.log(), "GET /api/auth/validate-token 401"), 1);
    installation.stop(restarted);

    // Started again by the player: the same answer, said on the way.
    QProcess launcher;
    installation.prepare(launcher);
    launcher.start(installation.exe, {});
    QVERIFY(launcher.waitForStarted(10000));
    const QString skipped =
        "Update: ⚠️ Версия 2.0.0 только что установлена, но лаунчер сообщает "
        "версию "
        "1.0.0. Повторная установка пропущена.";
    QString seen;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     seen += QString::fromUtf8(launcher.readAllStandardOutput());
                     return seen.contains(skipped);
                 },
                 30000),
             qPrintable(seen));
    launcher.terminate();
    QVERIFY(launcher.waitForFinished(10000));
    QCOMPARE(countLines(installation.server.log(), "GET /launcher/packages/launcher-2.0.0.zip 200"), 1);
}

void TestUpdateEndToEnd::rollsBackAReleaseThatCannotStart_data()
{
    QTest::addColumn<QByteArray>("launcher");
    QTest::newRow("exits at once") << QByteArray("#!/bin/sh\nexit 3\n");
    QTest::newRow("cannot load a library") << readAll(BRIMVALE_NEEDS_VANISHING);
    QTest::newRow("damaged executable") << readAll(BRIMVALE_E2E_NEW).left(4096);
}

// A release whose launcher cannot start is put back within the start that
// installed it: the previous launcher runs again, reaches its session check,
// says nothing more about that version and never fetches it again; a later
// good release still installs.
void TestUpdateEndToEnd::rollsBackAReleaseThatCannotStart()
{
    QFETCH(QByteArray, launcher);
    Installation installation;
    QString error;
    QVERIFY2(installation.publish(launcher, &error), qPrintable(error));
    const QByteArray oldLauncher = readAll(installation.exe);

    QProcess first;
    installation.prepare(first);
    first.start(installation.exe, {});
    QVERIFY(first.waitForFinished(60000));
    const QString& inst = installation.inst;
    // The previous launcher, started again by the script, checks the stored
    // token once it has settled the rollback and skipped the refused version.
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return countLines(installation.server.log(), "GET /api/auth/validate-token 401") == 1; },
            60000),
        qPrintable(installation.server.log()));
    const QList<qint64> running = processesRunning(installation.exe);
    QCOMPARE(running.size(), 1);
    QCOMPARE(readAll(installation.exe), oldLauncher);
    QVERIFY(QFileInfo(installation.exe).isExecutable());
    QVERIFY(!QFileInfo::exists(inst + "/data") && !QFileInfo::exists(inst + "/version.txt"));
    QCOMPARE(readAll(inst + "/keep.txt"), QByteArray("not in the package"));
    QCOMPARE(QDir(inst + "/update").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"launcher_update_refused.txt"});
    QCOMPARE(countLines(installation.server.log(), "GET /launcher/packages/launcher-2.0.0.zip 200"), 1);
    QCOMPARE(countLines(installation.server.log(), "GET /launcher/version.json 200"), 2);
    installation.stop(running);

    // A later, good release goes through as usual.
    QVERIFY2(installation.publish(readAll(BRIMVALE_E2E_NEW), &error, "2.0.1"), qPrintable(error));
    QString output;
    const QList<qint64> restarted = installation.updateAndRestart(&output, 2);
    QVERIFY2(!restarted.isEmpty(), qPrintable(output + installation.server.log()));
    QCOMPARE(readAll(installation.exe), readAll(BRIMVALE_E2E_NEW));
    QCOMPARE(readAll(inst + "/version.txt"), QByteArray("2.0.1"));
    installation.stop(restarted);
}

// The new launcher confirms before any answer of the service: a release is
// kept even when the update service is down at its first start.
void TestUpdateEndToEnd::keepsAGoodReleaseWithTheServiceDown()
{
    Installation installation;
    QString error;
    QVERIFY2(installation.publish(readAll(BRIMVALE_E2E_NEW), &error), qPrintable(error));
    QProcess first;
    installation.prepare(first);
    first.start(installation.exe, {});
    QVERIFY(first.waitForFinished(60000));
    installation.server.stop();
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return QDir(installation.inst + "/update")
                                .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) &&
                            processesRunning(installation.exe).size() == 1;
                 },
                 60000),
             qPrintable(QDir(installation.inst + "/update").entryList().join(' ')));
    QCOMPARE(readAll(installation.exe), readAll(BRIMVALE_E2E_NEW));
    QCOMPARE(readAll(installation.inst + "/last_update.txt").trimmed().split('|').size(), 3);
    installation.stop(processesRunning(installation.exe));
}

// Releases that change the launcher but not its large data move only the
// launcher: 1.0.0, installed from its own published package, takes 2.0.0 as
// a delta from 1.0.0, and 2.0.0 takes 3.0.0 as a delta from 2.0.0; each
// time the folder ends up holding the release's package byte for byte.
void TestUpdateEndToEnd::updatesOnlyWhatChanged()
{
    Installation installation;
    QRandomGenerator random(20261218);
    QByteArray assets(16 * 1024 * 1024, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(assets.data()), assets.size() / 4);
    const auto release = [&](const char* launcher, const QString& version) {
        return Files{{exeName, readAll(launcher)},
                     {"data/assets.pak", assets},
                     {"data/readme.txt", "data"},
                     {"version.txt", version.toUtf8()}};
    };
    const Files first = release(BRIMVALE_E2E_OLD, "1.0.0");
    QVERIFY(QDir().mkpath(installation.inst + "/data"));
    for (auto it = first.begin(); it != first.end(); ++it)
        QVERIFY(test::writeBytes(installation.inst + '/' + it.key(), it.value()));
    QVERIFY(QFile::setPermissions(installation.exe,
                                  QFile::permissions(installation.exe) | QFileDevice::ExeOwner));
    QString error;
    QVERIFY2(installation.publishRelease(first, "1.0.0", &error), qPrintable(error));

    int starts = 0;
    for (const auto& [launcher, from, to] :
         {std::tuple{BRIMVALE_E2E_NEW, "1.0.0", "2.0.0"}, std::tuple{BRIMVALE_E2E_NEXT, "2.0.0", "3.0.0"}}) {
        const Files next = release(launcher, to);
        QVERIFY2(installation.publishRelease(next, to, &error), qPrintable(error));
        QString output;
        const QList<qint64> restarted = installation.updateAndRestart(&output, starts);
        starts += 2;
        QVERIFY2(!restarted.isEmpty(), qPrintable(output + installation.server.log()));
        QVERIFY2(
            output.contains(
                QStringLiteral(
                    "Update: ⬇️ Скачиваем только изменения от версии %1")
                    .arg(from)),
            qPrintable(output));
        const QString log = installation.server.log();
        QCOMPARE(countLines(
                     log, QStringLiteral("GET /launcher/packages/launcher-%1-from-%2.zip 200").arg(to, from)),
                 1);
        QCOMPARE(countLines(log, QStringLiteral("GET /launcher/packages/launcher-%1.zip 200").arg(to)), 0);
        QCOMPARE(differences(installation.inst, next), QString());
        QVERIFY(QFileInfo(installation.exe).isExecutable());
        installation.stop(restarted);
    }
}

// Without its own path (here: no /proc) the launcher cannot find its update
// record; it must still come up instead of hanging before its first line.
void TestUpdateEndToEnd::startsWithoutItsOwnPath()
{
#ifdef __SANITIZE_ADDRESS__
    QSKIP("AddressSanitizer's runtime needs /proc");
#endif
    if (::geteuid() != 0 || QStandardPaths::findExecutable("unshare").isEmpty())
        QSKIP("hiding /proc needs root and unshare");
    Installation installation;
    QVERIFY(QDir().mkpath(installation.inst));
    QVERIFY(QFile::copy(BRIMVALE_E2E_OLD, installation.exe));
    QProcess launcher;
    installation.prepare(launcher);
    launcher.start("unshare", {"--mount", "--propagation", "private", "sh", "-c",
                               "mount -t tmpfs none /proc && exec \"$0\"", installation.exe});
    QVERIFY(launcher.waitForStarted(10000));
    // No devserver listens: the check fails at once and the start goes on.
    QString seen;
    const bool cameUp = QTest::qWaitFor(
        [&] {
            seen += QString::fromUtf8(launcher.readAllStandardOutput());
            return seen.contains("Update: ❌ Не удалось получить манифест обновления.");
        },
        30000);
    launcher.kill();
    launcher.waitForFinished(10000);
    QVERIFY2(cameUp, qPrintable(seen + QString::fromUtf8(launcher.readAllStandardError())));
}

QTEST_GUILESS_MAIN(TestUpdateEndToEnd)
#include "tst_update_e2e.moc"
