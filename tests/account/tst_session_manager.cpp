// The session file: its exact text, protection of the token, damaged or
// untrusted files deleted, saves that keep the old file when the disk is
// full, and the errors that reach the caller.
#include "account/expiry_parser.h"
#include "account/session_manager.h"
#include "fixed_time_zone.h"
#include "full_disk.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>
// wincrypt.h needs windows.h first.
#include <wincrypt.h>
#endif

using brimvale::account::ExpiryParser;
using brimvale::account::ExpiryTime;
using brimvale::account::SessionManager;

namespace {

// A missing file and an empty one look the same here; tests that need the difference ask
// QFile::exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY returns from this helper alone, so the calling test runs on after a failed open, already
// marked as failed. The file is flushed and closed on return.
void writeAll(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Late enough for a hand-written session to be still valid when it is loaded, in the same form
// with milliseconds and Z that saveSession writes.
QByteArray inOneMinute()
{
    return QDateTime::currentDateTimeUtc().addSecs(60).toString(Qt::ISODateWithMs).toUtf8();
}

#ifdef Q_OS_WIN
// A blob of the system's data protection: version 1, then the provider's
// identifier (Wine writes a marker of its own there).
bool isSystemSeal(const QByteArray& blob)
{
    // Twenty bytes give forty hex digits; a shorter blob gives a shorter text and matches neither
    // head.
    const QByteArray head = blob.left(20).toHex();
    return head == "01000000d08c9ddf0115d1118c7a00c04fc297eb" ||
           head == "0100000057696e652043727970743332206f6b00";
}

// The plain bytes, unsealed by the system itself with the given entropy; empty
// when it refuses.
QByteArray systemUnseal(QByteArray blob, const QByteArray& entropy)
{
    // The blobs only point at the bytes and want them writable, hence the blob taken by value and
    // the copy of the entropy; both must outlive the call.
    DATA_BLOB in{DWORD(blob.size()), reinterpret_cast<BYTE*>(blob.data())};
    QByteArray extraBytes = entropy;
    DATA_BLOB extra{DWORD(extraBytes.size()), reinterpret_cast<BYTE*>(extraBytes.data())};
    DATA_BLOB out{0, nullptr};
    // With the UI forbidden the call fails where it would otherwise prompt, so an unattended run
    // can't hang.
    if (!CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return QByteArray();
    // The system allocated the output, so it is copied first and then released with LocalFree.
    const QByteArray plain(reinterpret_cast<const char*>(out.pbData), qsizetype(out.cbData));
    LocalFree(out.pbData);
    return plain;
}
#endif

#ifdef Q_OS_UNIX
// Mode 0600 passes; 0604 fails on the bit for others, and 0400 fails because the owner could not
// write.
bool ownerOnly(const QString& path)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions p = QFile::permissions(path);
    return (p & others) == 0 && p.testFlag(QFileDevice::ReadOwner) && p.testFlag(QFileDevice::WriteOwner);
}

// The mask drops the file type and keeps the permission bits. A failed stat gives 0, which equals
// none of the modes expected below. stat follows links, so this is the mode of a link's target.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}
#endif

// Empty when nothing was thrown, so a check such as startsWith("cannot delete") also fails if the
// call succeeds.
QString errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

// The tests share no session: init gives each one an empty home and points the environment at it.
// A test may therefore change APPDATA or XDG_DATA_HOME without putting it back, as init sets both
// again before the next. The paths below are those SessionManager derives from APPDATA, unless a
// test moves that.
class TestSessionManager final : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    QString folder() const { return m_home->path() + "/appdata/BrimvaleLauncher"; }
    QString file() const { return folder() + "/session.json"; }

private slots:
    // A fixed zone away from UTC makes a local time written without conversion show up as a wrong
    // hour.
    void initTestCase() { brimvale::test::useUtcPlusThree(); }

    void init()
    {
        // Replacing the pointer destroys the previous QTemporaryDir, which removes the last test's
        // files.
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("APPDATA", (m_home->path() + "/appdata").toUtf8());
        qputenv("XDG_DATA_HOME", (m_home->path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home->path() + "/config").toUtf8());
    }

    void savesCompactProtectedFile()
    {
        const QString token = QStringLiteral("secret-token-0123456789");
        // Noon at UTC+3 is 09:00 UTC, so the file must say 09:00:00.000Z.
        const QDateTime noonLocal(QDate(2030, 1, 1), QTime(12, 0), Qt::LocalTime);
        SessionManager::saveSession(token, QStringLiteral("Игрок \"1\""), ExpiryTime(noonLocal));

        const QByteArray text = readAll(file());
        static const QRegularExpression shape(QStringLiteral(
            R"(^\{"token":"[A-Za-z0-9+/]+=*","username":"Игрок \\"1\\"","expires":"2030-01-01T09:00:00\.000Z"\}$)"));
        QVERIFY2(shape.match(QString::fromUtf8(text)).hasMatch(), text.constData());
        QVERIFY(!text.contains(token.toUtf8()));
#ifdef Q_OS_WIN
        const QByteArray sealed =
            QByteArray::fromBase64(QJsonDocument::fromJson(text)["token"].toString().toLatin1());
        QVERIFY2(isSystemSeal(sealed), sealed.left(20).toHex().constData());
        // The entropy is pinned: another one would sign every player out after an update.
        QCOMPARE(systemUnseal(sealed, "BrimvaleLauncher.session.v1"), token.toUtf8());
        QCOMPARE(systemUnseal(sealed, ""), QByteArray());
#else
        QVERIFY(ownerOnly(file()));
#endif

        // Loading undoes the protection: the caller gets the plain token back, while the expiry
        // keeps its UTC text.
        const auto session = SessionManager::loadSession();
        QVERIFY(session);
        QCOMPARE(session->value("token").toString(), token);
        QCOMPARE(session->value("username").toString(), QStringLiteral("Игрок \"1\""));
        QCOMPARE(session->value("expires").toString(), QStringLiteral("2030-01-01T09:00:00.000Z"));
    }

    void keepsMicrosecondsAndReplacesTheFile()
    {
        SessionManager::saveSession("first", "a", *ExpiryParser::parse("2031-01-01T00:00:00Z"));
        // Opens the old file to other readers; the second save must end with an owner-only file
        // and not take over these permissions.
        QFile::setPermissions(file(), QFile::permissions(file()) | QFileDevice::ReadOther);
        SessionManager::saveSession("second", "b", *ExpiryParser::parse("2032-02-03T04:05:06.123456+00:00"));

        const auto session = SessionManager::loadSession();
        QVERIFY(session);
        QCOMPARE(session->value("token").toString(), QStringLiteral("second"));
        // All six digits of the fraction survive, and the offset +00:00 is written as Z.
        QCOMPARE(session->value("expires").toString(), QStringLiteral("2032-02-03T04:05:06.123456Z"));
#ifdef Q_OS_UNIX
        QVERIFY(ownerOnly(file()));
#endif
        // Hidden files are listed too, so a temporary file left by the save would be noticed even
        // if its name began with a dot.
        QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"session.json"});
    }

    // Text that does not open is handed on as the token itself.
    void readsTokenAsStored_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QJsonValue>("token");
        QTest::newRow("not Base64") << QByteArray("\"plain token!\"") << QJsonValue("plain token!");
        QTest::newRow("Base64, not sealed") << QByteArray("\"QUJDRA==\"") << QJsonValue("QUJDRA==");
        QTest::newRow("non-ASCII") << QByteArray("\"жетон\"") << QJsonValue(QStringLiteral("жетон"));
        QTest::newRow("empty") << QByteArray("\"\"") << QJsonValue("");
        QTest::newRow("not text") << QByteArray("42") << QJsonValue(42);
    }

    void readsTokenAsStored()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QJsonValue, token);
        QDir().mkpath(folder());
        // The stored value is pasted in as raw JSON, so the text rows bring their own quotes and
        // 42 stays a number.
        writeAll(file(), "{\"token\":" + stored + ",\"username\":\"u\",\"expires\":\"" + inOneMinute() +
                             "\",\"extra\":[1]}");
        const auto session = SessionManager::loadSession();
        QVERIFY(session);
        // Compared as JSON values, so the number 42 must come back as a number and not as the text
        // "42".
        QCOMPARE(session->value("token"), token);
        QCOMPARE(session->value("extra").toArray().size(), 1);
        // An unsealed token is no damage: unlike the files in damagedFileIsDeleted, this one must
        // survive the load.
        QVERIFY(QFile::exists(file()));
    }

    // Another user's key stands for another user (POSIX layer).
