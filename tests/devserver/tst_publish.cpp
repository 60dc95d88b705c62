// brimvale-publish: key generation, the signed manifest, the files list and
// the deltas, and the refusals, checked against libsodium, independently
// built statements and the ZIPs read back through libzip.
#include "devserver_process.h"
#include "https_client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <sodium.h>
#include <zip.h>

using brimvale::test::DevServerProcess;
using brimvale::test::HttpAnswer;
using brimvale::test::HttpsClient;

namespace {

// Outcome of one run of the tool. Zero is success and a positive code is the tool's own refusal;
// -1 stays for a run that gave no exit code of its own. Tests of a refusal can therefore ask for a
// code above zero and not take a crash for one.
struct Run final {
    int exitCode = -1;
    QByteArray output;
};

// Runs the tool to its end and blocks meanwhile. A tool that cannot be started, crashes or takes
// longer than 60 seconds comes back as -1 with whatever it had printed; leaving the function then
// kills a process that is still running, as QProcess does in its destructor.
Run publishTool(const QStringList& arguments)
{
    QProcess process;
    // Both streams land in one buffer, so a test finds a refusal's reason or a delta line
    // whichever stream the tool wrote it to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(BRIMVALE_PUBLISH_EXE, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, process.readAll()};
    return {process.exitCode(), process.readAll()};
}

// A file that cannot be opened and an empty one both give an empty array. Where that difference
// matters, the caller has to check for it, as checkSigned does before it takes a digest.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes from the full range 0 to 255, which deflate cannot shrink. A package made of them stays as
// large as its content, even when the same file is compressed into a delta.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A name ending in "/" is a folder; files are stored, not deflated, so that
// a delta of text is well under its package and one of random bytes is not.
struct Entry final {
    // For a folder only the name counts: makeZip ignores the content and the executable flag.
    QByteArray name;
    QByteArray content;
    bool executable = false;
};

// Builds the archive in a temporary folder and returns its bytes, so callers can alter them before
// they are written out as a package. Failures end the whole test program through qFatal, because a
// helper that returns a value cannot use the QVERIFY macros.
QByteArray makeZip(const QList<Entry>& entries)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("made.zip"));
    zip_t* archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    for (const Entry& entry : entries) {
        const bool folder = entry.name.endsWith('/');
        // The source is made over the entry's own memory without a copy (the last argument 0 also
        // keeps libzip from freeing it), and libzip reads it only in zip_close. The entries must
        // therefore stay alive and unchanged until then, which the const reference to the caller's
        // list provides.
        const zip_int64_t index = folder
                                      ? zip_dir_add(archive, entry.name.constData(), 0)
                                      : zip_file_add(archive, entry.name.constData(),
                                                     zip_source_buffer(archive, entry.content.constData(),
                                                                       zip_uint64_t(entry.content.size()), 0),
                                                     0);
        // Unix modes with their file type bits: 040000 marks a folder and 0100000 a regular file.
        // ZIP keeps the mode in the upper 16 bits of the external attributes, so 0100755, which is
        // 0x81ED, is stored as 0x81ED0000.
        const zip_uint32_t mode = folder ? 040755 : entry.executable ? 0100755 : 0100644;
        if (index < 0 || zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0) != 0 ||
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16) !=
                0)
            qFatal("libzip: %s", zip_strerror(archive));
    }
    // This is where the file is really written, so it has to come before the bytes are read back.
    // The temporary folder is removed only after readFile has returned them.
    if (zip_close(archive) != 0)
        qFatal("libzip: %s", zip_strerror(archive));
    return readFile(QFile::decodeName(path));
}

// One entry as read back from an archive. The method is libzip's compression number, and -1
// matches neither stored nor deflated.
struct Stored final {
    QByteArray content;
    bool executable = false;
    int method = -1;
};

