// An update that moves only what changed: the work folder assembled from a
// delta and the installed files must be the release byte for byte, and
// anything that cannot be trusted sends the installation to the whole
// package in the same start.
#include "file_bytes.h"
#include "install_fixture.h"
#include "private_lock_folder.h"
#include "update/delta_install.h"
#include "zip_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace brimvale;
using test::fileEntry;
using test::Installation;
using test::readAll;
using test::writeFile;

namespace {

using Files = QMap<QString, QByteArray>;

// Built from the loop counter alone, so each call gives the same bytes: `installed`, `released`
// and the rows of offer() can call it separately and still agree. Term 12 adds "95028", term 13
// adds "2944" (102947 - 100003). The loop stops once 256 KiB are reached, with i far below 271181,
// where i * 7919 would still fit an int; a much larger size needs a wider type.
QByteArray bigBytes()
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < 256 * 1024; ++i)
        bytes += QByteArray::number(i * 7919 % 100003);
    return bytes;
}

// The installed release and the next one: a large library that stays, a
// launcher and a version that change, a file that comes.
const Files installed{{"brimvale-launcher", "old launcher"},
                      {"Qt6Core.dll", bigBytes()},
                      {"data/readme.txt", "readme"},
                      {"version.txt", "1.0.0"}};
// offer() repeats the three entries that differ from `installed` as the delta's content, so a
// change here has to be made there too. The library and the readme are left out of the delta and
// must come from the installed files.
const Files released{{"brimvale-launcher", "new launcher"},
                     {"Qt6Core.dll", bigBytes()},
                     {"data/readme.txt", "readme"},
                     {"data/new.txt", "new"},
                     {"version.txt", "2.0.0"}};

QByteArray zipOf(const Files& files)
{
    QList<test::ZipEntry> entries;
    for (auto it = files.begin(); it != files.end(); ++it)
        entries << fileEntry(it.key().toUtf8(), it.value());
    return test::makeZip(entries);
}

// Lowercase hex, 64 characters, the form used for the digests both in the file list and in the
// manifest.
QString hexDigest(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// `version` is a parameter of its own so that a row can make the list name another version than
// the one its signature covers. The result is hashed, signed and served as these exact bytes;
// serializing it a second time elsewhere could break the digest.
QByteArray fileList(const Files& files, const QString& version)
{
    QJsonArray list;
    for (auto it = files.begin(); it != files.end(); ++it) {
        QJsonObject entry{{"path", it.key()}, {"size", it.value().size()}, {"sha256", hexDigest(it.value())}};
        // The flag is set for the launcher alone; the permission check at the end of
        // assemblesTheReleaseFromTheDelta() relies on it.
        if (it.key() == "brimvale-launcher")
            entry.insert("executable", true);
        list.append(entry);
    }
    return QJsonDocument(QJsonObject{{"version", version}, {"files", list}}).toJson(QJsonDocument::Compact);
}

// The signature stays empty here, because the statement to sign is made from this very value.
// Callers fill it in afterwards and must not change the address, digest or size after that.
update::SignedFile signedFile(const QString& url, const QByteArray& bytes)
{
    return {url, hexDigest(bytes), bytes.size(), {}};
}

// Hidden files and subfolders are included, so a stray file in the work folder fails a comparison
// with `released` as surely as a missing one. Keys are relative with forward slashes, as in the
// constants above. Empty folders go unnoticed.
Files filesIn(const QString& folder)
{
    Files files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readAll(path));
    }
    return files;
}

// What a row does to the delta road.
enum Change {
    None,
    InstalledTampered,
    DeltaTampered,
    BaseChangedAfterSigning,
    ListOtherKey,
    ListOtherVersion,
    DeltaExtraFile,
    DeltaTooLarge,
    ListMissing
};

} // namespace

