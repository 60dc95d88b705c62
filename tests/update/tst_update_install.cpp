// The installation sequence against a scripted server and a temporary
// installation folder: the hand-over, the refusals of unsigned or altered
// packages, the packaged version report, failures (a full disk among them)
// and the update record.
#include "file_bytes.h"
#include "full_disk.h"
#include "install_fixture.h"
#include "left_lock_file.h"
#include "platform/platform.h"
#include "private_lock_folder.h"
#include "update/previous_release.h"
#include "update/update_record.h"
#include "update/update_run_lock.h"
#include "update/user_locks.h"
#include "zip_fixture.h"

#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace brimvale;
using test::fileEntry;
using test::Installation;
using test::Signer;

namespace {

// Begins the status of an installation that stopped with an error. Rows append the reason, and
// tests compare beginnings, so the rest of a message may vary.
const QString refusal = QStringLiteral("❌ Ошибка при обновлении: ");

// What a row of the refusal table does to the manifest or the served bytes.
enum Change { NoSignature, OtherKey, VersionAltered, NoSize, Tampered, Shorter, Longer };
// What a row of the failure table breaks.
enum Failure { NotZip, UpdateFolderBlocked, NotFound, StartFails };

using test::readAll;
using test::writeFile;

// Lists files and folders at any depth, hidden ones too, as paths relative to the folder. The
// iterator promises no order, so the names are sorted to compare equal with a fixed list. A folder
// that does not exist gives an empty list.
QStringList listing(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

// Random bytes hardly compress, so the size asked for is also about the size that takes up room on
// a disk. The array starts uninitialized, which is fine as the loop writes each byte before it is
// read.
QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// The script's bytes as the system's command interpreter reads them.
QByteArray scriptBytes(const QString& text)
{
    return QByteArray::fromStdString(brimvale::platform::encodeForCommandScript(text.toUtf8().toStdString()));
}

// The marker is what version.txt holds. The other entries stay the same, so rows that differ in
// the marker differ in nothing else.
QByteArray samplePackage(const QByteArray& marker = "2.0.0")
{
    return test::makeZip({fileEntry("brimvale-launcher", "new launcher"), fileEntry("data/readme.txt", "r"),
                          fileEntry("version.txt", marker)});
}

} // namespace

// Tests that install build an Installation of their own, so no folder, server or status list
// passes from one to the next. The lock folder in m_locks is shared, so a lock must be free again
// when a test ends.
class TestUpdateInstall final : public QObject {
    Q_OBJECT
    test::PrivateLockFolder m_locks;

private slots:
    void installsAndHandsOver();
    void refusesUntrustedPackages_data();
    void refusesUntrustedPackages();
    void emptyKeyRefusesEverything();
    void reportsPackagedVersion_data();
    void reportsPackagedVersion();
    void failuresKeepTheLauncher_data();
    void failuresKeepTheLauncher();
    void writesRecordSilently();
    void holdsTheUserUpdateLock_data();
    void holdsTheUserUpdateLock();
    void fullDiskIsReportedAndCleared_data();
    void fullDiskIsReportedAndCleared();
#ifdef Q_OS_WIN
    void cmdScriptInTheOemCodePage();
#endif
};

// Follows one good update through everything it leaves: statuses, work folder, kept release,
// script and record. The folder is first given leftovers and old files, to show what is cleared,
// what is kept and what stays untouched.
void TestUpdateInstall::installsAndHandsOver()
{
    Installation run;
    const auto& layout = run.layout;
    // The work folder is listed in full below, so this file would show up there if the folder were
    // not emptied before unpacking.
    writeFile(layout.workFolder + "/stale.txt", "from an earlier run");
    // The update folder, unlike the work folder, is not wiped: a file the installation does not
    // know must survive.
    writeFile(layout.updateFolder + "/other.txt", "not ours");
    writeFile(layout.recordFile, "1.0.0|15.12.2026|10:00:00.12\r\n");
    // What the package replaces is kept for a rollback; what it adds is listed.
    writeFile(layout.installFolder + "/brimvale-launcher", "old launcher");
    writeFile(layout.installFolder + "/data/readme.txt", "old readme");
    const QByteArray package = samplePackage();
    // Together with the clock read at the end, this brackets the time that the new record may
    // carry.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();

    QVERIFY2(run.install(run.publish(package, package)), qPrintable(run.statuses.join('\n')));

    // The whole list is compared, so the order is fixed too: the version in the archive is
    // reported before the script is announced.
    const QStringList expected{"⬇️ Скачиваем ZIP в: " + layout.packageFile,
                               "📦 Распаковка ZIP...", "✅ Версия в архиве соответствует манифесту: 2.0.0",
                               "🚀 Запускаем swap-скрипт: " + layout.scriptFile, "📝 Новая версия: 2.0.0"};
    QCOMPARE(run.statuses, expected);
    QCOMPARE(run.started, QStringList{layout.scriptFile});
    // Both places take the same number: the last report must say that all bytes of the package
    // have arrived.
    QCOMPARE(run.progress.last(), QStringLiteral("%1/%1").arg(package.size()));
    QCOMPARE(listing(layout.workFolder),
             (QStringList{"brimvale-launcher", "data", "data/readme.txt", "version.txt"}));
    QCOMPARE(readAll(layout.updateFolder + "/other.txt"), QByteArray("not ours"));
    QCOMPARE(readAll(layout.packageFile), package);

    // Holds just what the package replaces. version.txt is missing since there was no earlier one,
    // so it is listed as added instead, and a rollback can delete it.
    QCOMPARE(listing(layout.updateFolder + "/launcher_update_previous"),
             (QStringList{"brimvale-launcher", "data", "data/readme.txt"}));
    QCOMPARE(readAll(layout.updateFolder + "/launcher_update_previous/data/readme.txt"), "old readme");
    const std::optional<update::KeptRelease> kept = update::readKeptRelease(layout);
    QVERIFY(kept);
    QCOMPARE(kept->to, "2.0.0");
    QCOMPARE(kept->addedFiles, QStringList{"version.txt"});
    // The data folder existed before the update, so a rollback must not remove it.
    QCOMPARE(kept->addedFolders, QStringList());

    const QByteArray script = readAll(layout.scriptFile);
    // The expected script is built from the plan read back from disk, which ties the script to the
    // very release that was kept.
    QCOMPARE(script, scriptBytes(update::swapScriptText(layout.exeFileName, "2.0.0", layout.workFolder,
                                                        layout.installFolder, kept->plan())));
    QVERIFY(!script.contains('\r'));

    const QList<QByteArray> record = readAll(layout.recordFile).split('|');
    // Two fields are the launcher's own form. The earlier record had three, so this also shows
    // that it was replaced and not extended.
    QCOMPARE(record.size(), 2);
    QCOMPARE(record[0], QByteArray("2.0.0"));
    bool number = false;
    const qint64 written = record[1].toLongLong(&number);
    QVERIFY2(number && written >= before && written <= QDateTime::currentMSecsSinceEpoch(), record[1]);
}

// The last column tells when the refusal comes. 0 means that the manifest alone was enough and
// nothing was fetched; 1 means that the package had to be downloaded to find the fault.
void TestUpdateInstall::refusesUntrustedPackages_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("requests");
    QTest::newRow("no signature") << int(NoSignature) << "в манифесте нет подписи" << 0;
    QTest::newRow("signed by another key") << int(OtherKey) << "подпись манифеста не прошла проверку" << 0;
    QTest::newRow("version changed after signing")
        << int(VersionAltered) << "подпись манифеста не прошла проверку" << 0;
    QTest::newRow("no size") << int(NoSize) << "в манифесте нет контрольной суммы или размера пакета" << 0;
    QTest::newRow("tampered package")
        << int(Tampered) << "контрольная сумма пакета не совпадает с манифестом" << 1;
    QTest::newRow("package shorter than signed") << int(Shorter) << "размер пакета" << 1;
    QTest::newRow("package larger than signed")
        << int(Longer) << "пакет больше заявленного в манифесте размера" << 1;
}