// Every entry of a ZIP by name; empty when libzip cannot read it all.
QMap<QByteArray, Stored> readZip(const QString& path)
{
    QMap<QByteArray, Stored> entries;
    // ZIP_CHECKCONS asks libzip for stricter consistency checks when it opens the archive, so one
    // whose headers disagree is not read at all.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, nullptr);
    if (!archive)
        return {};
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!file || zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 ||
            zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &system, &attributes) != 0) {
            // One unreadable entry drops the whole result, not just that entry. A partial map
            // could otherwise pass for a delta that holds fewer files.
            zip_discard(archive);
            return {};
        }
        // The buffer gets its full size first, since zip_fread writes into it directly. The upper
        // attribute bits are a Unix mode only when the entry says it was made on Unix; one execute
        // bit of owner, group or others is then enough to count as executable.
        Stored stored{QByteArray(qsizetype(stat.size), '\0'),
                      system == ZIP_OPSYS_UNIX && (attributes >> 16) & 0111, stat.comp_method};
        // A read error gives -1 and a short entry gives fewer bytes than announced; both fail this
        // comparison.
        const bool whole = zip_fread(file, stored.content.data(), stat.size) == zip_int64_t(stat.size);
        zip_fclose(file);
        if (!whole) {
            zip_discard(archive);
            return {};
        }
        entries.insert(stat.name, stored);
    }
    // Frees the archive without writing anything back, which is all that a read needs.
    zip_discard(archive);
    return entries;
}

// Every file under the folder with its bytes, to see that nothing changed.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    // The keys are full paths, so a file that was added, removed or renamed makes two snapshots
    // differ just as changed bytes do. Folders themselves are not recorded.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, readFile(path));
    }
    return files;
}

} // namespace

// The tests share one key pair and one work folder, set up in initTestCase, while each test
// publishes into a temporary data folder of its own, so no release of one test is an earlier
// release for another. A slot whose name ends in _data supplies the rows for the slot of the same
// name without that ending.
class TestPublish final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void keygenWritesOwnerOnlyKeyOnce();
    void manifestSignatureVerifies_data();
    void manifestSignatureVerifies();
    void malformedVersionRefused_data();
    void malformedVersionRefused();
    void refusedPublicationChangesNothing_data();
    void refusedPublicationChangesNothing();
    void deltasHoldWhatChanged();
    void deltasFromThreeHighestEarlierReleases();
    void republishingReplacesTheRelease();
    void publishedUpdateIsServed();

private:
    QString writePackage(const QByteArray& bytes);
    Run publish(const QString& data, const QString& version, const QList<Entry>& entries);
    void checkSigned(const QJsonValue& member, const QString& data, const QString& name,
                     const QByteArray& statementHead);

    // Holds the keys and the package file, and is removed together with the test object.
    QTemporaryDir m_work;
    QString m_keys;
    // The decoded key bytes, not the base64 text, as libsodium expects them.
    QByteArray m_publicKey;
};

// Qt Test calls this before the other slots and runs none of them if it fails, so they can rely on
// the keys being there. sodium_init returns 1 when the library is already set up, so only a
// negative result is an error.
void TestPublish::initTestCase()
{
    QVERIFY(sodium_init() >= 0);
    QVERIFY(m_work.isValid());
    m_keys = m_work.filePath("keys");
    const Run keygen = publishTool({"keygen", "--out", m_keys});
    QVERIFY2(keygen.exitCode == 0, keygen.output.constData());
    m_publicKey = QByteArray::fromBase64(readFile(m_keys + "/update_ed25519.pub.b64").trimmed());
}