// offer() prepares both roads to 2.0.0, the delta and the whole package; the tests then install
// and compare the work folder with `released`. Each test and row has an Installation of its own,
// so request counts and statuses start from nothing.
class TestDeltaInstall final : public QObject {
    Q_OBJECT
    test::PrivateLockFolder m_locks;

    // Installs 1.0.0 into the run's folder and offers 2.0.0 as a whole
    // package and as a delta from 1.0.0, changed as the row says.
    update::Manifest offer(Installation& run, Change change)
    {
        run.runningVersion = "1.0.0";
        for (auto it = installed.begin(); it != installed.end(); ++it)
            writeFile(run.layout.installFolder + "/" + it.key(), it.value());
        // Four bytes replace four ("0791" becomes "evil"), so the size still matches the file list
        // and only the checksum can reveal the change.
        if (change == InstalledTampered)
            writeFile(run.layout.installFolder + "/Qt6Core.dll", bigBytes().replace(0, 4, "evil"));

        const QByteArray package = zipOf(released);
        update::Manifest manifest = run.publish(package, package);
        Files changed{
            {"brimvale-launcher", "new launcher"}, {"data/new.txt", "new"}, {"version.txt", "2.0.0"}};
        if (change == DeltaExtraFile)
            changed.insert("extra.dll", "not listed");
        // With the library inside, the delta holds four of the five released files and lacks only
        // the short readme, so it saves next to nothing.
        if (change == DeltaTooLarge)
            changed.insert("Qt6Core.dll", bigBytes());
        const QByteArray delta = zipOf(changed);
        // The digest, size and signature below are taken from `delta`, while the server sends this
        // copy. One flipped bit in the middle keeps the length, which leaves the checksum as the
        // thing that differs.
        QByteArray servedDelta = delta;
        if (change == DeltaTampered)
            servedDelta[servedDelta.size() / 2] = char(servedDelta[servedDelta.size() / 2] ^ 0x01);
        // The statement signed below says 2.0.0 in every row. A list that says 3.0.0 inside
        // therefore passes the signature and digest checks and is refused for its own version
        // field.
        const QByteArray list = fileList(released, change == ListOtherVersion ? "3.0.0" : "2.0.0");

        manifest.files = signedFile(run.server.baseUrl() + "/files.json", list);
        // The other key signs the same statement, so nothing but the key differs from a good list.
        manifest.files->signature = (change == ListOtherKey ? test::Signer() : run.signer)
                                        .signature(update::filesStatement("2.0.0", *manifest.files));
        update::DeltaOffer offer{"1.0.0", signedFile(run.server.baseUrl() + "/d.zip", delta)};
        // The offer names 1.0.0 as its base, while in this row the signature covers 0.9.0. The row
        // passes only if the base version is part of what the signature protects.
        offer.file.signature = run.signer.signature(update::deltaStatement(
            "2.0.0", change == BaseChangedAfterSigning ? "0.9.0" : "1.0.0", offer.file));
        manifest.deltas = {offer};
        // Without a scripted reply the server answers 404, which the row's reason quotes.
        if (change != ListMissing)
            run.server.reply("/files.json", test::textReply(200, list));
        test::ScriptedReply reply;
        reply.pieces = {servedDelta};
        run.server.reply("/d.zip", reply);
        return manifest;
    }

private slots:
    void assemblesTheReleaseFromTheDelta();
    void fallsBackToTheWholePackage_data();
    void fallsBackToTheWholePackage();
};