void TestUpdateInstall::refusesUntrustedPackages()
{
    QFETCH(int, change);
    QFETCH(QString, reason);
    QFETCH(int, requests);
    Installation run;
    const QByteArray package = samplePackage();
    QByteArray served = package;
    // One flipped bit in the middle keeps the size as signed, so just the checksum can tell the
    // difference.
    if (change == Tampered)
        served[served.size() / 2] = char(served[served.size() / 2] ^ 0x01);
    if (change == Shorter)
        served.chop(1);
    if (change == Longer)
        served += "extra";
    // publish describes and signs its first argument and serves the second. The changes below come
    // after signing, so the signature still belongs to the manifest as it was.
    update::Manifest manifest = run.publish(package, served);
    if (change == NoSignature)
        manifest.signature.clear();
    // A signer of its own replaces the signature with one made by a key that the installation does
    // not expect.
    if (change == OtherKey)
        Signer().sign(manifest);
    if (change == VersionAltered)
        manifest.version = "9.9.9";
    // A size of -1 stands for none. The row expects this to be named as the reason, not a failed
    // signature.
    if (change == NoSize)
        manifest.size = -1;

    QVERIFY(!run.install(manifest));
    QVERIFY2(run.statuses.last().startsWith(refusal + reason), qPrintable(run.statuses.last()));
    // Proves the moment of the refusal as well as the reason, since a late refusal would have cost
    // a request.
    QCOMPARE(run.server.requestCount("/p.zip"), requests);
    QVERIFY(run.started.isEmpty());
    // A refused package must not be unpacked, and no record may claim that an update took place.
    QVERIFY(!QFileInfo::exists(run.layout.workFolder));
    QVERIFY(!QFileInfo::exists(run.layout.recordFile));
}