#ifdef Q_OS_UNIX
    void tokenOfAnotherKeyStaysAsStored()
    {
        SessionManager::saveSession("mine", "u", *ExpiryParser::parse("2030-01-01T00:00Z"));
        const QString stored = QJsonDocument::fromJson(readAll(file()))["token"].toString();
        // The key lives under XDG_DATA_HOME, so a new folder there means that the key which sealed
        // the token is not found. The token must then come back as its stored Base64 text.
        qputenv("XDG_DATA_HOME", (m_home->path() + "/other-user").toUtf8());
        const auto session = SessionManager::loadSession();
        QVERIFY(session);
        QCOMPARE(session->value("token").toString(), stored);
    }
#endif

    // A seal that no longer opens (here: one byte altered) is no error: the
    // text is handed on as it is stored.
    void alteredSealStaysAsStored()
    {
        SessionManager::saveSession("mine", "u", *ExpiryParser::parse("2030-01-01T00:00Z"));
        QByteArray sealed =
            QByteArray::fromBase64(QJsonDocument::fromJson(readAll(file()))["token"].toString().toLatin1());
        // XOR with a nonzero value changes the byte whatever it was, while the length and the
        // Base64 form stay valid; so it is the unsealing that fails, not the decoding.
        sealed[sealed.size() - 1] = char(sealed.back() ^ 0x5a);
        const QByteArray stored = sealed.toBase64();
        writeAll(file(),
                 "{\"token\":\"" + stored + "\",\"username\":\"u\",\"expires\":\"" + inOneMinute() + "\"}");
        const auto session = SessionManager::loadSession();
        QVERIFY(session);
        QCOMPARE(session->value("token").toString(), QString::fromLatin1(stored));
    }

    void damagedFileIsDeleted_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The rows are built before the test runs on them, so this moment can only move further
        // into the past.
        const QByteArray past =
            QDateTime::currentDateTimeUtc().addSecs(-1).toString(Qt::ISODateWithMs).toUtf8();
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("{\"token\":");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("string") << QByteArray("\"session\"");
        // The expiry is valid here, which leaves the bad byte in the token as the one reason to
        // refuse the file.
        QTest::newRow("not UTF-8") << "{\"token\":\"\xff\",\"expires\":\"" + inOneMinute() + "\"}";
        QTest::newRow("no expires") << QByteArray("{\"token\":\"t\",\"username\":\"u\"}");
        QTest::newRow("expires null") << QByteArray("{\"token\":\"t\",\"expires\":null}");
        QTest::newRow("expires number") << QByteArray("{\"token\":\"t\",\"expires\":1893456000}");
        QTest::newRow("expires unreadable") << QByteArray("{\"token\":\"t\",\"expires\":\"soon\"}");
        QTest::newRow("expired a second ago") << "{\"token\":\"t\",\"expires\":\"" + past + "\"}";
    }

    void damagedFileIsDeleted()
    {
        QFETCH(QByteArray, content);
        QDir().mkpath(folder());
        writeAll(file(), content);
        QCOMPARE(SessionManager::loadSession(), std::nullopt);
        // A refused file is removed, so that the next start does not meet it again, but its folder
        // stays.
        QVERIFY(!QFile::exists(file()));
        QVERIFY(QDir(folder()).exists());
    }

    void noFileMeansNoSessionAndTheFolderIsMade()
    {
        // Loading makes the folder even when there is nothing to read. It is removed again below
        // to show that clearSession makes it too, and takes a missing file as no error.
        QCOMPARE(SessionManager::loadSession(), std::nullopt);
        QVERIFY(QDir(folder()).exists());
        QDir(folder()).removeRecursively();
        SessionManager::clearSession();
        QVERIFY(QDir(folder()).exists());
        SessionManager::saveSession("t", "u", *ExpiryParser::parse("2030-01-01T00:00Z"));
        SessionManager::clearSession();
        QVERIFY(!QFile::exists(file()));
    }

    void errorsReachTheCaller_data()
    {
        QTest::addColumn<QByteArray>("appData"); // "-" leaves it unset
        QTest::addColumn<QString>("message");
        QTest::newRow("APPDATA empty") << QByteArray("") << "APPDATA is not available on this platform";
        QTest::newRow("APPDATA unset") << QByteArray("-") << "APPDATA is not available on this platform";
        QTest::newRow("APPDATA a file") << QByteArray("file") << "cannot create the folder";
    }

    void errorsReachTheCaller()
    {
        QFETCH(QByteArray, appData);
        QFETCH(QString, message);
        // An empty variable and an unset one are different states of the environment, so the unset
        // case needs a marker of its own; both must give the same message.
        if (appData == "-") {
            qunsetenv("APPDATA");
        } else if (appData == "file") {
            // No folder can be made below a plain file, so creating the launcher's folder has to
            // fail.
            writeAll(m_home->path() + "/file", "x");
            qputenv("APPDATA", (m_home->path() + "/file").toUtf8());
        } else {
            qputenv("APPDATA", appData);
        }
        // Parsed outside errorOf, so the errors caught below come from SessionManager.
        const ExpiryTime expiry = *ExpiryParser::parse("2030-01-01T00:00Z");
        // Loading, saving and clearing each need the folder, so all three must report the failure.
        // Only the start is compared, which leaves room for details after it.
        QVERIFY(errorOf([] { SessionManager::loadSession(); }).startsWith(message));
        QVERIFY(errorOf([&] { SessionManager::saveSession("t", "u", expiry); }).startsWith(message));
        QVERIFY(errorOf([] { SessionManager::clearSession(); }).startsWith(message));
    }

    // A sign-in on a full disk used to report success and leave a 0-byte
    // file, which signed the player out at the next start.
    void fullDiskKeepsTheSession()
    {
        brimvale::test::FullDisk disk;
        // Only APPDATA moves to the small disk. XDG_DATA_HOME stays under m_home, so the POSIX key
        // is not on the disk that fills up.
        qputenv("APPDATA", (disk.path() + "/appdata").toUtf8());
        const QString path = disk.path() + "/appdata/BrimvaleLauncher/session.json";
        SessionManager::saveSession("first-token", "u", *ExpiryParser::parse("2030-01-01T00:00Z"));
        const QByteArray before = readAll(path);

        // Filled after the first save, so that there is a good session to lose.
        disk.fill(0);
        const QString error = errorOf([] {
            SessionManager::saveSession("second-token", "u", *ExpiryParser::parse("2031-01-01T00:00Z"));
        });
        // Released before the checks, because a failing one returns from the test at once.
        disk.release();

        // The system's own reason must close the message, after a colon, so the caller can show
        // why the save failed.
        QVERIFY2(error.endsWith(": " + disk.reason()), qPrintable(error));
        QCOMPARE(readAll(path), before);
        const auto session = SessionManager::loadSession();
        QVERIFY(session);
        QCOMPARE(session->value("token").toString(), QStringLiteral("first-token"));
        // The failed save must also clear away its own partial file.
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"session.json"});
    }

    // POSIX owners, modes and links (QFile::link makes a shell shortcut on
    // Windows, where the file takes its folder's access rules).
