// Unpacking rules: what reaches the work folder, what is skipped in silence
// and what ends the unpacking with an error.
#include "update/zip_extractor.h"
#include "zip_fixture.h"

#include <QtTest>

#include <filesystem>

using namespace brimvale;
using test::fileEntry;
using test::folderEntry;
using test::linkEntry;
using test::ZipEntry;
namespace fs = std::filesystem;

// Test tables store their cells by metatype, so the type of the "entries" column is declared here,
// at global scope as the macro requires.
Q_DECLARE_METATYPE(QList<ZipEntry>)

namespace {

// A path as text with "/" between its parts (Windows: from its UTF-16 form,
// which any name has).
QString text(const fs::path& path)
{
#ifdef Q_OS_WIN
    // The generic form already has "/" between parts, so expected lists read the same on every
    // platform.
    return QString::fromStdWString(path.generic_wstring());
#else
    // Decodes with the inverse of the encodeName that tree() applies to its root, so non-ASCII
    // names survive the round trip.
    return QFile::decodeName(path.string().c_str());
#endif
}

// Everything under `root`, links not followed: "dir/", "file=content" and
// "link -> target", sorted.
QStringList tree(const QString& root)
{
    QStringList lines;
#ifdef Q_OS_WIN
    const fs::path base(root.toStdWString());
#else
    const fs::path base(QFile::encodeName(root).toStdString());
#endif
    // Without the follow_directory_symlink option the iterator lists a link to a folder but does
    // not enter it, so a link cannot pull outside files into the listing or loop.
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
        const QString relative = text(it->path().lexically_relative(base));
        // Must be asked before is_directory(), which follows links: a link to a folder would
        // otherwise be listed as "dir/".
        if (it->is_symlink()) {
            // The target is the stored text, not the resolved path, so a row can check how it was
            // written, such as "../x.txt".
            lines << relative + " -> " + text(fs::read_symlink(it->path()));
        } else if (it->is_directory()) {
            lines << relative + '/';
        } else {
            QFile f(text(it->path()));
            f.open(QIODevice::ReadOnly);
            lines << relative + '=' + QString::fromUtf8(f.readAll());
        }
    }
    // Directory order is unspecified, and rows are compared as ordered lists. Expected lists must
    // therefore be in code unit order: "work/" before "work/a.txt=A", "café" before "ж".
    lines.sort();
    return lines;
}

// What one run left behind; an empty `error` means the extractor reported success.
struct Unpacked {
    std::optional<QString> error;
    QStringList tree; // of the temporary folder holding "work"
};

Unpacked unpack(const QByteArray& archive)
{
    // Deleted on return, so everything a test needs has to be copied into the result first. "work"
    // sits one level down, which makes an entry that climbs out by one folder visible as a line
    // without the "work/" prefix.
    QTemporaryDir tmp;
    const QString zipPath = tmp.filePath(QStringLiteral("package.zip"));
    test::writeBytes(zipPath, archive);
    QDir(tmp.path()).mkpath(QStringLiteral("work"));
    Unpacked result;
    result.error = update::ZipExtractor::extract(zipPath, tmp.filePath(QStringLiteral("work")));
    // Removed before listing, or "package.zip" would appear in every result.
    QFile::remove(zipPath);
    result.tree = tree(tmp.path());
    return result;
}

ZipEntry withMode(ZipEntry entry, quint32 mode)
{
    // Goes into the archive as given, type bits included, unless it is 0, which makeZip replaces
    // with the usual mode.
    entry.unixMode = mode;
    return entry;
}

ZipEntry madeOnDos(ZipEntry entry)
{
    // makeZip then stores no Unix mode at all, so a folder can be told only by the final slash of
    // its name.
    entry.madeOnUnix = false;
    return entry;
}

} // namespace

// QtTest runs each test slot once per row of the slot with the same name plus "_data"; the two
// must keep matching names.
class TestZipExtractor final : public QObject {
    Q_OBJECT
private slots:
    void writesWhatBelongsInside_data();
    void writesWhatBelongsInside();
    void stopsAtBadData_data();
    void stopsAtBadData();
};