void TestUpdateInstall::emptyKeyRefusesEverything()
{
    Installation run;
    const QByteArray package = samplePackage();
    const update::Manifest manifest = run.publish(package, package);
    // The control: the same manifest passes with the right key, so the two refusals below come
    // from the key alone.
    QCOMPARE(update::signatureProblem(manifest, run.signer.publicKey), std::nullopt);
    QVERIFY(update::signatureProblem(manifest, QByteArray()));
    // A key cut short must be reported as a problem, like an empty one, and not be taken for the
    // full key.
    QVERIFY(update::signatureProblem(manifest, run.signer.publicKey.left(31)));
}

// The version in the package is only reported, it does not decide: the installation succeeds in
// each row. A version that differs gives no status at all.
void TestUpdateInstall::reportsPackagedVersion_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QString>("report"); // empty: none
    QTest::newRow("same version") << samplePackage("2.0.0")
                                  << "✅ Версия в архиве соответствует манифесту: 2.0.0";
    // The text is compared exactly, so a line break at the end already makes it another version,
    // and the report stays away.
    QTest::newRow("trailing line break") << samplePackage("2.0.0\n") << "";
    QTest::newRow("other version") << samplePackage("1.9.0") << "";
    QTest::newRow("not UTF-8")
        << samplePackage("2.0\xff")
        << "⚠️ Не удалось прочитать версию из распакованных файлов: the file is "
           "not "
           "valid UTF-8";
    // Only version.txt at the top of the package counts.
    QTest::newRow("only in a subfolder")
        << test::makeZip({fileEntry("brimvale-launcher", "x"), fileEntry("sub/version.txt", "2.0.0")}) << "";
    QTest::newRow("absent") << test::makeZip({fileEntry("brimvale-launcher", "x")}) << "";
}