void TestDeltaInstall::assemblesTheReleaseFromTheDelta()
{
    Installation run;
    const update::Manifest manifest = offer(run, None);

    QVERIFY2(run.install(manifest), qPrintable(run.statuses.join('\n')));

    const auto& layout = run.layout;
    // What it fetches, against the whole package.
    QCOMPARE(
        run.statuses.first(),
        "⬇️ Скачиваем только изменения от версии 1.0.0 (0,0 МБ из 0,1 МБ полного пакета) в: " +
            layout.packageFile);
    QVERIFY(run.statuses.contains(
        "🧩 Собираем версию 2.0.0 из изменений и установленных файлов..."));
    QVERIFY(run.statuses.contains("✅ Версия в архиве соответствует манифесту: 2.0.0"));
    QCOMPARE(run.started, QStringList{layout.scriptFile});
    QCOMPARE(filesIn(layout.workFolder), released);
    // No request for the whole package proves that the unchanged files in the work folder came
    // from the installation.
    QCOMPARE(run.server.requestCount("/p.zip"), 0);
    QCOMPARE(run.server.requestCount("/d.zip"), 1);
    // Progress is counted against the delta's size, not the package's, and its last report has
    // both numbers equal.
    QCOMPARE(run.progress.last(), QStringLiteral("%1/%1").arg(manifest.deltas[0].file.size));
#ifndef Q_OS_WIN
    // filesIn() compares contents only, so the executable bit needs a check of its own; without it
    // the new launcher could not be started.
    QVERIFY(QFileInfo(layout.workFolder + "/brimvale-launcher").permissions() & QFileDevice::ExeOwner);
#endif
}

// Each reason is the exact text expected between the brackets of the fallback status, so rewording
// a message in the update code means changing its row here. The reasons differ by step, which
// shows that the intended check refused the delta and not an earlier one.
void TestDeltaInstall::fallsBackToTheWholePackage_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("reason"); // empty: the delta is not even tried
    QTest::newRow("installed library changed")
        << int(InstalledTampered)
        << "установленный файл Qt6Core.dll изменён: контрольная сумма не совпадает со списком";
    QTest::newRow("delta tampered") << int(DeltaTampered)
                                    << "пакет изменений: контрольная сумма пакета не совпадает с манифестом";
    QTest::newRow("delta's base changed after signing")
        << int(BaseChangedAfterSigning) << "пакет изменений: подпись не прошла проверку";
    QTest::newRow("file list signed by another key")
        << int(ListOtherKey) << "список файлов: подпись не прошла проверку";
    QTest::newRow("file list of another version")
        << int(ListOtherVersion) << "список файлов другой версии (3.0.0)";
    QTest::newRow("delta brings a file the list lacks")
        << int(DeltaExtraFile) << "в пакете изменений лишний файл extra.dll";
    QTest::newRow("file list not served") << int(ListMissing) << "список файлов не скачан: HTTP 404";
    QTest::newRow("delta nearly as large as the package") << int(DeltaTooLarge) << QString();
}

// Installing must succeed in every row: a refused delta is no error for the caller, only a longer
// download.
void TestDeltaInstall::fallsBackToTheWholePackage()
{
    QFETCH(int, change);
    QFETCH(QString, reason);
    Installation run;
    const update::Manifest manifest = offer(run, Change(change));

    QVERIFY2(run.install(manifest), qPrintable(run.statuses.join('\n')));

    const QString fallback =
        "↪️ Обновление только изменений не удалось (" + reason +
        "): скачиваем полный пакет.";
    // A delta that is too large is passed over before the file list is requested, so the first
    // status is already that of the whole package and no fallback is reported.
    if (reason.isEmpty()) {
        QCOMPARE(run.statuses.first(), "⬇️ Скачиваем ZIP в: " + run.layout.packageFile);
        QCOMPARE(run.server.requestCount("/files.json"), 0);
    } else {
        QVERIFY2(run.statuses.contains(fallback), qPrintable(run.statuses.join('\n')));
    }
    QCOMPARE(run.server.requestCount("/p.zip"), 1);
    // Equality with `released` also shows that nothing of the failed attempt stays behind, such as
    // extra.dll or the altered library.
    QCOMPARE(filesIn(run.layout.workFolder), released);
    QCOMPARE(run.started, QStringList{run.layout.scriptFile});
}

QTEST_GUILESS_MAIN(TestDeltaInstall)
#include "tst_delta_install.moc"