void TestZipExtractor::writesWhatBelongsInside_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<QStringList>("expected");

    // "sub/" and "sub/deep/" appear only because a file needs them; "empty/" holds nothing and
    // leaves no trace.
    QTest::newRow("methods, subfolders, no empty folders")
        << QList<ZipEntry>{fileEntry("a.txt", "A", 0), folderEntry("empty/"),
                           fileEntry("sub/deep/b.txt", "B", 8), fileEntry("c.txt", "C", 12)}
        << QStringList{"work/",     "work/a.txt=A",   "work/c.txt=C",
                       "work/sub/", "work/sub/deep/", "work/sub/deep/b.txt=B"};
    // The path is judged after ".." is worked out: "sub/../../up.txt" ends above "work" and is
    // dropped, while "sub/../in.txt" ends at "in.txt" and is written without "sub" being made. "."
    // would be the work folder itself.
    QTest::newRow("names leaving the folder are skipped")
        << QList<ZipEntry>{fileEntry("../evil.txt", "x"),
                           fileEntry("/abs.txt", "x"),
                           fileEntry("sub/../../up.txt", "x"),
                           fileEntry("C:/drive.txt", "x"),
                           fileEntry(".", "x"),
                           fileEntry("sub/../in.txt", "in")}
        << QStringList{"work/", "work/in.txt=in"};
    // Each "\\" is one backslash in the name. The leaving rules hold for it too: "..\evil.txt" and
    // "\abs.txt" are skipped like their "/" forms.
    QTest::newRow("backslash separates folders")
        << QList<ZipEntry>{fileEntry("dir\\x.txt", "x"), fileEntry("..\\evil.txt", "e"),
                           fileEntry("\\abs.txt", "a")}
        << QStringList{"work/", "work/dir/", "work/dir/x.txt=x"};
    // D0 B6 is valid UTF-8 for "ж". E9 followed by "." is not valid, so that whole name is read
    // bytewise and E9 becomes "é".
    QTest::newRow("UTF-8 names, else one character per byte")
        << QList<ZipEntry>{fileEntry("\xd0\xb6.txt", "utf8"), fileEntry("caf\xe9.txt", "latin1")}
        << QStringList{"work/", "work/café.txt=latin1", "work/ж.txt=utf8"};
    // Symbolic links are made on POSIX only: on Windows making one takes a
    // right players lack (Wine: not implemented).
#ifdef Q_OS_UNIX
    QTest::newRow("later entries win, over links too")
        << QList<ZipEntry>{fileEntry("x.txt", "first"), fileEntry("./x.txt", "second"),
                           linkEntry("l", "x.txt"), fileEntry("./l", "plain")}
        << QStringList{"work/", "work/l=plain", "work/x.txt=second"};
    // Targets count from the link's own folder and are stored in shortened form: from "bin",
    // "./a/../../x.txt" goes to bin/a, bin, work, then x.txt, hence "../x.txt". "a" need not
    // exist. A link to the work folder itself ("self") is skipped too.
    QTest::newRow("links inside are made, links out are skipped")
        << QList<ZipEntry>{fileEntry("x.txt", "x"),
                           linkEntry("bin/run", "../x.txt"),
                           linkEntry("bin/n", "./a/../../x.txt"),
                           linkEntry("out", "../outside"),
                           linkEntry("abs", "/etc/passwd"),
                           linkEntry("self", ".")}
        << QStringList{"work/", "work/bin/", "work/bin/n -> ../x.txt", "work/bin/run -> ../x.txt",
                       "work/x.txt=x"};
    // "a/b" leads to "x", one level up from where its name puts it: checked
    // by name alone, "a/b/y" -> "../../z" would stay inside, yet from "x" it
    // reaches the folder above the work folder.
    QTest::newRow("nothing is written through a link")
        << QList<ZipEntry>{fileEntry("x/keep", "k"), linkEntry("a/b", "../x"), linkEntry("a/b/y", "../../z"),
                           fileEntry("a/b/y/evil.txt", "e"), fileEntry("a/b/through.txt", "t")}
        << QStringList{"work/", "work/a/", "work/a/b -> ../x", "work/x/", "work/x/keep=k"};
