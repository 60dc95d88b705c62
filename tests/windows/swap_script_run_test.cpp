// The generated cmd swap script, run by cmd.exe against real folders while a
// stand-in launcher is running: afterwards the stand-in is gone, the package's
// files are in place, the record holds its one line, the new launcher runs,
// and of the temporary files only the update folder is left.
#include "platform/platform.h"
#include "platform/win/wide_string.h"
#include "test_support.h"
#include "update/swap_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>

using namespace brimvale::wintest;
using brimvale::update::joinWindowsPath;
using brimvale::update::makeSwapScript;

namespace {

struct SwapCase {
    const char* name;
    const char* installFolder; // under the temporary root; empty: root of a mapped drive
    const char* exeName;
    const char* time; // %time% forced through the environment, or null for the real clock
};

void PrintTo(const SwapCase& c, std::ostream* os)
{
    *os << c.name;
}

// Sets a variable for the children started meanwhile, then puts it back.
class EnvOverride {
public:
    EnvOverride(const wchar_t* name, const std::wstring& value) : name_(name)
    {
        wchar_t buffer[32767];
        const DWORD n = ::GetEnvironmentVariableW(name, buffer, 32767);
        if (n > 0)
            old_ = std::wstring(buffer, n);
        ::SetEnvironmentVariableW(name, value.c_str());
    }
    ~EnvOverride() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

// A drive letter for a folder, like "subst", so the script meets "X:\".
// Under Wine the test runner provides an empty drive of its own instead and
// names it in BRIMVALE_TEST_DRIVE.
class MappedDrive {
public:
    explicit MappedDrive(const fs::path& target) : target_(target.wstring())
    {
        if (const wchar_t* given = _wgetenv(L"BRIMVALE_TEST_DRIVE")) {
            drive_ = given;
        } else {
            for (wchar_t letter = L'Q'; letter <= L'Y' && mapped_.empty(); ++letter) {
                const std::wstring drive{letter, L':'};
                if (::GetDriveTypeW((drive + L"\\").c_str()) == DRIVE_NO_ROOT_DIR &&
                    ::DefineDosDeviceW(0, drive.c_str(), target_.c_str()))
                    mapped_ = drive;
            }
            drive_ = mapped_;
        }
        // Not fs::is_empty: on an empty drive root (no "." entry) the mingw
        // runtime's directory listing fails.
        std::error_code error;
        usable_ = !drive_.empty() && fs::is_directory(root(), error);
    }
    ~MappedDrive()
    {
        if (!mapped_.empty())
            ::DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, mapped_.c_str(),
                               target_.c_str());
        std::error_code ignored;
        if (usable_ && drive_ != mapped_) // the runner's drive: leave it empty again
            for (const auto& entry : fs::directory_iterator(root(), ignored))
                fs::remove_all(entry.path(), ignored);
    }
    bool usable() const { return usable_; }
    std::string root() const { return fs::path(drive_ + L"\\").string(); }

private:
    std::wstring target_;
    std::wstring mapped_;
    std::wstring drive_;
    bool usable_ = false;
};

std::string utf8(const fs::path& path)
{
    return brimvale::platform::win::narrow(path.wstring());
}

// What the installer does before the script: copies of the installed files
// the package replaces, and the plan naming what it adds.
brimvale::update::SwapPlan keepForRollback(const fs::path& inst, const fs::path& work, const fs::path& update)
{
    brimvale::update::SwapPlan plan;
    const fs::path previous = update / "launcher_update_previous";
    fs::create_directories(previous);
    for (const auto& entry : fs::recursive_directory_iterator(work)) {
        const fs::path relative = entry.path().lexically_relative(work);
        const std::string text = utf8(relative.generic_wstring());
        if (fs::exists(inst / relative)) {
            if (!entry.is_directory()) {
                fs::create_directories((previous / relative).parent_path());
                fs::copy_file(inst / relative, previous / relative);
            }
        } else {
            (entry.is_directory() ? plan.addedFolders : plan.addedFiles).push_back(text);
        }
    }
    std::sort(plan.addedFolders.begin(), plan.addedFolders.end(),
              [](const std::string& a, const std::string& b) {
                  return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
              });
    writeFile(update / "launcher_update_previous.txt", "kept");
    return plan;
}

// One installation with a running stand-in launcher and an unpacked update
// beside it, as the installer leaves them for the script.
class Installation {
public:
    Installation(TempFolder& root, const SwapCase& c, const char* newStandin = "standin-new.exe")
        : exe(c.exeName)
    {
        inst = root.path() / fs::u8path(c.installFolder);
        instText = utf8(inst);
        if (*c.installFolder == '\0') {
            drive.emplace(root.path());
            if (!drive->usable())
                return;
            instText = drive->root();
            inst = instText;
        }
        update = fs::u8path(joinWindowsPath(instText, "update"));
        work = update / "launcher_update_work";
        package = update / "launcher-update.zip";
        script = update / "swap_update.cmd";
        exePath = inst / fs::u8path(exe);

        fs::create_directories(work / "empty folder");
        fs::copy_file(binFolder() / "standin-old.exe", exePath);
        fs::copy_file(binFolder() / newStandin, work / fs::u8path(exe));
        writeFile(inst / "readme.txt", "old readme");
        writeFile(inst / "keep.txt", "not in the package");
        writeFile(inst / "data" / "old.txt", "old data");
        writeFile(inst / "last_update.txt", "1.4.2|1700000000000");
        writeFile(package, "PK");
        writeFile(update / "other.txt", "stays");
        writeFile(work / "readme.txt", "new readme");
        writeFile(work / "data" / "new.txt", "new data");
        writeFile(work / "sub" / "deeper" / "x.txt", "x");
        before = snapshot();
        // Written as the installer writes it.
        writeFile(script, brimvale::platform::encodeForCommandScript(makeSwapScript(
                              exe, "1.4.2", utf8(work), instText, keepForRollback(inst, work, update))));
        usable = true;
    }
    ~Installation()
    {
        // Let the stand-ins go, and wait so the folder can be removed.
        if (!usable)
            return;
        writeFile(inst / "standin.quit", "");
        for (const char* tag : {"standin-new.started", "standin-old.started"}) {
            if (!fs::exists(inst / tag))
                continue;
            if (HANDLE started = ::OpenProcess(SYNCHRONIZE, FALSE, std::stoul(readFile(inst / tag)))) {
                ::WaitForSingleObject(started, 10000);
                ::CloseHandle(started);
            }
        }
    }