void TestUpdateInstall::reportsPackagedVersion()
{
    QFETCH(QByteArray, package);
    QFETCH(QString, report);
    Installation run;
    QVERIFY(run.install(run.publish(package, package)));
    QStringList reports;
    // Keeps just the two marks a version report can begin with, so that the rows need not repeat
    // the statuses common to all installations.
    for (const QString& status : run.statuses) {
        if (status.startsWith("✅") || status.startsWith("⚠️"))
            reports << status;
    }
    QCOMPARE(reports, report.isEmpty() ? QStringList{} : QStringList{report});
}

// The record is written before the shell is started, so the last row is the one that leaves a
// record although the installation failed.
void TestUpdateInstall::failuresKeepTheLauncher_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("lastStatus"); // its beginning
    QTest::addColumn<bool>("recordWritten");
    QTest::newRow("package is not a ZIP") << int(NotZip) << refusal + "Not a zip archive" << false;
    QTest::newRow("update folder cannot be made")
        << int(UpdateFolderBlocked) << refusal + "не удалось создать папку" << false;
    QTest::newRow("download refused with 404") << int(NotFound) << "❌ Ошибка при скачивании." << false;
    QTest::newRow("shell cannot be started") << int(StartFails) << refusal + "no shell today" << true;
}

void TestUpdateInstall::failuresKeepTheLauncher()
{
    QFETCH(int, failure);
    QFETCH(QString, lastStatus);
    QFETCH(bool, recordWritten);
    Installation run;
    // The bytes that are no archive are described and signed like any package, so they pass size
    // and checksum, and the failure comes from unpacking.
    const QByteArray package = failure == NotZip ? QByteArray("plain text, not an archive") : samplePackage();
    const update::Manifest manifest = run.publish(package, package);
    // A plain file under the folder's name keeps the folder from being created.
    if (failure == UpdateFolderBlocked)
        writeFile(run.layout.updateFolder, "a file where the update folder belongs");
    // Replaces the reply that publish set up, so it has to come after it.
    if (failure == NotFound)
        run.server.reply("/p.zip", test::textReply(404, "gone", "text/plain"));
    run.startFails = failure == StartFails;

    QVERIFY(!run.install(manifest));
    QVERIFY2(run.statuses.last().startsWith(lastStatus), qPrintable(run.statuses.join('\n')));
    QCOMPARE(QFileInfo::exists(run.layout.recordFile), recordWritten);
    // The downloaded file is not deleted when unpacking fails.
    if (failure == NotZip)
        QCOMPARE(readAll(run.layout.packageFile), package);
    // Takes the two statuses before the final error: the script and the new version are both
    // announced before the start is tried.
    if (failure == StartFails) {
        const QStringList tail = run.statuses.mid(run.statuses.size() - 3, 2);
        QCOMPARE(tail,
                 (QStringList{"🚀 Запускаем swap-скрипт: " + run.layout.scriptFile, "📝 Новая версия: 2.0.0"}));
    }
}

// Saving replaces whatever record was there, also one in the script's form. The time is in
// milliseconds since 1970, which has 13 digits at present, as in 1765791234567.
void TestUpdateInstall::writesRecordSilently()
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath("last_update.txt");
    writeFile(path, "1.0.0|15.12.2026|10:00:00.12\r\n");
    update::saveUpdateInfo(path, "1.4.0");
    QVERIFY(QRegularExpression("^1\\.4\\.0\\|[1-9][0-9]{12}$")
                .match(QString::fromUtf8(readAll(path)))
                .hasMatch());

    // The parent folder does not exist and is not created, so the write must fail. The caller gets
    // no sign of it.
    const QString nowhere = tmp.filePath("missing/last_update.txt");
    update::saveUpdateInfo(nowhere, "1.4.0"); // must neither throw nor report
    QVERIFY(!QFileInfo::exists(nowhere));
}