#else
    QTest::newRow("links out are skipped")
        << QList<ZipEntry>{fileEntry("x.txt", "x"), linkEntry("out", "../outside"),
                           linkEntry("abs", "/etc/passwd"), linkEntry("self", ".")}
        << QStringList{"work/", "work/x.txt=x"};
#endif
    // 0644 has no type bits and counts as a plain file; 010644 is a FIFO and 040755 a folder
    // despite its name and content, so neither yields a file. "dosdir/" is an empty folder, which
    // is not made.
    QTest::newRow("Unix file types and other creators")
        << QList<ZipEntry>{withMode(fileEntry("typeless", "t"), 0644),
                           withMode(fileEntry("fifo", "f"), 010644),
                           withMode(fileEntry("dir-without-slash", "d"), 040755),
                           madeOnDos(folderEntry("dosdir/")), madeOnDos(fileEntry("dosfile", "dos"))}
        << QStringList{"work/", "work/dosfile=dos", "work/typeless=t"};
}

void TestZipExtractor::writesWhatBelongsInside()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QStringList, expected);
    const Unpacked result = unpack(test::makeZip(entries));
    QVERIFY2(!result.error, qPrintable(result.error.value_or(QString())));
    // Compares the complete listing, so a stray file beside "work" fails the row as surely as a
    // missing one.
    QCOMPARE(result.tree, expected);
}

void TestZipExtractor::stopsAtBadData_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("errorPart");
    QTest::addColumn<QStringList>("expected"); // what was written before the error

    // Entry 1 is the one patched below; the intact entry 0 shows that files before the error stay
    // written.
    const QByteArray twoFiles =
        test::makeZip({fileEntry("a.txt", "A"), fileEntry("b.txt", QByteArray(4000, 'b'))});
    QTest::newRow("not a ZIP") << QByteArray("just some text, no archive") << "Not a zip archive"
                               << QStringList{"work/"};
    QTest::newRow("empty file") << QByteArray() << "Not a zip archive" << QStringList{"work/"};
    // The copy detaches on its first write, so `twoFiles` stays good for the next rows.
    QByteArray lzma = twoFiles;
    test::patchMethod(lzma, 1, 14);
    QTest::newRow("LZMA entry") << lzma << "«b.txt»: неподдерживаемый метод сжатия 14"
                                << QStringList{"work/", "work/a.txt=A"};
    QByteArray damaged = twoFiles;
    // The low three bits of a deflate stream are the last-block flag and the block type; 0xff
    // gives type 3, which is reserved, so decoding fails at once.
    test::patchFirstDataByte(damaged, 1, char(0xff));
    QTest::newRow("damaged deflate data") << damaged << "«b.txt»" << QStringList{"work/", "work/a.txt=A"};
    QByteArray crc = twoFiles;
    test::patchCrc(crc, 1, 0xdeadbeef);
    QTest::newRow("CRC mismatch, deflated") << crc << "CRC error" << QStringList{"work/", "work/a.txt=A"};
    // Stored data has no decoder to object, so only the checksum can reveal the damage.
    QByteArray storedCrc = test::makeZip({fileEntry("s.bin", "stored bytes", 0)});
    test::patchCrc(storedCrc, 0, 0x12345678);
    QTest::newRow("CRC mismatch, stored") << storedCrc << "CRC error" << QStringList{"work/"};
}

void TestZipExtractor::stopsAtBadData()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, errorPart);
    QFETCH(QStringList, expected);
    const Unpacked result = unpack(archive);
    // Returns on failure, so the dereferences of `error` below are valid.
    QVERIFY(result.error);
    QVERIFY2(result.error->contains(errorPart), qPrintable(*result.error));
    // An entry cut short by the error may be there in part; earlier ones are whole.
    for (const QString& line : expected)
        QVERIFY2(result.tree.contains(line), qPrintable(result.tree.join(", ")));
}

// Needs no display, as it creates only a QCoreApplication. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestZipExtractor)
#include "tst_zip_extractor.moc"