    // Starts the old launcher and waits until it runs; its process handle.
    HANDLE startOld()
    {
        HANDLE old = startProcess(L"\"" + exePath.wstring() + L"\"");
        if (old && !eventually([&] { return fs::exists(inst / "standin-old.started"); }))
            return nullptr;
        return old;
    }

    // As the launcher starts it: with the timeout.exe stand-in (Wine has
    // none) first on PATH, and an override of %time% and %date% if given.
    void runScript(const char* time = nullptr)
    {
        const wchar_t* oldPath = _wgetenv(L"PATH");
        EnvOverride path(L"PATH", (binFolder() / "shims").wstring() + L";" + (oldPath ? oldPath : L""));
        std::optional<EnvOverride> timeOverride, date;
        if (time) {
            timeOverride.emplace(L"TIME", brimvale::platform::win::widen(time));
            date.emplace(L"DATE", L"Tue 12/15/2026");
        }
        brimvale::platform::startCommandScript(script, {{brimvale::update::swapExeVariable, exe}});
    }

    // The script has ended (its lock is gone) and the temporary files too.
    bool finished()
    {
        // Wine's cmd expands the value of %~f0 a second time, so a script inside a
        // folder with "%" cannot find itself to delete there; Windows expands once.
        const bool selfDeleteWorks = !(underWine() && instText.find('%') != std::string::npos);
        return !brimvale::platform::commandScriptRunning(script) && !fs::exists(work) &&
               !fs::exists(package) && !fs::exists(update / "launcher_update_previous") &&
               !fs::exists(update / "launcher_update_previous.txt") &&
               (!selfDeleteWorks || !fs::exists(script));
    }

    void expectNewFiles()
    {
        EXPECT_EQ(readFile(inst / "readme.txt"), "new readme");
        EXPECT_EQ(readFile(inst / "data" / "new.txt"), "new data");
        EXPECT_EQ(readFile(inst / "sub" / "deeper" / "x.txt"), "x");
        EXPECT_TRUE(fs::is_directory(inst / "empty folder"));
        EXPECT_EQ(readFile(inst / "keep.txt"), "not in the package");
        EXPECT_EQ(readFile(inst / "data" / "old.txt"), "old data");
        EXPECT_EQ(readFile(exePath), readFile(binFolder() / "standin-new.exe"));
        EXPECT_TRUE(fs::is_directory(update));
        EXPECT_EQ(readFile(update / "other.txt"), "stays");
        EXPECT_FALSE(fs::exists(update / fs::u8path(exe + ".new")));
    }