// The disk fills up at one step of the installation. Before, the download
// and the unpacking failed with "Unknown error" and left the disk full, and
// the script and the record became 0-byte files while the installation
// reported success and started the empty script.
void TestUpdateInstall::holdsTheUserUpdateLock_data()
{
    QTest::addColumn<bool>("heldElsewhere");
    QTest::addColumn<QString>("leftBy"); // host of a lock file no live process holds; empty: none
    QTest::addColumn<bool>("packageIsZip");
    QTest::addColumn<bool>("installed");
    QTest::newRow("installed") << false << QString() << true << true;
    QTest::newRow("failed") << false << QString() << false << false;
    QTest::newRow("another run holds it") << true << QString() << true << false;
    // Before, such a file skipped every update for good.
    QTest::newRow("file left on another machine") << false << "brimvale-elsewhere" << true << true;
    QTest::newRow("file naming a live process of that name") << false << test::thisHost() << true << true;
}

// Asks for the lock at each status, from inside the run, and again after it. A probe is a second
// lock object, as another launcher would have.
void TestUpdateInstall::holdsTheUserUpdateLock()
{
    QFETCH(bool, heldElsewhere);
    QFETCH(QString, leftBy);
    QFETCH(bool, packageIsZip);
    QFETCH(bool, installed);
    // A probe that gets the lock gives it back when the lambda returns, so asking does not change
    // the answer of the next call.
    const auto lockHeld = [] {
        update::UpdateRunLock probe;
        return !probe.tryTake();
    };
    // Declared at the level of the slot so that, once taken, the lock stays held for the whole
    // installation below.
    update::UpdateRunLock otherRun;
    if (heldElsewhere)
        QVERIFY(otherRun.tryTake());
    // Leaves the file before the run begins. The run must get past it, as the file by itself does
    // not mean that anyone holds the lock.
    if (!leftBy.isEmpty())
        test::leaveLockFile(update::updateRunLockPath(), leftBy);
    Installation run;
    const QByteArray package = packageIsZip ? samplePackage() : QByteArray("not an archive");
    const update::Manifest manifest = run.publish(package, package);
    QList<bool> heldAtEachStep;
    run.onStatus = [&](const QString&) { heldAtEachStep << lockHeld(); };

    QCOMPARE(run.install(manifest), installed);
    if (heldElsewhere) {
        // Nothing of the installation is touched, nothing fetched.
        QCOMPARE(run.statuses, QStringList{update::UpdateRunLock::heldElsewhereText()});
        QVERIFY(!QFileInfo::exists(run.layout.updateFolder));
        QCOMPARE(run.server.requestCount("/p.zip"), 0);
        return;
    }
    // From the first step until the script runs, no other run can take it;
    // afterwards, or after a failure, the next run can.
    QCOMPARE(heldAtEachStep, QList<bool>(run.statuses.size(), true));
    QCOMPARE(run.started.size(), installed ? 1 : 0);
    // Holds after success and after failure alike, so a failed run does not block the next one.
    QVERIFY(!lockHeld());
}

