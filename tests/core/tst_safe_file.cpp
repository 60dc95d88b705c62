// Whole-file saves: the new content in place or the old file untouched, and
// a failure that says why, on a disk that really refuses the write.
#include "core/safe_file.h"
#include "full_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>

using namespace brimvale;

namespace {

const QByteArray previous = "the previous file, 28 bytes.";

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

void writePlain(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QStringList entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral(".filler")); // FullDisk's own
    return names;
}

// What saveFile threw, or nullopt when it went through.
std::optional<QString> problemOf(const QString& path, const QByteArray& content,
                                 FileAccess access = FileAccess::Usual)
{
    try {
        saveFile(path, content, access);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

} // namespace

class TestSafeFile final : public QObject {
    Q_OBJECT

private slots:
    void init() { m_disk = std::make_unique<test::FullDisk>(); }
    void initTestCase() { qInfo("full disk made by %s", qPrintable(test::FullDisk().how())); }

    void savesWholeContent_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::addColumn<bool>("ownerOnly");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("new file") << false << false << QByteArray("{\"a\":1}");
        QTest::newRow("replaces a longer file") << true << false << QByteArray("short");
        QTest::newRow("owner only") << true << true << QByteArray("secret");
        QTest::newRow("empty content") << true << false << QByteArray();
        QTest::newRow("larger than any buffer") << false << false << noise(1 << 18);
    }

    void savesWholeContent()
    {
        QFETCH(bool, earlier);
        QFETCH(bool, ownerOnly);
        QFETCH(QByteArray, content);
        if (earlier)
            writePlain(file(), previous);
        QCOMPARE(problemOf(file(), content, ownerOnly ? FileAccess::OwnerOnly : FileAccess::Usual),
                 std::nullopt);
        QCOMPARE(readAll(file()), content);
        QCOMPARE(entries(m_disk->path()), QStringList{"saved.json"});
        // POSIX modes; on Windows the file takes its folder's access rules.
#ifdef Q_OS_UNIX
        if (ownerOnly) {
            const QFileDevice::Permissions mode =
                QFile::permissions(file()) &
                ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
            QCOMPARE(mode, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
#endif
    }

    // Qt 6.4's QSaveFile reported success here and left a 0-byte file when
    // the content sat in its buffer until the commit.
    void fullDiskKeepsThePreviousFile_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::addColumn<qint64>("room");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no room, small content") << true << qint64(0) << QByteArray("{\"token\":\"new\"}");
        QTest::newRow("room for part of it") << true << qint64(8192) << noise(64 * 1024);
        QTest::newRow("no earlier file") << false << qint64(0) << QByteArray("new");
    }

    void fullDiskKeepsThePreviousFile()
    {
        QFETCH(bool, earlier);
        QFETCH(qint64, room);
        QFETCH(QByteArray, content);
        if (earlier)
            writePlain(file(), previous);
        m_disk->fill(room);
        const std::optional<QString> problem = problemOf(file(), content);
        m_disk->release();

        QVERIFY(problem);
        QCOMPARE(*problem, "cannot write " + QDir::toNativeSeparators(file()) + ": " + m_disk->reason());
        QCOMPARE(readAll(file()), earlier ? previous : QByteArray("<no file>"));
        QCOMPARE(entries(m_disk->path()), earlier ? QStringList{"saved.json"} : QStringList{});
        // Once there is room again, the same save goes through.
        QCOMPARE(problemOf(file(), content), std::nullopt);
        QCOMPARE(readAll(file()), content);
    }

    // Writing through a link would replace whatever it points at. POSIX: on
    // Windows QFile::link makes a shell shortcut, and Wine makes no links.
#ifdef Q_OS_UNIX
    void refusesASymbolicLink()
    {
        const QString target = m_disk->path() + "/elsewhere.txt";
        writePlain(target, previous);
        QVERIFY(QFile::link(target, file()));
        const std::optional<QString> problem = problemOf(file(), "replacement");
        QVERIFY(problem && problem->contains("symbolic link"));
        QCOMPARE(readAll(target), previous);
        QVERIFY(QFileInfo(file()).isSymbolicLink());
    }
#endif

    void createOnceNeverReplaces()
    {
        const auto bytes = [](const char* text) {
            return std::span(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
        };
        const std::filesystem::path path = QFile::encodeName(file()).toStdString();
        QVERIFY(platform::createFileSafely(path, bytes("first"), FileAccess::OwnerOnly));
        QVERIFY(!platform::createFileSafely(path, bytes("second"), FileAccess::OwnerOnly));
        QCOMPARE(readAll(file()), QByteArray("first"));
        QCOMPARE(entries(m_disk->path()), QStringList{"saved.json"});

        m_disk->fill(0);
        const std::filesystem::path other = QFile::encodeName(m_disk->path() + "/other").toStdString();
        QVERIFY_THROWS_EXCEPTION(std::system_error,
                                 platform::createFileSafely(other, bytes("x"), FileAccess::Usual));
        m_disk->release();
        QCOMPARE(entries(m_disk->path()), QStringList{"saved.json"});
    }

    // A write the disk takes only in part used to fail as "Unknown error".
    void writeAllNamesTheReason()
    {
        QFile out(m_disk->path() + "/package.zip");
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray bytes = noise(64 * 1024);
        m_disk->fill(8192);
        const std::optional<QString> problem = writeAll(out, bytes.constData(), bytes.size());
        m_disk->release();
        // Qt keeps the system's final full stop (Windows); the reason has none.
        QString words = problem.value_or("<no problem>");
        if (words.endsWith('.'))
            words.chop(1);
        QCOMPARE(words, m_disk->reason());
    }

private:
    std::unique_ptr<test::FullDisk> m_disk;
    QString file() const
    {
        return m_disk->path() + "/saved.json";
    }
};

BRIMVALE_FULL_DISK_TEST_MAIN(TestSafeFile)
#include "tst_safe_file.moc"