    // The installation's files (the update folder, the stand-ins' notes and
    // the record aside) and their bytes.
    std::map<std::string, std::string> snapshot() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(inst)) {
            const std::string relative = utf8(entry.path().lexically_relative(inst).generic_wstring());
            if (relative.rfind("update", 0) == 0 || relative.rfind("standin", 0) == 0 ||
                relative == "last_update.txt")
                continue;
            files[relative] = entry.is_directory() ? "<folder>" : readFile(entry.path());
        }
        return files;
    }

    std::string exe;
    std::map<std::string, std::string> before;
    std::optional<MappedDrive> drive;
    fs::path inst, update, work, package, script, exePath;
    std::string instText;
    bool usable = false;
};

class SwapScriptRun : public ::testing::TestWithParam<SwapCase> {};

} // namespace

TEST_P(SwapScriptRun, ReplacesTheRunningLauncher)
{
    const SwapCase& c = GetParam();
    TempFolder root("bv-swap");
    Installation setup(root, c);
    if (!setup.usable)
        GTEST_SKIP() << "no drive to install into";
    HANDLE old = setup.startOld();
    ASSERT_NE(old, nullptr);
    setup.runScript(c.time);
    EXPECT_TRUE(brimvale::platform::commandScriptRunning(setup.script)) << "a start meanwhile would not wait";

    EXPECT_EQ(::WaitForSingleObject(old, 20000), WAIT_OBJECT_0) << "the running launcher was not ended";
    ::CloseHandle(old);
    ASSERT_TRUE(eventually([&] { return fs::exists(setup.inst / "standin-new.started"); }, 20000))
        << "the new launcher was not started";
    EXPECT_TRUE(eventually([&] { return setup.finished(); }, 20000));
    setup.expectNewFiles();

    const std::string record = readFile(setup.inst / "last_update.txt");
    if (c.time)
        EXPECT_EQ(record, std::string("1.4.2|Tue 12/15/2026|") + c.time + "\r\n");
    else
        EXPECT_TRUE(std::regex_match(record, std::regex(R"(1\.4\.2\|[^|\r\n]+\|[^|\r\n]+\r\n)"))) << record;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SwapScriptRun,
    ::testing::Values(
        // A %time% ending in a digit must reach the file whole; after a blank
        // such a digit right before ">" is a handle number to cmd.
        SwapCase{"blanks", "Brim Vale Games", "brim launcher.exe", "12:34:56.78"},
        SwapCase{"early_hour", "Brim Vale Games", "launcher.exe", " 9:05:01.23"},
        SwapCase{"blank_then_digit", "Brim Vale Games", "launcher.exe", "12:34 5"},
        SwapCase{"percent", "100% sure", "launcher.exe", nullptr},
        SwapCase{"drive_root", "", "launcher.exe", nullptr},
        // cmd /C strips the outer quotes of such a path unless it gets a second pair.
        SwapCase{"blank_and_operators", "Tom & Jerry (x) ^@", "launcher.exe", nullptr},
        // Letters that the OEM code page (437 or 866, see run-wine-tests.sh) may lack.
        SwapCase{"latin", "Caf\xc3\xa9\\inst", "brimvale-launcher.exe", nullptr},
        SwapCase{"cyrillic", "\xd0\x98\xd0\xb3\xd1\x80\xd1\x8b \xd0\x96", "brimvale-launcher.exe", nullptr},
        SwapCase{"ukrainian", "\xd0\x86\xd0\xb3\xd1\x80\xd0\xb8 \xd1\x96", "brimvale-launcher.exe", nullptr},
        SwapCase{"chinese", "\xe6\xb8\xb8\xe6\x88\x8f \xe4\xb8\xad", "\xe5\x90\xaf\xe5\x8a\xa8.exe",
                 nullptr}),
    [](const ::testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.name); });

// A new launcher that ends before it confirms its start: the kept files go
// back byte for byte, what the package added goes, the record says so, and
// the previous launcher runs again.
TEST(SwapScriptRollback, PutsBackAReleaseThatCannotStart)
{
    TempFolder root("bv-rollback");
    Installation setup(
        root, SwapCase{"rollback", "Brim Vale \xd0\x98\xd0\xb3\xd1\x80\xd1\x8b", "launcher.exe", nullptr},
        "standin-broken.exe");
    HANDLE old = setup.startOld();
    ASSERT_NE(old, nullptr);
    fs::remove(setup.inst / "standin-old.started");
    setup.runScript();
    EXPECT_EQ(::WaitForSingleObject(old, 20000), WAIT_OBJECT_0);
    ::CloseHandle(old);
    ASSERT_TRUE(eventually([&] { return fs::exists(setup.inst / "standin-old.started"); }, 60000))
        << "the previous launcher was not started again";
    EXPECT_TRUE(eventually([&] { return setup.finished(); }, 20000));
    EXPECT_EQ(setup.snapshot(), setup.before);
    const std::string record = readFile(setup.inst / "last_update.txt");
    EXPECT_TRUE(std::regex_match(record, std::regex(R"(1\.4\.2\|[^|\r\n]+\|[^|\r\n]+\|rolled back\r\n)")))
        << record;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(setup.update))
        left.push_back(utf8(entry.path().filename().wstring()));
    EXPECT_EQ(left, std::vector<std::string>{"other.txt"});
}