// Each row fills the disk at another step and names what may remain. Partly written files have to
// be gone, and only the last row, where just the record is lost, still counts as installed.
void TestUpdateInstall::fullDiskIsReportedAndCleared_data()
{
    QTest::addColumn<QString>("fullFrom"); // the status before which the disk fills; empty: from the start
    QTest::addColumn<qint64>("room");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QStringList>("lastStatuses"); // their beginnings; %1 stands for the system's reason
    QTest::addColumn<QStringList>("leftInUpdateFolder");
    // The script's name depends on the platform, so it is taken from a layout. The path given is
    // made up, as only the file name is used.
    const QString script =
        QFileInfo(update::InstallLayout::forExecutable("/x/brimvale-launcher").scriptFile).fileName();
    // 8192 bytes cannot hold a package with 64 KiB of noise. The partial download is removed, and
    // the earlier script stays, since the work folder was not touched yet.
    QTest::newRow("while downloading")
        << QString() << qint64(8192) << false
        << QStringList{"❌ Ошибка скачивания: %1", "❌ Ошибка при скачивании."} << QStringList{script};
    // The package is complete and stays. The work folder goes with its partial content, and the
    // earlier script was already removed before unpacking.
    QTest::newRow("while unpacking") << "📦" << qint64(8192) << false
                                     << QStringList{"📦 Распаковка ZIP...", refusal + "«big.bin»: %1"}
                                     << QStringList{"launcher-update.zip"};
    // An earlier script goes before the work folder changes: a script on disk
    // always stands for a complete work folder.
    QTest::newRow("writing the swap script")
        << "✅" << qint64(0) << false << QStringList{refusal + "cannot write "}
        << QStringList{"launcher-update.zip", "launcher_update_work"};
    // By now the script is whole, so the update goes on and the script is started. The earlier
    // record stays in place.
    QTest::newRow("writing the update record")
        << "📝" << qint64(0) << true << QStringList{"📝 Новая версия: 2.0.0"}
        << QStringList{"launcher-update.zip", "launcher_update_previous", "launcher_update_previous.txt",
                       "launcher_update_work", script};
}

void TestUpdateInstall::fullDiskIsReportedAndCleared()
{
    QFETCH(QString, fullFrom);
    QFETCH(qint64, room);
    QFETCH(bool, installed);
    QFETCH(QStringList, lastStatuses);
    QFETCH(QStringList, leftInUpdateFolder);
    // Declared before the installation that lives on it, so it is destroyed after it.
    test::FullDisk disk;
    Installation run(disk.path());
    const auto& layout = run.layout;
    // Earlier content that differs from anything a new run would write, so the checks at the end
    // can tell an untouched file from a new or a cut one.
    const QByteArray oldScript = "the script of an earlier run";
    const QByteArray oldRecord = "1.0.0|15.12.2026|10:00:00.12\r\n";
    writeFile(layout.scriptFile, oldScript);
    writeFile(layout.recordFile, oldRecord);
    const QByteArray package =
        test::makeZip({fileEntry("brimvale-launcher", "new launcher"),
                       fileEntry("big.bin", noise(64 * 1024), 0), fileEntry("version.txt", "2.0.0")});
    const update::Manifest manifest = run.publish(package, package);
    // Fills only after the fixture has written its own files. Any earlier and the setup itself
    // would fail.
    if (fullFrom.isEmpty())
        disk.fill(room);
    // The callback runs while the installation waits, so the disk is full exactly when the step
    // after this status begins.
    run.onStatus = [&](const QString& status) {
        if (!fullFrom.isEmpty() && status.startsWith(fullFrom))
            disk.fill(room);
    };

    const bool answer = run.install(manifest);
    // Freed before the first check, because a failing check leaves the slot at once.
    disk.release();

    QCOMPARE(answer, installed);
    QCOMPARE(run.started.size(), installed ? 1 : 0);
    const QStringList tail = run.statuses.mid(run.statuses.size() - lastStatuses.size());
    for (qsizetype i = 0; i < lastStatuses.size(); ++i) {
        // The reason is filled in only where the row has a place for it, as arg warns about a text
        // without one.
        const QString expected =
            lastStatuses[i].contains("%1") ? lastStatuses[i].arg(disk.reason()) : lastStatuses[i];
        // value(i) gives an empty string when there are too few statuses, so the check fails with
        // the full list printed instead of reading out of range.
        QVERIFY2(tail.value(i).startsWith(expected), qPrintable(run.statuses.join('\n')));
    }
    // The path stands in the middle of this message, so the table holds its beginning and the
    // system's reason is checked at the end here.
    if (fullFrom == "✅")
        QVERIFY2(run.statuses.last().endsWith(": " + disk.reason()), qPrintable(run.statuses.last()));
    // Keeps names without a slash, that is, the entries at the top of the update folder. What lies
    // inside them does not matter here.
    QCOMPARE(listing(layout.updateFolder).filter(QRegularExpression("^[^/]+$")), leftInUpdateFolder);
    // The script and the record are whole: the new ones, or the earlier ones.
    if (installed)
        QCOMPARE(readAll(layout.scriptFile),
                 scriptBytes(update::swapScriptText(layout.exeFileName, "2.0.0", layout.workFolder,
                                                    layout.installFolder,
                                                    update::readKeptRelease(layout)->plan())));
    else
        QCOMPARE(readAll(layout.scriptFile),
                 leftInUpdateFolder.contains(QFileInfo(layout.scriptFile).fileName())
                     ? oldScript
                     : QByteArray("<no file>"));
    // Holds in all rows, the installed one included: a record that cannot be written must leave
    // the earlier one whole, not cut to nothing.
    QCOMPARE(readAll(layout.recordFile), oldRecord);
}