#ifdef Q_OS_UNIX
    // A file others can write could hold a session of their choosing; a
    // link could lead anywhere. Such a file is no session, and it goes.
    void untrustedFileIsNoSession_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("symbolic link to a valid session") << "link";
        QTest::newRow("writable by others") << "chmod 0602";
        QTest::newRow("writable by the group") << "chmod 0620";
        // Giving a file to another owner takes root, so this row exists only there.
        if (::geteuid() == 0)
            QTest::newRow("owned by another user") << "chown";
    }

    void untrustedFileIsNoSession()
    {
        QFETCH(QString, change);
        SessionManager::saveSession("t", "u", *ExpiryParser::parse("2030-01-01T00:00Z"));
        // The session loads before the change, so the refusal below can only come from the change
        // itself.
        QVERIFY(SessionManager::loadSession());
        const QString elsewhere = m_home->path() + "/elsewhere.json";
        if (change == "link") {
            // The linked file is the valid session just loaded, so the link alone must be enough
            // to refuse it.
            QVERIFY(QFile::rename(file(), elsewhere));
            QVERIFY(QFile::link(elsewhere, file()));
        } else if (change == "chown") {
            // The row runs only as root, user 0, so 65534 is surely another user.
            QCOMPARE(::chown(QFile::encodeName(file()).constData(), 65534, 65534), 0);
        } else {
            // The text after "chmod " is read as octal: "chmod 0602" gives "0602", which is read
            // and write for the owner and write for others.
            QCOMPARE(::chmod(QFile::encodeName(file()).constData(), change.mid(6).toUInt(nullptr, 8)), 0);
        }
        QCOMPARE(SessionManager::loadSession(), std::nullopt);
        // exists() follows links and is false for a dangling one, so the link itself is asked for
        // separately.
        QVERIFY(!QFileInfo(file()).exists() && !QFileInfo(file()).isSymbolicLink());
        if (change == "link")
            QVERIFY(QFile::exists(elsewhere)); // the link went, not what it led to
    }

    // Saving through a link replaced whatever it pointed at.
    void saveRefusesASymbolicLink()
    {
        // No save has run yet in this test, so the folder for the link must be made by hand.
        QDir().mkpath(folder());
        const QString precious = m_home->path() + "/precious.txt";
        writeAll(precious, "not a session");
        QVERIFY(QFile::link(precious, file()));
        const QString error =
            errorOf([] { SessionManager::saveSession("t", "u", *ExpiryParser::parse("2030-01-01T00:00Z")); });
        QVERIFY2(error.contains("symbolic link"), qPrintable(error));
        // The error alone is not enough: the link's target must not have been written before the
        // save gave up.
        QCOMPARE(readAll(precious), QByteArray("not a session"));
    }

    // The session and the protection key share one folder when APPDATA and
    // XDG_DATA_HOME are the same; whoever makes it, it is the user's alone.
    void sharedFolderIsOwnerOnly_data()
    {
        QTest::addColumn<bool>("keyFirst");
        QTest::newRow("session first") << false;
        QTest::newRow("key first") << true;
    }

    void sharedFolderIsOwnerOnly()
    {
        QFETCH(bool, keyFirst);
        qputenv("XDG_DATA_HOME", (m_home->path() + "/appdata").toUtf8());
        // Under umask 022 default modes would come out as 0755 for a folder and 0644 for a file,
        // so the exact 0700 and 0600 below show that the code sets them itself. The old mask
        // returns before the comparisons, since a failing one leaves the test early.
        const mode_t saved = ::umask(022);
        // Protecting empty data is done for its side effect: the key, and with it the shared
        // folder, is made before the session.
        if (keyFirst)
            brimvale::platform::protectForCurrentUser({});
        SessionManager::saveSession("t", "u", *ExpiryParser::parse("2030-01-01T00:00Z"));
        ::umask(saved);
        QCOMPARE(modeOf(folder()), mode_t(0700));
        QCOMPARE(modeOf(file()), mode_t(0600));
        QVERIFY(SessionManager::loadSession());
    }
#endif

    // A session "file" that can be neither read nor deleted: the clean-up
    // error is the one the caller sees.
    void undeletableFileIsAnError()
    {
        // Makes session.json a folder with something in it, which can't be opened as a file nor
        // deleted like one.
        QDir().mkpath(file() + "/inside");
        QVERIFY(errorOf([] { SessionManager::loadSession(); }).startsWith("cannot delete"));
        QVERIFY(errorOf([] { SessionManager::clearSession(); }).startsWith("cannot delete"));
    }
};

BRIMVALE_FULL_DISK_TEST_MAIN(TestSessionManager)
#include "tst_session_manager.moc"