// The run (run-wine-tests.sh) names the OEM code page it set up; the folder
// cases above are proven for that one.
TEST(SwapScriptCodePage, IsTheOneThisRunExpects)
{
    const char* expected = std::getenv("BRIMVALE_EXPECT_OEMCP");
    if (!expected)
        GTEST_SKIP() << "no code page named for this run";
    EXPECT_EQ(::GetOEMCP(), std::stoul(expected));
}

// A package file held open by another process (a scan, a library not yet
// released) is retried; one held past the last attempt stops the swap. The
// file lies at the package's root: Wine's xcopy reports no failure inside a
// subfolder (it ends with 0 there), Windows' does.
class SwapScriptLockedFile : public ::testing::TestWithParam<int> {};

TEST_P(SwapScriptLockedFile, RetriesThenGivesUpKeepingTheUpdate)
{
    const int holdMs = GetParam();
    const bool outlastsRetries = holdMs > 25000;
    TempFolder root("bv-locked");
    Installation setup(root, SwapCase{"locked", "Brim Vale", "launcher.exe", nullptr});
    HANDLE old = setup.startOld();
    ASSERT_NE(old, nullptr);
    const fs::path marker = root.path() / "holding";
    HANDLE holder = startProcess(L"\"" + (binFolder() / "helper.exe").wstring() + L"\" hold \"" +
                                 (setup.work / "readme.txt").wstring() + L"\" " + std::to_wstring(holdMs) +
                                 L" \"" + marker.wstring() + L"\"");
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(eventually([&] { return fs::exists(marker); }));
    setup.runScript();
    EXPECT_EQ(::WaitForSingleObject(old, 20000), WAIT_OBJECT_0);
    ::CloseHandle(old);

    if (!outlastsRetries) {
        EXPECT_TRUE(eventually([&] { return setup.finished(); }, 40000));
        setup.expectNewFiles();
        EXPECT_TRUE(eventually([&] { return fs::exists(setup.inst / "standin-new.started"); }, 20000));
        ::CloseHandle(holder);
        return;
    }
    // The old launcher comes back, the update stays for the next start, and
    // the record says what happened.
    fs::remove(setup.inst / "standin-old.started");
    ASSERT_TRUE(eventually([&] { return fs::exists(setup.inst / "standin-old.started"); }, 60000))
        << "the launcher was not started again after the failure";
    EXPECT_TRUE(eventually([&] { return !brimvale::platform::commandScriptRunning(setup.script); }));
    const std::string record = readFile(setup.inst / "last_update.txt");
    EXPECT_TRUE(std::regex_match(record, std::regex(R"(1\.4\.2\|[^|\r\n]+\|[^|\r\n]+\|copy failed\r\n)")))
        << record;
    // What the copy had replaced before it stopped is put back.
    EXPECT_EQ(setup.snapshot(), setup.before);
    EXPECT_TRUE(fs::exists(setup.package));
    EXPECT_TRUE(fs::exists(setup.script));
    EXPECT_EQ(readFile(setup.exePath), readFile(binFolder() / "standin-old.exe"));
    EXPECT_TRUE(fs::exists(setup.update / "launcher.exe.new")) << "the new launcher waits aside";

    // Once the file is free, the next start's run completes the swap.
    ::TerminateProcess(holder, 0);
    ::WaitForSingleObject(holder, 10000);
    ::CloseHandle(holder);
    setup.runScript();
    ASSERT_TRUE(eventually([&] { return fs::exists(setup.inst / "standin-new.started"); }, 30000));
    EXPECT_TRUE(eventually([&] { return setup.finished(); }, 20000));
    setup.expectNewFiles();
}

INSTANTIATE_TEST_SUITE_P(Hold, SwapScriptLockedFile, ::testing::Values(3000, 60000),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param > 25000 ? std::string("past_the_retries")
                                                       : std::string("for_three_seconds");
                         });
