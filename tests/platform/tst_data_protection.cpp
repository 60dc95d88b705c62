// POSIX data protection: sealing round trip, refusal of foreign or damaged
// data, and the per-user key file (where it lives, its modes and its
// folder's, a full disk, first use by several processes at once).
#include "full_disk.h"
#include "platform/platform.h"
#include "platform/posix/key_file.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>

using brimvale::platform::Bytes;
namespace platform = brimvale::platform;
namespace fs = std::filesystem;

namespace {

// These two mean "no flip" and "keep everything". They lie at the ends of the range of int because
// 0 and -1 are real positions to flip and 0 is a real number of bytes to keep.
constexpr int kNone = std::numeric_limits<int>::min();
constexpr int kAll = std::numeric_limits<int>::max();

Bytes bytesOf(const QByteArray& text)
{
    return Bytes(text.begin(), text.end());
}

// Returns the permission bits with set-user-id, set-group-id and sticky, without the file type. A
// path that cannot be examined gives 0, which matches none of the modes expected here, so a
// missing file fails the comparison.
mode_t modeOf(const fs::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace

class DataProtectionTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> home_;
    // Only a path at first: init() does not create this folder, so the first sealing in a test has
    // to make it along with the key.
    fs::path dataHome_;

private slots:
    // Qt Test calls this before every test function and every data row, so each starts without a
    // key. Both variables point into the temporary home, which keeps the tests away from the real
    // key of the user who runs them.
    void init()
    {
        home_ = std::make_unique<QTemporaryDir>();
        QVERIFY(home_->isValid());
        dataHome_ = fs::path(home_->path().toStdString()) / "data";
        qputenv("HOME", home_->path().toUtf8());
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dataHome_.string()));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("token") << QByteArray("eyJhbGciOi.J9.sig");
        // Holds every byte from 0 to 255. The zero comes first, so code that treated the data as a
        // C string would lose all of it.
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        QTest::newRow("every byte value") << all;
        QTest::newRow("64 KiB") << QByteArray(64 * 1024, 'x');
    }
    void roundTrip()
    {
        QFETCH(QByteArray, plain);
        // The search for the plain text is skipped below four bytes: an empty text is found in
        // anything, and a very short one may turn up in the sealed bytes by chance.
        const Bytes sealed = platform::protectForCurrentUser(bytesOf(plain));
        // The plain text must not show through, and equal inputs must not seal alike.
        QVERIFY(plain.size() < 4 ||
                !QByteArray(reinterpret_cast<const char*>(sealed.data()), sealed.size()).contains(plain));
        QVERIFY(platform::protectForCurrentUser(bytesOf(plain)) != sealed);
        const auto back = platform::unprotectForCurrentUser(sealed);
        QVERIFY(back.has_value());
        QCOMPARE(*back, bytesOf(plain));
    }

    void keyFileIsOwnerOnly()
    {
        // The sealed result is not needed; the call is made because the first sealing creates the
        // key file.
        platform::protectForCurrentUser(bytesOf("t"));
        const fs::path key = dataHome_ / "BrimvaleLauncher" / "protect.key";
        QCOMPARE(platform::posix::protectKeyPath(), key);
        QCOMPARE(fs::file_size(key), std::uintmax_t(32));
        QCOMPARE(modeOf(key), mode_t(0600));
        QCOMPARE(modeOf(key.parent_path()), mode_t(0700));
        // No temporary key files are left behind.
        QCOMPARE(std::distance(fs::directory_iterator(key.parent_path()), fs::directory_iterator()), 1);
    }

    void keyPathFollowsXdgRules_data()
    {
        QTest::addColumn<QByteArray>("xdg");
        QTest::addColumn<QString>("expected"); // relative to the temporary home
        // "ABS" stands for the absolute path, which the test fills in itself: Qt Test builds this
        // table before init() has set dataHome_ for the row.
        QTest::newRow("absolute") << QByteArray("ABS") << "data/BrimvaleLauncher/protect.key";
        // An empty or relative value counts as unset under the XDG rules, so the path falls back
        // to .local/share in the home folder.
        QTest::newRow("empty") << QByteArray("") << ".local/share/BrimvaleLauncher/protect.key";
        QTest::newRow("relative") << QByteArray("rel/data") << ".local/share/BrimvaleLauncher/protect.key";
    }
    void keyPathFollowsXdgRules()
    {
        QFETCH(QByteArray, xdg);
        QFETCH(QString, expected);
        qputenv("XDG_DATA_HOME", xdg == "ABS" ? QByteArray::fromStdString(dataHome_.string()) : xdg);
        const fs::path want = fs::path(home_->path().toStdString()) / expected.toStdString();
        QCOMPARE(platform::posix::protectKeyPath(), want);
        // Sealing shows that the key is really written to this path, not just that the path is
        // reported.
        platform::protectForCurrentUser(bytesOf("t"));
        QVERIFY(fs::exists(want));
    }

    void refusesForeignOrDamagedData_data()
    {
        QTest::addColumn<int>("flipAt"); // byte to flip, negative from the end
        QTest::addColumn<int>("keep");   // bytes kept
        QTest::addColumn<bool>("newKey");
        QTest::newRow("marker flipped") << 0 << kAll << false;
        QTest::newRow("nonce flipped") << 10 << kAll << false;
        QTest::newRow("mac flipped") << 30 << kAll << false;
        QTest::newRow("last byte flipped") << -1 << kAll << false;
        QTest::newRow("cut short") << kNone << 40 << false;
        QTest::newRow("header only") << kNone << 28 << false;
        QTest::newRow("empty") << kNone << 0 << false;
        QTest::newRow("sealed with another key") << kNone << kAll << true;
    }
    void refusesForeignOrDamagedData()
    {
        QFETCH(int, flipAt);
        QFETCH(int, keep);
        QFETCH(bool, newKey);
        Bytes sealed = platform::protectForCurrentUser(bytesOf("session-token"));
        // A negative position counts from the end. For -1 the sum is unsigned and wraps to size()
        // - 1, the last byte. Exactly one bit changes, the smallest damage there can be.
        if (flipAt != kNone)
            sealed[flipAt < 0 ? sealed.size() + flipAt : flipAt] ^= 0x01;
        if (keep != kAll)
            sealed.resize(keep);
        // Removing the key makes the next sealing create a new one. A valid key is then present
        // but not the one the data was sealed with, unlike in noKeyYetUnprotectsNothing, where
        // there is none at all.
        if (newKey) {
            fs::remove(platform::posix::protectKeyPath());
            platform::protectForCurrentUser(bytesOf("makes a new key"));
        }
        // Data that does not open gives an empty result and not an exception, so callers must
        // check it before use.
        QVERIFY(!platform::unprotectForCurrentUser(sealed).has_value());
    }

    void noKeyYetUnprotectsNothing()
    {
        const Bytes sealed = platform::protectForCurrentUser(bytesOf("x"));
        fs::remove(platform::posix::protectKeyPath());
        QVERIFY(!platform::unprotectForCurrentUser(sealed).has_value());
        QVERIFY(!fs::exists(platform::posix::protectKeyPath())); // unprotect creates no key
    }

    void unusableKeyFileIsAnError_data()
    {
        QTest::addColumn<QString>("damage");
        // A key has 32 bytes; 31 and 33 are the nearest wrong sizes on either side.
        QTest::newRow("31 bytes") << "truncate 31";
        QTest::newRow("33 bytes") << "append";
        QTest::newRow("symbolic link") << "symlink";
        // Only root may give a file to another user, so the row exists only when the tests run as
        // root.
        if (::geteuid() == 0)
            QTest::newRow("owned by another user") << "chown";
    }
    void unusableKeyFileIsAnError()
    {
        QFETCH(QString, damage);
        // This sealing creates the key that is damaged below, and gives data that would open if
        // the key were still accepted.
        const Bytes sealed = platform::protectForCurrentUser(bytesOf("x"));
        const fs::path key = platform::posix::protectKeyPath();
        if (damage == "truncate 31")
            fs::resize_file(key, 31);
        else if (damage == "append")
            std::ofstream(key, std::ios::app) << 'x';
        else if (damage == "chown")
            QCOMPARE(::chown(key.c_str(), 65534, 65534), 0);
        else { // a link to a perfectly good key elsewhere is still refused
            // The key is only renamed within its folder, so content, owner and mode stay right and
            // the link is the only thing left to object to.
            const fs::path real = key.parent_path() / "real.key";
            fs::rename(key, real);
            fs::create_symlink(real, key);
        }
        // The same unusable key shows in two ways: sealing throws, while unsealing returns
        // nothing. Sealing must not quietly replace the key either, as everything sealed before
        // would be lost.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, platform::protectForCurrentUser(bytesOf("y")));
        QVERIFY(!platform::unprotectForCurrentUser(sealed).has_value());
    }

    // A restored backup or a careless chmod leaves our own key or folder open
    // to others: closed again, and the sealed data still opens.
    void openModesOfOurOwnAreRepaired_data()
    {
        QTest::addColumn<bool>("onFolder");
        QTest::addColumn<int>("mode");
        QTest::newRow("key readable by the group") << false << 0640;
        QTest::newRow("key readable and writable by all") << false << 0666;
        QTest::newRow("folder writable by others") << true << 0703;
        QTest::newRow("folder writable by the group") << true << 0770;
        QTest::newRow("folder open to all") << true << 0777;
    }
    void openModesOfOurOwnAreRepaired()
    {
        QFETCH(bool, onFolder);
        QFETCH(int, mode);
        const Bytes sealed = platform::protectForCurrentUser(bytesOf("x"));
        const fs::path key = platform::posix::protectKeyPath();
        QCOMPARE(::chmod((onFolder ? key.parent_path() : key).c_str(), mode_t(mode)), 0);
        // Unsealing comes first after the chmod, and the modes are checked right after it, so
        // reading alone has to make the repair.
        const auto opened = platform::unprotectForCurrentUser(sealed);
        QVERIFY(opened.has_value());
        QCOMPARE(*opened, bytesOf("x"));
        struct stat st {};
        QCOMPARE(::stat(key.c_str(), &st), 0);
        QCOMPARE(st.st_mode & 07777, 0600u);
        QCOMPARE(::stat(key.parent_path().c_str(), &st), 0);
        // The key must return to exactly 0600, but for the folder only the write bits of group and
        // others must go. Of 0703, for example, the bits under 022 are 002, and that is what has
        // to disappear.
        QCOMPARE(st.st_mode & 022, 0u);
        QVERIFY(platform::protectForCurrentUser(bytesOf("y")).size() > 0);
    }

    void keyFolderOfAnotherUserIsAnError()
    {
        if (::geteuid() != 0)
            QSKIP("only root can give the folder away");
        const Bytes sealed = platform::protectForCurrentUser(bytesOf("x"));
        const fs::path folder = platform::posix::protectKeyPath().parent_path();
        // The key inside still belongs to root, and root could read it whatever the folder's
        // owner, so the refusal has to come from a check of the folder itself.
        QCOMPARE(::chown(folder.c_str(), 65534, 65534), 0);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, platform::protectForCurrentUser(bytesOf("y")));
        QVERIFY(!platform::unprotectForCurrentUser(sealed).has_value());
    }

    // A key that cannot be written whole is no key: nothing is left that a
    // later start would take for one.
    void fullDiskLeavesNoKey()
    {
        brimvale::test::FullDisk disk;
        const fs::path dataHome = QFile::encodeName(disk.path() + "/data").toStdString();
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dataHome.string()));
        // The folder is made while there is still room, so that what fails later is the writing of
        // the key and not the creation of its folder.
        fs::create_directories(dataHome / "BrimvaleLauncher");
        fs::permissions(dataHome / "BrimvaleLauncher", fs::perms::owner_all, fs::perm_options::replace);
        disk.fill(0);
        // Stays empty if nothing is thrown, and then the check of its ending fails, so a sealing
        // that wrongly succeeds is caught as well.
        QString error;
        try {
            platform::protectForCurrentUser(bytesOf("x"));
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        // Released before the checks, as a failed check would leave the function at once. The
        // sealing at the end needs the room too: it shows that the failed attempt does not stand
        // in the way of a later one.
        disk.release();
        QVERIFY2(error.endsWith(": " + disk.reason()), qPrintable(error));
        QVERIFY(fs::is_empty(dataHome / "BrimvaleLauncher"));
        const Bytes sealed = platform::protectForCurrentUser(bytesOf("x"));
        QCOMPARE(*platform::unprotectForCurrentUser(sealed), bytesOf("x"));
    }

    // Several launchers starting at once must settle on one key; a loser
    // that kept its own would seal data nobody can open afterwards.
    void concurrentFirstUseSharesOneKey()
    {
        constexpr int kProcesses = 12;
        // The pipe works as a starting gate. Nothing is ever written to it; a read returns only
        // when every copy of the write end is closed, so each child closes its own copy first and
        // then waits for the parent. All are forked by then and start close together.
        int gate[2];
        QCOMPARE(::pipe(gate), 0);
        const fs::path out = fs::path(home_->path().toStdString());
        std::vector<pid_t> children;
        for (int i = 0; i < kProcesses; ++i) {
            const pid_t pid = ::fork();
            QVERIFY(pid >= 0);
            if (pid == 0) {
                ::close(gate[1]);
                char c;
                (void)::read(gate[0], &c, 1); // returns when the parent closes the gate
                int code = 0;
                // No exception may leave this block, or the child would carry on with the parent's
                // tests. It ends with _exit, which skips the exit handlers and buffers inherited
                // from the parent.
                try {
                    const Bytes sealed = platform::protectForCurrentUser(bytesOf(QByteArray::number(i)));
                    // The stream is a temporary, so it is closed and written out at the end of
                    // this statement. That matters because _exit would not flush it.
                    std::ofstream(out / ("sealed-" + std::to_string(i)), std::ios::binary)
                        .write(reinterpret_cast<const char*>(sealed.data()), sealed.size());
                } catch (...) {
                    code = 1;
                }
                ::_exit(code);
            }
            children.push_back(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        for (pid_t pid : children) {
            int status = 0;
            QCOMPARE(::waitpid(pid, &status, 0), pid);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        // The parent has sealed nothing in this test and opens all twelve results with the key now
        // on disk. A child that had sealed with a key of its own would leave data that does not
        // open here.
        for (int i = 0; i < kProcesses; ++i) {
            std::ifstream in(out / ("sealed-" + std::to_string(i)), std::ios::binary);
            // The extra parentheses around the first iterator keep this line from being read as
            // the declaration of a function.
            const Bytes sealed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto plain = platform::unprotectForCurrentUser(sealed);
            QVERIFY2(plain.has_value(), qPrintable(QString("process %1 sealed with a lost key").arg(i)));
            QCOMPARE(*plain, bytesOf(QByteArray::number(i)));
        }
    }
};

BRIMVALE_FULL_DISK_TEST_MAIN(DataProtectionTest)
#include "tst_data_protection.moc"