// Each call overwrites the same package.zip, so the returned path stands for these bytes only
// until the next call. The file is closed, and so flushed, on return, before the tool opens it. A
// failed write gives an empty path.
QString TestPublish::writePackage(const QByteArray& bytes)
{
    const QString path = m_work.filePath("package.zip");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// Publishes with the generated key and without --base-url, so the manifest gets the tool's default
// address. That is the one checkSigned expects.
Run TestPublish::publish(const QString& data, const QString& version, const QList<Entry>& entries)
{
    return publishTool({"publish", "--key", m_keys + "/update_ed25519.key", "--package",
                        writePackage(makeZip(entries)), "--version", version, "--data", data});
}

// The member names the served file by its URL, digest and size, and its
// signature covers statementHead followed by that digest and size.
void TestPublish::checkSigned(const QJsonValue& member, const QString& data, const QString& name,
                              const QByteArray& statementHead)
{
    // A failed check in here returns only from this helper and the calling test carries on.
    // Callers that go on to use the checked data have to ask QTest::currentTestFailed()
    // themselves.
    const QJsonObject object = member.toObject();
    QCOMPARE(object["url"].toString(), "https://127.0.0.1:8443/launcher/packages/" + name);
    const QByteArray bytes = readFile(data + "/updates/packages/" + name);
    // Without this a missing file would be compared by the digest of no bytes, and the failure
    // would not say which file is absent.
    QVERIFY2(!bytes.isEmpty(), qPrintable(name));
    QCOMPARE(object["sha256"].toString().toLatin1(), sha256Hex(bytes));
    QCOMPARE(object["size"].toInteger(), bytes.size());
    // Every field ends in a line feed, the last one too. For the delta from 1.9 to 2.0 the signed
    // lines are brimvale-delta, 2.0, 1.9, the 64 hex digits and the size in decimal.
    const QByteArray statement =
        statementHead + sha256Hex(bytes) + '\n' + QByteArray::number(bytes.size()) + '\n';
    const QByteArray signature = QByteArray::fromBase64(object["signature"].toString().toLatin1());
    // The length comes first because the verify call takes no signature size and reads
    // crypto_sign_BYTES bytes from the pointer whatever the array holds.
    QCOMPARE(signature.size(), qsizetype(crypto_sign_BYTES));
    QVERIFY2(crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                         reinterpret_cast<const unsigned char*>(statement.constData()),
                                         static_cast<unsigned long long>(statement.size()),
                                         reinterpret_cast<const unsigned char*>(m_publicKey.constData())) ==
                 0,
             statement.constData());
}

