// Runs the generated sh swap script against real folders, with a stand-in
// launcher that is still running, and checks what the update leaves behind.
#include "platform/platform.h"
#include "update/swap_script.h"

#include <QtTest>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

template <typename F> bool eventually(F condition, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644))
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, mode);
}

// A zombie counts as ended: its reaping is up to whoever adopted it.
bool alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Ends the stand-ins however the test ends (the TERM-proof one never would),
// but only while the id still names one of them, whose command line holds
// the test's folder: an ended one's id may already belong to someone else.
struct KillOnExit {
    std::string folder;
    std::vector<pid_t> pids;
    ~KillOnExit()
    {
        for (pid_t pid : pids) {
            std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
            const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (cmdline.find(folder) != std::string::npos)
                ::kill(pid, SIGKILL);
        }
    }
};

} // namespace

class PosixSwapRunTest : public QObject {
    Q_OBJECT

private slots:
    void replacesRunningLauncher_data()
    {
        QTest::addColumn<QString>("standIn");
        // The second one only goes with SIGKILL, after the script's grace period.
        QTest::newRow("ends on TERM") << "echo $$ > \"$1\"; exec sleep 60";
        QTest::newRow("ignores TERM") << "trap '' TERM; echo $$ > \"$1\"; while :; do sleep 1; done";
    }
    void replacesRunningLauncher()
    {
        QFETCH(QString, standIn);
        QTemporaryDir tmp;
        // Blanks, a quote, "%" and "$" in the installation folder's name.
        const fs::path inst = fs::path(tmp.path().toStdString()) / "Brim 'vale' 100% $x";
        const fs::path update = inst / "update";
        const fs::path work = update / "launcher_update_work";
        const fs::path script = update / "swap_update.sh";

        writeFile(inst / "brim launcher", "#!/bin/sh\n# old\n", fs::perms(0755));
        writeFile(inst / "readme.txt", "old readme");
        writeFile(inst / "keep.txt", "not in the package");
        writeFile(inst / "data" / "old.txt", "old data");
        writeFile(inst / "last_update.txt", "1.4.2|1700000000000");
        writeFile(update / "launcher-update.zip", "PK");
        writeFile(update / "other.txt", "stays");
        // Unpacking applies no modes, so the new launcher arrives not executable.
        // It confirms its start, as the real one does once its window is up.
        writeFile(work / "brim launcher", "#!/bin/sh\necho started > \"$(dirname \"$0\")/new-started\"\n"
                                          "[ -n \"$BRIMVALE_SWAP_CONFIRM\" ] && "
                                          "echo > \"$(dirname \"$0\")/update/launcher_update_confirmed\"\n");
        writeFile(work / "readme.txt", "new readme");
        writeFile(work / "data" / "new.txt", "new data");
        writeFile(work / "sub" / "deeper" / "x.txt", "x");
        // A program of the installation that is still running: Linux refuses
        // to write into its file ("text file busy"), but a rename over it works.
        fs::create_directories(inst / "tools");
        fs::copy_file("/bin/sleep", inst / "tools" / "busy");
        writeFile(work / "tools" / "busy", "new busy");
        const fs::path busyPid = inst / "busy.pid";
        brimvale::platform::startDetached("/bin/sh", {"-c", "echo $$ > \"$1\"; exec \"$2\" 60", "busy",
                                                      busyPid.string(), (inst / "tools" / "busy").string()});
        QVERIFY(eventually([&] { return fs::exists(busyPid) && fs::file_size(busyPid) > 0; }, 5000));
        KillOnExit standIns{inst.string(), {}};
        standIns.pids.push_back(std::stoi(readFile(busyPid)));

        const fs::path pidFile = inst / "old.pid";
        brimvale::platform::startDetached("/bin/sh",
                                          {"-c", standIn.toStdString(), "launcher", pidFile.string()});
        QVERIFY(eventually([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }, 5000));
        const pid_t launcher = std::stoi(readFile(pidFile));
        standIns.pids.push_back(launcher);

        writeFile(script, brimvale::update::makePosixSwapScript("brim launcher", "1.4.2", work.string(),
                                                                inst.string()));
        brimvale::platform::startCommandScript(
            script, {{brimvale::update::swapPidVariable, std::to_string(launcher)}});

        QVERIFY(eventually([&] { return !fs::exists(script); }, 15000));
        QVERIFY(!alive(launcher));
        QVERIFY(eventually([&] { return fs::exists(inst / "new-started"); }, 5000));

        QCOMPARE(readFile(inst / "readme.txt"), std::string("new readme"));
        QCOMPARE(readFile(inst / "data" / "new.txt"), std::string("new data"));
        QCOMPARE(readFile(inst / "sub" / "deeper" / "x.txt"), std::string("x"));
        QCOMPARE(readFile(inst / "keep.txt"), std::string("not in the package"));
        QCOMPARE(readFile(inst / "data" / "old.txt"), std::string("old data"));
        QVERIFY(readFile(inst / "brim launcher").find("new-started") != std::string::npos);
        QCOMPARE(readFile(inst / "tools" / "busy"), std::string("new busy"));
        QVERIFY((fs::status(inst / "brim launcher").permissions() & fs::perms::owner_exec) !=
                fs::perms::none);

        const QString record = QString::fromStdString(readFile(inst / "last_update.txt"));
        QVERIFY2(
            QRegularExpression(R"(^1\.4\.2\|\d{4}-\d\d-\d\d\|\d\d:\d\d:\d\d\n$)").match(record).hasMatch(),
            qPrintable(record));

        QVERIFY(!fs::exists(work));
        QVERIFY(!fs::exists(update / "launcher-update.zip"));
        QVERIFY(fs::exists(update / "other.txt"));
        for (const auto& entry : fs::recursive_directory_iterator(inst))
            QVERIFY2(entry.path().filename().string().rfind(".swap-", 0) != 0, entry.path().c_str());
    }
};

QTEST_GUILESS_MAIN(PosixSwapRunTest)
#include "tst_posix_swap_run.moc"