#ifdef Q_OS_WIN
namespace {

// Code page 866 (the Russian OEM page), written out here for Cyrillic and
// ASCII so the expectation does not come from the code under test.
QByteArray inCodePage866(const QString& text)
{
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // ASCII keeps its value. The letters come in two runs: U+0410 to U+043F go to 0x80 to
        // 0xAF, and U+0440 to U+044F to 0xE0 to 0xEF. The two forms of U+0401 and U+0451 have
        // places of their own, 0xF0 and 0xF1. Other characters end the program, so a gap in the
        // mapping cannot pass unnoticed.
        if (u < 0x80)
            out += char(u);
        else if (u >= 0x0410 && u <= 0x043f)
            out += char(0x80 + (u - 0x0410));
        else if (u >= 0x0440 && u <= 0x044f)
            out += char(0xe0 + (u - 0x0440));
        else if (u == 0x0401 || u == 0x0451)
            out += char(u == 0x0401 ? 0xf0 : 0xf1);
        else
            qFatal("no place in code page 866 for U+%04X", unsigned(u));
    }
    return out;
}

} // namespace

// cmd reads a script in the console's OEM code page: a folder with Cyrillic
// letters must survive whatever that page is. The installation uses the cmd
// script by its name.
void TestUpdateInstall::cmdScriptInTheOemCodePage()
{
    Installation run;
    // Replaces the fixture's layout before publishing and installing, so that all paths of this
    // run contain Cyrillic letters and a blank.
    run.layout = update::InstallLayout::forExecutable(run.tmp.filePath("Брим Вейл/brimvale-launcher.exe"));
    QVERIFY(run.install(run.publish(samplePackage(), samplePackage())));
    QVERIFY2(run.layout.scriptFile.endsWith(R"(\Брим Вейл\update\swap_update.cmd)"),
             qPrintable(run.layout.scriptFile));
    QCOMPARE(run.started, QStringList{run.layout.scriptFile});
    const QString text =
        update::swapScriptText("brimvale-launcher.exe", "2.0.0", run.layout.workFolder,
                               run.layout.installFolder, update::readKeptRelease(run.layout)->plan());
    // The folder reaches cmd through the script's own place, so the bytes are
    // ASCII: the same in the Russian OEM page as in UTF-8 and any other page.
    QVERIFY2(text.contains(R"(xcopy "%~dp0launcher_update_work\*" "%~dp0..\")"), qPrintable(text));
    const QByteArray script = readAll(run.layout.scriptFile);
    // Puts the active page into the log, since the outcome of this test can depend on the machine
    // it runs on.
    qInfo("OEM code page %u", GetOEMCP());
    QCOMPARE(script, text.toUtf8());
    // UTF-8 and page 866 agree on ASCII alone, so passing both comparisons proves that no Cyrillic
    // letter got into the script.
    QCOMPARE(script, inCodePage866(text));
    QVERIFY(!script.contains('\r'));
}
#endif

BRIMVALE_FULL_DISK_TEST_MAIN(TestUpdateInstall)
#include "tst_update_install.moc"