void TestPublish::keygenWritesOwnerOnlyKeyOnce()
{
    const QString secret = m_keys + "/update_ed25519.key";
    // QFileInfo also reports what the current user may do, in flags of its own. The mask leaves
    // only owner, group and others, so the comparison means exactly mode 0600.
    const QFileDevice::Permissions everyone =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
        QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
        QFileDevice::ExeOther;
    QCOMPARE(QFileInfo(secret).permissions() & everyone, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // By default Qt skips characters that are not base64. With the abort option a malformed file
    // makes the result false, which the next check catches.
    const auto publicKey = QByteArray::fromBase64Encoding(
        readFile(m_keys + "/update_ed25519.pub.b64").trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(publicKey);
    QCOMPARE(publicKey.decoded.size(), qsizetype(crypto_sign_PUBLICKEYBYTES));

    // The key that launchers trust is never replaced by a second keygen.
    const QByteArray before = readFile(secret);
    const Run again = publishTool({"keygen", "--out", m_keys});
    QVERIFY(again.exitCode != 0);
    QCOMPARE(readFile(secret), before);
}

// Rows are built after initTestCase, so m_keys is already set. The second row takes a PEM key from
// a folder fixed at build time, and the tool has to sign with either file format.
void TestPublish::manifestSignatureVerifies_data()
{
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<QString>("publicKeyFile");
    QTest::newRow("key from keygen") << m_keys + "/update_ed25519.key" << m_keys + "/update_ed25519.pub.b64";
    QTest::newRow("openssl PEM key") << BRIMVALE_TEST_SECRETS_DIR "/update_ed25519.pem"
                                     << BRIMVALE_TEST_SECRETS_DIR "/update_ed25519.pub.b64";
}

void TestPublish::manifestSignatureVerifies()
{
    QFETCH(QString, keyFile);
    QFETCH(QString, publicKeyFile);
    const QByteArray package = makeZip({{"Qt6Core.dll", randomBytes(100 * 1024 + 3)}});
    QTemporaryDir data;
    // The base address ends in a slash here, while the URL expected below has just one slash
    // before "launcher": the tool has to join the two without doubling it.
    const Run run = publishTool({"publish", "--key", keyFile, "--package", writePackage(package), "--version",
                                 "2.10.0", "--data", data.path(), "--base-url", "https://127.0.0.1:8443/"});
    QVERIFY2(run.exitCode == 0, run.output.constData());

    const QJsonObject manifest =
        QJsonDocument::fromJson(readFile(data.filePath("updates/version.json"))).object();
    // QJsonObject returns its keys sorted, hence the alphabetical list. Comparing the whole list
    // also fails on a member that is not expected.
    QCOMPARE(manifest.keys(),
             QStringList({"deltas", "files", "sha256", "signature", "size", "url", "version"}));
    // A missing member would turn into an empty array through toArray() as well, so isArray() is
    // needed to show that the first release still writes the member.
    QVERIFY(manifest["deltas"].isArray() && manifest["deltas"].toArray().isEmpty());
    QCOMPARE(manifest["version"].toString(), QString("2.10.0"));
    QCOMPARE(manifest["url"].toString(),
             QString("https://127.0.0.1:8443/launcher/packages/launcher-2.10.0.zip"));
    // The package is served byte for byte as it was handed in, not packed again; the digest and
    // size below rest on that.
    QCOMPARE(readFile(data.filePath("updates/packages/launcher-2.10.0.zip")), package);
    const QByteArray sha256 = QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex();
    QCOMPARE(manifest["sha256"].toString().toLatin1(), sha256);
    // The size has to be a JSON number. toInteger() on a string would only give its default of 0.
    QVERIFY(manifest["size"].isDouble());
    QCOMPARE(manifest["size"].toInteger(), package.size());

    const auto signature = QByteArray::fromBase64Encoding(manifest["signature"].toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
    const auto publicKey = QByteArray::fromBase64Encoding(readFile(publicKeyFile).trimmed(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(signature && publicKey);
    QCOMPARE(signature.decoded.size(), qsizetype(crypto_sign_BYTES));
    // Put together here from the package bytes and the version, not from the manifest, so a wrong
    // value in the manifest cannot confirm itself.
    const QByteArray statement =
        "brimvale-update\n2.10.0\n" + sha256 + "\n" + QByteArray::number(package.size()) + "\n";
    QCOMPARE(
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.decoded.constData()),
                                    reinterpret_cast<const unsigned char*>(statement.constData()),
                                    static_cast<unsigned long long>(statement.size()),
                                    reinterpret_cast<const unsigned char*>(publicKey.decoded.constData())),
        0);
}

// The version becomes part of file names and a line of the signed statements. A path in it would
// lead out of the packages folder, and a line break would add a line to the statement; the
// remaining rows are not numbers joined by full stops.
void TestPublish::malformedVersionRefused_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("empty") << "";
    QTest::newRow("letters") << "abc";
    QTest::newRow("only full stops") << "...";
    QTest::newRow("suffix") << "1.0-beta";
    QTest::newRow("comma") << "1,2";
    QTest::newRow("leading blank") << " 1.2";
    QTest::newRow("line break") << "1.2\n";
    QTest::newRow("path") << "1/../../x";
}

void TestPublish::malformedVersionRefused()
{
    QFETCH(QString, version);
    QTemporaryDir data;
    const Run run = publishTool({"publish", "--key", m_keys + "/update_ed25519.key", "--package",
                                 writePackage("PK"), "--version", version, "--data", data.path()});
    // Above zero, not just other than zero, since publishTool gives -1 for a crash or a timeout.
    QVERIFY2(run.exitCode > 0, run.output.constData());
    QVERIFY(!QFile::exists(data.filePath("updates/version.json")));
    // Also holds when the folder was never created.
    QVERIFY(QDir(data.filePath("updates/packages")).isEmpty());
}

void TestPublish::refusedPublicationChangesNothing_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QByteArray>("earlierList"); // written as release 1.5's files list when not empty
    // Text that the tool's output must contain, so that a row cannot pass by being refused for
    // some other cause.
    QTest::addColumn<QString>("reason");
    // The harmless entry comes first, so the tool has to look beyond the first name to find the
    // bad one.
    const auto with = [](const QByteArray& name) { return makeZip({{"ok.txt", "fine"}, {name, "x"}}); };
    QTest::newRow("parent part") << with("../evil.dll") << QByteArray() << "\"../evil.dll\"";
    QTest::newRow("parent part inside") << with("bin/../../evil.dll") << QByteArray() << "bin/../../evil.dll";
    QTest::newRow("absolute") << with("/etc/evil") << QByteArray() << "/etc/evil";
    QTest::newRow("drive letter") << with("C:/evil.dll") << QByteArray() << "C:/evil.dll";
    QTest::newRow("backslash") << with("bin\\evil.dll") << QByteArray() << "bin\\evil.dll";
    QTest::newRow("empty part") << with("bin//evil.dll") << QByteArray() << "bin//evil.dll";
    QTest::newRow("current folder part") << with("./evil.dll") << QByteArray() << "./evil.dll";
    // The rule for names covers folder entries too, although a folder carries no content.
    QTest::newRow("unsafe folder") << with("../bin/") << QByteArray() << "../bin/";
    QTest::newRow("not UTF-8") << with("caf\xe9.txt") << QByteArray() << "not UTF-8";

    // libzip will not add one name twice, so the second name is patched in afterwards. Both names
    // have ten characters, which keeps every offset valid, and replace() changes the local header
    // and the central directory alike. The checksums cover only content and still match.
    QByteArray twice = makeZip({{"same-1.txt", "a"}, {"same-2.txt", "b"}});
    twice.replace("same-2.txt", "same-1.txt");
    QTest::newRow("same name twice") << twice << QByteArray() << "same name";
    // Works because makeZip stores content uncompressed, so the text stands in the archive as it
    // is. The replacement has the same length, and only the entry's CRC-32 no longer fits its
    // data.
    QByteArray damaged = makeZip({{"ok.txt", "fine"}, {"damaged.txt", "DAMAGE ME"}});
    damaged.replace("DAMAGE ME", "DAMAGE US");
    QTest::newRow("damaged data") << damaged << QByteArray() << "damaged.txt";
    const QByteArray whole = makeZip({{"ok.txt", "fine"}});
    // The end record of a ZIP without a comment is 22 bytes long. Cutting 10 leaves 12 of them,
    // too few to locate the central directory.
    QTest::newRow("cut short") << whole.left(whole.size() - 10) << QByteArray() << "ZIP";
    QTest::newRow("not a ZIP") << QByteArray("PK not really") << QByteArray() << "ZIP";

    // These three rows use a valid package, so the refusal has to come from the earlier release's
    // list, and its file name is the reason looked for. The last one gives a digest of two hex
    // digits where SHA-256 has 64.
    QTest::newRow("earlier list not JSON")
        << whole << QByteArray("{\"version\":") << "launcher-1.5.files.json";
    QTest::newRow("earlier list of another version")
        << whole << QByteArray(R"({"version":"1.4","files":[]})") << "launcher-1.5.files.json";
    QTest::newRow("earlier list with a bad digest")
        << whole << QByteArray(R"({"version":"1.5","files":[{"path":"a","size":1,"sha256":"ab"}]})")
        << "launcher-1.5.files.json";
}

void TestPublish::refusedPublicationChangesNothing()
{
    QFETCH(QByteArray, package);
    QFETCH(QByteArray, earlierList);
    QFETCH(QString, reason);
    QTemporaryDir data;
    // There has to be a complete release in place, or there would be nothing that a refused one
    // could damage.
    const Run first = publish(data.path(), "1.0", {{"ok.txt", "fine"}});
    QVERIFY2(first.exitCode == 0, first.output.constData());
    // 1.5 lies below the 2.0 published next, so the tool meets this list when it looks for
    // releases to make deltas from.
    if (!earlierList.isEmpty()) {
        QFile list(data.filePath("updates/packages/launcher-1.5.files.json"));
        QVERIFY(list.open(QIODevice::WriteOnly) && list.write(earlierList) == earlierList.size());
    }
    // Taken after the list is planted, so that the list counts as part of the state to be kept.
    const QMap<QString, QByteArray> before = snapshot(data.path());

    const Run run = publishTool({"publish", "--key", m_keys + "/update_ed25519.key", "--package",
                                 writePackage(package), "--version", "2.0", "--data", data.path()});
    QVERIFY2(run.exitCode > 0, run.output.constData());
    QVERIFY2(QString::fromUtf8(run.output).contains(reason), run.output.constData());
    // Covers the manifest, which must still be that of 1.0, as well as files left behind by the
    // attempt.
    QCOMPARE(snapshot(data.path()), before);
}

void TestPublish::deltasHoldWhatChanged()
{
    QTemporaryDir data;
    // The same random library is in all three releases. It makes up most of the package, so a
    // delta that leaves it out is far smaller.
    const QByteArray library = randomBytes(64 * 1024);
    const QList<Entry> a{{"Qt6Core.dll", library},
                         {"bin/", {}},
                         {"bin/start", "#!/bin/sh\nexec brimvale\n", true},
                         {"data/readme.txt", QByteArray(4000, 'a')}};
    // Same size, other bytes: the digest has to tell them apart.
    QList<Entry> b = a;
    // The changes go by position: 2 is bin/start, 3 the readme and 4 the added file. Inserting an
    // entry earlier in the list would shift these and the expected deltas below.
    b[3].content = QByteArray(4000, 'b');
    b.append(Entry{"data/new.txt", "added in 1.10"});
    QList<Entry> c = b;
    // Only the content is assigned, so the script keeps its executable flag, which the delta has
    // to carry over.
    c[2].content = "#!/bin/sh\nexec brimvale --fast\n";
    for (const auto& [version, entries] : {std::pair{"1.9", a}, std::pair{"1.10", b}}) {
        const Run run = publish(data.path(), version, entries);
        QVERIFY2(run.exitCode == 0, run.output.constData());
    }
    // Kept outside the loop because its output is searched for the delta lines at the end.
    const Run run = publish(data.path(), "2.0", c);
    QVERIFY2(run.exitCode == 0, run.output.constData());

    const QJsonObject manifest =
        QJsonDocument::fromJson(readFile(data.filePath("updates/version.json"))).object();
    QCOMPARE(manifest["version"].toString(), QString("2.0"));
    checkSigned(manifest, data.path(), "launcher-2.0.zip", "brimvale-update\n2.0\n");
    checkSigned(manifest["files"], data.path(), "launcher-2.0.files.json", "brimvale-files\n2.0\n");
    if (QTest::currentTestFailed())
        return;

    // The list as built here from the entries, in the published form.
    QList<Entry> files = c;
    // Folders are not listed. The rest is sorted by the bytes of the name, capitals before small
    // letters: Qt6Core.dll, bin/start, data/new.txt, data/readme.txt.
    files.removeIf([](const Entry& entry) { return entry.name.endsWith('/'); });
    std::sort(files.begin(), files.end(), [](const Entry& x, const Entry& y) { return x.name < y.name; });
    QJsonArray listed;
    for (const Entry& file : files) {
        QJsonObject entry{{"path", QString::fromUtf8(file.name)},
                          {"size", file.content.size()},
                          {"sha256", QString::fromLatin1(sha256Hex(file.content))}};
        // The member is left out for ordinary files, not written as false.
        if (file.executable)
            entry.insert("executable", true);
        listed.append(entry);
    }
    // Compared as bytes, since the signature covers the exact text. QJsonObject writes its members
    // in sorted order, so "files" comes before "version" whatever the order given here.
    QCOMPARE(
        readFile(data.filePath("updates/packages/launcher-2.0.files.json")),
        QJsonDocument(QJsonObject{{"version", "2.0"}, {"files", listed}}).toJson(QJsonDocument::Compact));

    const QJsonArray deltas = manifest["deltas"].toArray();
    // Highest earlier release first. The parts of a version compare as numbers, so 1.10 is above
    // 1.9, where a comparison as text would turn them round.
    const QList<std::pair<QString, QList<Entry>>> expected{{"1.10", {c[2]}}, {"1.9", {c[2], c[3], c[4]}}};
    QCOMPARE(deltas.size(), expected.size());
    for (qsizetype i = 0; i < deltas.size(); ++i) {
        const auto& [from, changed] = expected[i];
        QCOMPARE(deltas[i]["from"].toString(), from);
        const QString name = "launcher-2.0-from-" + from + ".zip";
        checkSigned(deltas[i], data.path(), name, "brimvale-delta\n2.0\n" + from.toUtf8() + '\n');
        if (QTest::currentTestFailed())
            return;
        const QMap<QByteArray, Stored> stored = readZip(data.filePath("updates/packages/" + name));
        // An equal count together with the lookups below means the delta holds the changed files
        // and nothing else, not even the bin/ folder entry.
        QCOMPARE(stored.size(), changed.size());
        for (const Entry& entry : changed) {
            QVERIFY2(stored.contains(entry.name), entry.name.constData());
            QCOMPARE(stored[entry.name].content, entry.content);
            QCOMPARE(stored[entry.name].executable, entry.executable);
            // Deltas are compressed even though the package they come from was stored.
            QCOMPARE(stored[entry.name].method, ZIP_CM_DEFLATE);
        }
        const qint64 size = deltas[i]["size"].toInteger();
        // The count and size printed for the person publishing must agree with the manifest. What
        // follows the bracket is not checked.
        const QString line =
            QString("delta from %1: %2 files, %3 bytes (").arg(from).arg(changed.size()).arg(size);
        QVERIFY2(QString::fromUtf8(run.output).contains(line), run.output.constData());
    }
}

// At the last step 0.8, 0.9, 1.2, 1.10 and 3 are there besides 2. 3 is higher and drops out, and
// the top three of the rest are 1.10, 1.2 and 0.9. The manifest describes 2 again although 3
// exists, so it follows the latest publication, not the highest version.
void TestPublish::deltasFromThreeHighestEarlierReleases()
{
    QTemporaryDir data;
    // Shared by every release, so a delta needs to hold little more than version.txt and is worth
    // keeping.
    const QByteArray common(32 * 1024, 'x');
    // 2 first gets a delta from 0.8; published again, from the three below it.
    for (const QString version : {"0.8", "2", "0.9", "1.2", "1.10", "3", "2"}) {
        const Run run =
            publish(data.path(), version, {{"common.dat", common}, {"version.txt", version.toUtf8()}});
        QVERIFY2(run.exitCode == 0, run.output.constData());
    }
    QStringList from;
    for (const QJsonValue& delta :
         QJsonDocument::fromJson(readFile(data.filePath("updates/version.json")))["deltas"].toArray())
        from.append(delta["from"].toString());
    QCOMPARE(from, QStringList({"1.10", "1.2", "0.9"}));
    // Left from the first publication of 2 and no longer named in the manifest, so publishing
    // again has to delete it.
    QVERIFY(!QFile::exists(data.filePath("updates/packages/launcher-2-from-0.8.zip")));
    QVERIFY(!QFile::exists(data.filePath("updates/packages/launcher-2-from-3.zip")));
}

void TestPublish::republishingReplacesTheRelease()
{
    QTemporaryDir data;
    const QByteArray common(32 * 1024, 'x');
    for (const QString version : {"1.0", "2.0"}) {
        const Run run =
            publish(data.path(), version, {{"common.dat", common}, {"version.txt", version.toUtf8()}});
        QVERIFY2(run.exitCode == 0, run.output.constData());
    }
    const QString delta = data.filePath("updates/packages/launcher-2.0-from-1.0.zip");
    // Without this the later check that the delta is gone could pass because it never existed.
    QVERIFY(QFile::exists(delta));

    // Nothing left in common: a delta would be the package over again.
    const QList<Entry> replaced{{"other.dat", randomBytes(32 * 1024)}};
    const Run again = publish(data.path(), "2.0", replaced);
    QVERIFY2(again.exitCode == 0, again.output.constData());
    QVERIFY2(!again.output.contains("delta from"), again.output.constData());
    const QJsonObject manifest =
        QJsonDocument::fromJson(readFile(data.filePath("updates/version.json"))).object();
    // The earlier release still exists, so the empty array shows that the delta was dropped for
    // its size.
    QVERIFY(manifest["deltas"].isArray() && manifest["deltas"].toArray().isEmpty());
    QVERIFY(!QFile::exists(delta));
    QCOMPARE(readFile(data.filePath("updates/packages/launcher-2.0.zip")), makeZip(replaced));
    const QJsonArray files =
        QJsonDocument::fromJson(readFile(data.filePath("updates/packages/launcher-2.0.files.json")))["files"]
            .toArray();
    // The two files of the first 2.0 are gone from the list: it is written anew, not merged.
    QCOMPARE(files.size(), 1);
    QCOMPARE(files[0]["path"].toString(), QString("other.dat"));
    checkSigned(manifest, data.path(), "launcher-2.0.zip", "brimvale-update\n2.0\n");
    checkSigned(manifest["files"], data.path(), "launcher-2.0.files.json", "brimvale-files\n2.0\n");
}

void TestPublish::publishedUpdateIsServed()
{
    QTemporaryDir data;
    // Declared after the data folder and so destroyed before it, which keeps the folder in place
    // for as long as the server object exists.
    DevServerProcess server;
    // Started on an empty folder, before anything is published. The release must then be served
    // without a restart.
    QVERIFY2(server.start(data.path()), qPrintable(server.log()));
    const QByteArray package = makeZip({{"Qt6Core.dll", randomBytes(300 * 1024)}});
    // The server's own origin goes into the manifest, so the URLs in it can be fetched below just
    // as they stand.
    const Run run =
        publishTool({"publish", "--key", m_keys + "/update_ed25519.key", "--package", writePackage(package),
                     "--version", "3.1", "--data", data.path(), "--base-url", server.origin()});
    QVERIFY2(run.exitCode == 0, run.output.constData());

    const HttpAnswer manifest = HttpsClient::get(server.url("/launcher/version.json"));
    QCOMPARE(manifest.status, 200);
    QCOMPARE(manifest.contentType, QByteArray("application/json"));
    QCOMPARE(manifest.body, readFile(data.filePath("updates/version.json")));

    // Follows the URL from the manifest and does not build one, so the published address and the
    // server's route are tested together.
    const HttpAnswer download = HttpsClient::get(QUrl(manifest.json()["url"].toString()));
    QCOMPARE(download.status, 200);
    QCOMPARE(download.contentType, QByteArray("application/zip"));
    QCOMPARE(download.contentLength, package.size());
    QVERIFY(download.body == package);

    const HttpAnswer files = HttpsClient::get(QUrl(manifest.json()["files"].toObject()["url"].toString()));
    QCOMPARE(files.status, 200);
    QCOMPARE(files.body, readFile(data.filePath("updates/packages/launcher-3.1.files.json")));
}

// Runs the tests under a QCoreApplication, without a display. The .moc file has to be included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPublish)
#include "tst_publish.moc"
