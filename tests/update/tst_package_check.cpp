// The check after the download: a comparison of what was hashed while it
// was written, unless the file changed since; then it is read again.
#include "core/fs_path.h"
#include "file_bytes.h"
#include "platform/platform.h"
#include "update/package_verification.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace brimvale;

namespace {

// Both texts are 26 bytes long and must stay equal in length: the rows that swap one for the other
// are then decided by the checksum, never by the size.
const QByteArray package("the signed package's bytes");
const QByteArray other("another package, same size");

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

// The manifest side is the same in each row, the size and digest of `package`. Rows vary what the
// download claims to have written and what happens to the file later.
class TestPackageCheck final : public QObject {
    Q_OBJECT
private slots:
    void comparesUnlessTheFileChanged_data();
    void comparesUnlessTheFileChanged();
};

void TestPackageCheck::comparesUnlessTheFileChanged_data()
{
    QTest::addColumn<QByteArray>("hashedWhileWriting");
    QTest::addColumn<qint64>("bytesWritten");
    QTest::addColumn<QString>("afterwards"); // what happens to the file after the stamp
    QTest::addColumn<QString>("problem");    // empty: accepted

    const QString mismatch = QStringLiteral("контрольная сумма пакета не совпадает с манифестом");
    const qint64 size = package.size();
    QTest::newRow("unchanged and matching") << sha256(package) << size << "nothing" << QString();
    // The file itself is right: only the comparison can have refused it.
    QTest::newRow("unchanged: the written bytes decide") << sha256(other) << size << "nothing" << mismatch;
    // The digest is right and only the count is one byte short, 25 against 26, so the size has to
    // be compared as well.
    QTest::newRow("unchanged, short")
        << sha256(package) << size - 1 << "nothing"
        << QStringLiteral("размер пакета %1 байт, а в манифесте %2").arg(size - 1).arg(size);
    // The digest from the download matches the manifest here and in the next row, so a refusal can
    // only come from reading the changed file again.
    QTest::newRow("rewritten in place") << sha256(package) << size << "rewritten" << mismatch;
    QTest::newRow("replaced by another file") << sha256(package) << size << "replaced" << mismatch;
    // The digest from the download is wrong on purpose: acceptance shows that it was dropped in
    // favour of the file's present bytes.
    QTest::newRow("replaced by the same bytes: read again, accepted")
        << sha256(other) << size << "replaced by the package" << QString();
    // A missing stamp counts as a changed file, so the wrong digest is again ignored.
    QTest::newRow("no stamp: read again") << sha256(other) << size << "no stamp" << QString();
}

void TestPackageCheck::comparesUnlessTheFileChanged()
{
    QFETCH(QByteArray, hashedWhileWriting);
    QFETCH(qint64, bytesWritten);
    QFETCH(QString, afterwards);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("launcher-update.zip"));
    test::writeFile(path, package);
    // Taken after the package is written and before the row's change, as the state that the check
    // compares the file with.
    std::optional<platform::FileStamp> stamp = platform::fileStamp(fsPath(path));
    QVERIFY(stamp);
    if (afterwards == "rewritten") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(other), other.size());
        file.close();
        // A later write: the file system's clock may not have ticked yet.
        QVERIFY(file.open(QIODevice::ReadWrite));
        // An hour back is enough, since any other time makes the stamp differ. The file was closed
        // first so that no buffered write can set the time anew afterwards.
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    } else if (afterwards.startsWith("replaced")) {
        // The new file is created while the old one still exists, so the two are distinct files
        // even when their bytes are equal. The old one has to be removed first because
        // QFile::rename() does not overwrite.
        const QString newer = dir.filePath(QStringLiteral("newer"));
        test::writeFile(newer, afterwards == "replaced" ? other : package);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(newer, path));
    } else if (afterwards == "no stamp") {
        stamp.reset();
    }

    const std::optional<QString> found = update::downloadedPackageProblem(
        path, package.size(), QString::fromLatin1(sha256(package)), bytesWritten, hashedWhileWriting, stamp);
    // No problem found becomes an empty string, which is how the rows write acceptance.
    QCOMPARE(found.value_or(QString()), problem);
}

QTEST_GUILESS_MAIN(TestPackageCheck)
#include "tst_package_check.moc"
