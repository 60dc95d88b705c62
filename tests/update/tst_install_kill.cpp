// The installation run in a child process that is killed (SIGKILL) before a
// system call of its download, its package check, its unpacking or its
// hand-over to the swap script; then the next start. Points: the first and
// the last call of each phase and seeded random ones between (seed printed;
// BRIMVALE_KILL_SEED picks another). Whatever the point, the installation
// stays whole (old or new, never half), the next start clears what the
// killed run left, and the update then completes.
#include "file_bytes.h"
#include "install_fixture.h"
#include "platform/platform.h"
#include "private_lock_folder.h"
#include "syscall_kill.h"
#include "update/pending_swap.h"
#include "update/swap_script.h"
#include "update/update_record.h"
#include "zip_fixture.h"

#include <QtTest>

#include <cstring>
#include <random>
#include <unistd.h>

using namespace brimvale;

namespace {

const char* const childFlag = "--install-child";
constexpr int dataFiles = 60;
enum Phase { StartUp, Download, Check, Unpack, HandOver, Phases = HandOver };
const char* const phaseNames[] = {"start-up", "download", "check", "unpacking", "hand-over"};

using test::readAll;
using test::writeFile;

// The new one confirms its start, as the real one does once its window is up.
QByteArray launcher(const char* tag)
{
    QByteArray text = QByteArray("#!/bin/sh\necho $$ > \"$(dirname \"$0\")/") + tag + "-started\"\n";
    if (QByteArray(tag) == "new")
        text += "echo confirmed > \"$(dirname \"$0\")/update/launcher_update_confirmed\"\n";
    return text;
}

QString dataFile(int i)
{
    return QStringLiteral("data/%1/f%2").arg(i % 6).arg(i);
}

void say(const QByteArray& line)
{
    const QByteArray text = line + '\n';
    if (::write(1, text.constData(), size_t(text.size())) < 0)
        ::_exit(3);
}

// The child: one installation, as the launcher runs it, that starts the
// real swap script and hands it its own process id to end. Its statuses and
// progress on standard output mark the phases.
int installInChild(const QStringList& args)
{
    config::overrideForTesting({.updatePublicKey = QByteArray::fromBase64(args[6].toLatin1())});
    update::InstallTarget target;
    target.executablePath = args[0];
    target.startScript = [](const QString& script) {
        platform::startCommandScript(QFile::encodeName(script).toStdString(),
                                     {{update::swapPidVariable, std::to_string(::getpid())}});
    };
    update::Manifest manifest{args[1], args[2], args[3], args[4].toLongLong(), args[5], {}, {}};
    const auto result = test::run(update::installUpdate(
        target, manifest, [](const QString& text) { say(text.toUtf8()); },
        [](const update::UpdateProgress& p) {
            say("progress " + QByteArray::number(p.received) + '/' + QByteArray::number(p.total));
        }));
    return result.value && *result.value ? 0 : 1;
}

int phaseOf(const QByteArray& written)
{
    if (written.startsWith("⬇️"))
        return Download;
    if (written.startsWith("progress ")) {
        const QList<QByteArray> counts = written.mid(9).trimmed().split('/');
        return counts.size() == 2 && counts[0] == counts[1] ? Check : -1;
    }
    if (written.startsWith("📦"))
        return Unpack;
    if (written.startsWith("✅"))
        return HandOver;
    return -1;
}

// An installation of the old version with data files, and a newer signed
// package of the same files, a launcher and some incompressible bytes,
// served in pieces.
struct KilledInstall : test::Installation {
    update::Manifest manifest;
    QStringList settled;

    QString exe() const { return layout.installFolder + '/' + layout.exeFileName; }

    KilledInstall()
    {
        writeFile(exe(), launcher("old"));
        QFile::setPermissions(exe(), QFile::permissions(exe()) | QFile::ExeOwner);
        QList<test::ZipEntry> entries{test::fileEntry(layout.exeFileName.toUtf8(), launcher("new"))};
        for (int i = 0; i < dataFiles; ++i) {
            writeFile(layout.installFolder + '/' + dataFile(i), "old");
            entries << test::fileEntry(dataFile(i).toUtf8(), "new");
        }
        QByteArray noise(96 * 1024, Qt::Uninitialized);
        std::mt19937 bytes(7);
        for (char& c : noise)
            c = char(bytes());
        entries << test::fileEntry("blob.bin", noise, 0) << test::fileEntry("version.txt", "2.0.0");
        const QByteArray package = test::makeZip(entries);
        manifest = publish(package, package);
        test::ScriptedReply reply;
        for (qsizetype at = 0; at < package.size(); at += 16 * 1024)
            reply.pieces << package.mid(at, 16 * 1024);
        reply.pauseMs = 5;
        server.reply("/p.zip", reply);
    }

    test::TracedRun runChild(std::optional<test::KillPoint> killAt = std::nullopt)
    {
        return test::runTraced({QCoreApplication::applicationFilePath(), childFlag, exe(), manifest.version,
                                manifest.url, manifest.sha256, QString::number(manifest.size),
                                manifest.signature, QString::fromLatin1(signer.publicKey.toBase64())},
                               Phases, phaseOf, killAt);
    }

    // The next start's side: scripts it starts end nobody (no launcher runs).
    update::InstallTarget realTarget()
    {
        update::InstallTarget target;
        target.executablePath = exe();
        target.version = launcherIsNew() ? "2.0.0" : "1.0.0"; // the launcher in place starts
        target.startScript = [](const QString& script) {
            platform::startCommandScript(QFile::encodeName(script).toStdString(),
                                         {{update::swapPidVariable, "0"}});
        };
        return target;
    }

