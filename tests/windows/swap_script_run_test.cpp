// The generated cmd swap script, run by cmd.exe against real folders while a
// stand-in launcher is running: afterwards the stand-in is gone, the package's
// files are in place, the record holds its one line, the new launcher runs,
// and of the temporary files only the update folder is left.
#include "platform/platform.h"
#include "platform/win/wide_string.h"
#include "test_support.h"
#include "update/swap_script.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>

using namespace brimvale::wintest;
using brimvale::update::joinWindowsPath;
using brimvale::update::makeSwapScript;

namespace {

struct SwapCase {
    const char* name;
    const char* installFolder;  // under the temporary root; empty: root of a mapped drive
    const char* exeName;
    const char* time;  // %time% forced through the environment, or null for the real clock
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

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
                if (::GetDriveTypeW((drive + L"\\").c_str()) == DRIVE_NO_ROOT_DIR
                    && ::DefineDosDeviceW(0, drive.c_str(), target_.c_str()))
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
            ::DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, mapped_.c_str(), target_.c_str());
        std::error_code ignored;
        if (usable_ && drive_ != mapped_)  // the runner's drive: leave it empty again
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

class SwapScriptRun : public ::testing::TestWithParam<SwapCase> {};

}  // namespace

TEST_P(SwapScriptRun, ReplacesTheRunningLauncher)
{
    const SwapCase& c = GetParam();
    TempFolder root("bv-swap");
    std::optional<MappedDrive> drive;
    fs::path inst = root.path() / c.installFolder;
    std::string instText = inst.string();
    if (*c.installFolder == '\0') {
        drive.emplace(root.path());
        if (!drive->usable())
            GTEST_SKIP() << "no drive to install into";
        instText = drive->root();
        inst = instText;
    }
    const std::string exe = c.exeName;
    const fs::path update = joinWindowsPath(instText, "update");
    const fs::path work = update / "launcher_update_work";
    const fs::path package = update / "launcher-update.zip";
    const fs::path script = update / "swap_update.cmd";

    fs::create_directories(work / "empty folder");
    fs::copy_file(binFolder() / "standin-old.exe", inst / exe);
    fs::copy_file(binFolder() / "standin-new.exe", work / exe);
    writeFile(inst / "readme.txt", "old readme");
    writeFile(inst / "keep.txt", "not in the package");
    writeFile(inst / "data" / "old.txt", "old data");
    writeFile(inst / "last_update.txt", "1.4.2|1700000000000");
    writeFile(package, "PK");
    writeFile(update / "other.txt", "stays");
    writeFile(work / "readme.txt", "new readme");
    writeFile(work / "data" / "new.txt", "new data");
    writeFile(work / "sub" / "deeper" / "x.txt", "x");

    HANDLE old = startProcess(L"\"" + (inst / exe).wstring() + L"\"");
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(eventually([&] { return fs::exists(inst / "standin-old.started"); }));

    // Written as the installer writes it.
    writeFile(script, brimvale::platform::encodeForCommandScript(
                          makeSwapScript(exe, "1.4.2", work.string(), instText)));
    {
        // The timeout.exe stand-in (Wine has none) goes first on the script's PATH.
        const wchar_t* oldPath = _wgetenv(L"PATH");
        EnvOverride path(L"PATH", (binFolder() / "shims").wstring() + L";" + (oldPath ? oldPath : L""));
        std::optional<EnvOverride> time, date;
        if (c.time) {
            time.emplace(L"TIME", brimvale::platform::win::widen(c.time));
            date.emplace(L"DATE", L"Tue 12/15/2026");
        }
        brimvale::platform::startDetached("cmd.exe", {"/C", script.string()});
    }

    EXPECT_EQ(::WaitForSingleObject(old, 20000), WAIT_OBJECT_0) << "the running launcher was not ended";
    ::CloseHandle(old);
    ASSERT_TRUE(eventually([&] { return fs::exists(inst / "standin-new.started"); }, 20000))
        << "the new launcher was not started";
    // Wine's cmd expands the value of %~f0 a second time, so a script inside a
    // folder with "%" cannot find itself to delete there; Windows expands once.
    const bool selfDeleteWorks = !(underWine() && instText.find('%') != std::string::npos);
    EXPECT_TRUE(eventually(
        [&] { return !fs::exists(work) && !fs::exists(package) && (!selfDeleteWorks || !fs::exists(script)); },
        20000));

    EXPECT_EQ(readFile(inst / "readme.txt"), "new readme");
    EXPECT_EQ(readFile(inst / "data" / "new.txt"), "new data");
    EXPECT_EQ(readFile(inst / "sub" / "deeper" / "x.txt"), "x");
    EXPECT_TRUE(fs::is_directory(inst / "empty folder"));
    EXPECT_EQ(readFile(inst / "keep.txt"), "not in the package");
    EXPECT_EQ(readFile(inst / "data" / "old.txt"), "old data");
    EXPECT_EQ(readFile(inst / exe), readFile(binFolder() / "standin-new.exe"));
    EXPECT_TRUE(fs::is_directory(update));
    EXPECT_EQ(readFile(update / "other.txt"), "stays");

    const std::string record = readFile(inst / "last_update.txt");
    if (c.time)
        EXPECT_EQ(record, std::string("1.4.2|Tue 12/15/2026|") + c.time + "\r\n");
    else
        EXPECT_TRUE(std::regex_match(record, std::regex(R"(1\.4\.2\|[^|\r\n]+\|[^|\r\n]+\r\n)"))) << record;

    // Let the new stand-in go, and wait so the folder can be removed.
    writeFile(inst / "standin.quit", "");
    const DWORD pid = std::stoul(readFile(inst / "standin-new.started"));
    if (HANDLE started = ::OpenProcess(SYNCHRONIZE, FALSE, pid)) {
        ::WaitForSingleObject(started, 10000);
        ::CloseHandle(started);
    }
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
        SwapCase{"drive_root", "", "launcher.exe", nullptr}),
    [](const ::testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.name); });