    bool scriptRunning() const
    {
        return platform::commandScriptRunning(QFile::encodeName(layout.scriptFile).toStdString());
    }
    bool launcherIsNew() const { return readAll(exe()).contains("new-"); }
    int newFiles() const
    {
        int count = 0;
        for (int i = 0; i < dataFiles; ++i)
            count += readAll(layout.installFolder + '/' + dataFile(i)) == "new";
        return count;
    }
    // The update's own files left in the update folder.
    QStringList leftovers() const
    {
        QStringList left;
        for (const QString& path : QStringList{layout.packageFile, layout.workFolder, layout.scriptFile,
                                               layout.updateFolder + "/launcher_update_previous",
                                               layout.updateFolder + "/launcher_update_previous.txt"} +
                                       layout.scriptLeftovers())
            if (QFileInfo::exists(path))
                left << QFileInfo(path).fileName();
        return left;
    }
};

} // namespace

class TestInstallKill final : public QObject {
    Q_OBJECT
    QList<qint64> m_phaseCalls;

private slots:
    void initTestCase();
    void killedInstallRecovers_data();
    void killedInstallRecovers();
};

void TestInstallKill::initTestCase()
{
    KilledInstall install;
    const test::TracedRun whole = install.runChild();
    QVERIFY2(whole.exitCode == 0, whole.output.constData());
    m_phaseCalls = whole.phaseCalls;
    for (int phase = Download; phase <= HandOver; ++phase) {
        qInfo("%s: %lld system calls", phaseNames[phase], m_phaseCalls[phase]);
        QVERIFY(m_phaseCalls[phase] > 0);
    }
    QVERIFY(QTest::qWaitFor([&] { return !install.scriptRunning(); }, 60000));
    QVERIFY(install.launcherIsNew());
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(install.layout.installFolder + "/new-started"); },
                            20000));
}

void TestInstallKill::killedInstallRecovers_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<qint64>("call");
    const unsigned seed = qEnvironmentVariableIsSet("BRIMVALE_KILL_SEED")
                              ? unsigned(qEnvironmentVariableIntValue("BRIMVALE_KILL_SEED"))
                              : 20261215u;
    qInfo("kill points from seed %u (BRIMVALE_KILL_SEED)", seed);
    std::mt19937 random(seed);
    for (int phase = Download; phase <= HandOver; ++phase) {
        // A run's count of calls varies by a few (waits that poll, signal
        // timing): the last point keeps a margin so that every run reaches it.
        const qint64 last =
            std::max<qint64>(0, m_phaseCalls[phase] - 1 - std::max<qint64>(3, m_phaseCalls[phase] / 4));
        QList<qint64> calls{0, last};
        std::uniform_int_distribution<qint64> any(0, last);
        calls << any(random) << any(random);
        for (qint64 call : calls)
            QTest::newRow(qPrintable(QStringLiteral("%1, call %2 of %3")
                                         .arg(phaseNames[phase])
                                         .arg(call)
                                         .arg(m_phaseCalls[phase])))
                << phase << call;
    }
}

void TestInstallKill::killedInstallRecovers()
{
    QFETCH(int, phase);
    QFETCH(qint64, call);
    KilledInstall install;
    const test::TracedRun killed = install.runChild(test::KillPoint{phase, call});
    QVERIFY2(killed.killed, "the point was not reached");
    qInfo("killed before system call %ld", killed.killedBefore);
    // Before the hand-over nothing of the installation has changed.
    if (phase < HandOver) {
        QCOMPARE(install.newFiles(), 0);
        QVERIFY(!install.launcherIsNew());
        QVERIFY(!QFileInfo::exists(install.layout.recordFile));
    }

    // The next start: the swap, if one was handed over, is waited for or
    // completed; otherwise nothing of the killed run stays.
    const auto settled = test::run(update::settlePendingSwap(
        install.realTarget(), [&install](const QString& text) { install.settled << text; }));
    QVERIFY2(!settled.failed(), qPrintable(settled.error));
    QVERIFY(QTest::qWaitFor([&] { return !install.scriptRunning(); }, 60000));
    qInfo("next start: %s", qPrintable(install.settled.join(" / ")));
    if (!install.launcherIsNew()) {
        // It goes on with the old installation, which is whole.
        QCOMPARE(*settled.value, update::PendingSwap::None);
        QCOMPARE(install.newFiles(), 0);
        QCOMPARE(install.leftovers(), QStringList{});
        const auto again = test::run(update::installUpdate(
            install.realTarget(), install.manifest, [](const QString&) {},
            [](const update::UpdateProgress&) {}));
        QVERIFY(again.value && *again.value);
        QVERIFY(QTest::qWaitFor([&] { return !install.scriptRunning(); }, 60000));
    }
    QCOMPARE(install.newFiles(), dataFiles);
    QVERIFY(install.launcherIsNew());
    QVERIFY(QFileInfo(install.exe()).isExecutable());
    const update::SwapRecord record = update::readSwapRecord(install.layout.recordFile);
    QCOMPARE(record.kind, update::SwapRecord::Kind::Succeeded);
    QCOMPARE(record.version, "2.0.0");
    QCOMPARE(install.leftovers(), QStringList{});
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(install.layout.installFolder + "/new-started"); },
                            20000));
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 9 && std::strcmp(argv[1], childFlag) == 0)
        return installInChild(app.arguments().mid(2));
    // Before any child starts: they inherit it and lock in the suite's folder.
    const brimvale::test::PrivateLockFolder locks;
    TestInstallKill test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_install_kill.moc"
