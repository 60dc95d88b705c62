// The system's file lock on Windows: a second handle or another process is
// kept out while the holder lives, a holder that ends without releasing
// frees it at once (a program it started runs on), a file that is
// merely there is no lock, and only its release removes the file.
#include "platform/exclusive_file_lock.h"
#include "platform/win/command_line.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <system_error>

using namespace brimvale::wintest;
using brimvale::platform::ExclusiveFileLock;

namespace {

// helper.exe holding the lock on `path` until `ms` have passed or it is
// ended; `program` is started by it and inherits what it may.
class Holder {
public:
    Holder(const fs::path& path, const fs::path& marker, const std::vector<std::wstring>& program = {})
        : marker_(marker)
    {
        std::vector<std::wstring> args{L"lock", path.wstring(), L"60000", marker.wstring()};
        args.insert(args.end(), program.begin(), program.end());
        process_ = startProcess(
            brimvale::platform::win::buildCommandLine((binFolder() / "helper.exe").wstring(), args));
    }
    ~Holder() { end(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    bool holds() const
    {
        return process_ && eventually([&] { return fs::exists(marker_); });
    }
    // As a hard kill does: nothing of the holder runs on the way out.
    void end()
    {
        if (!process_)
            return;
        ::TerminateProcess(process_, 9);
        ::WaitForSingleObject(process_, 10000);
        ::CloseHandle(process_);
        process_ = nullptr;
    }
    DWORD pid() const { return ::GetProcessId(process_); }

private:
    fs::path marker_;
    HANDLE process_ = nullptr;
};

// helper.exe trying the lock itself: its exit code, 1 when held elsewhere.
DWORD otherProcessTries(const fs::path& path, const fs::path& marker)
{
    HANDLE process = startProcess(brimvale::platform::win::buildCommandLine(
        (binFolder() / "helper.exe").wstring(), {L"lock", path.wstring(), L"0", marker.wstring()}));
    if (!process)
        return 99;
    ::WaitForSingleObject(process, 10000);
    DWORD code = 99;
    ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    return code;
}

} // namespace

TEST(ExclusiveFileLock, KeepsASecondHandleAndAnotherProcessOut)
{
    TempFolder dir("bv-lock");
    const fs::path path = dir.path() / L"guard Ж.lock";
    ExclusiveFileLock held;
    ASSERT_TRUE(held.tryLock(path));
    held.write("1234\n");

    ExclusiveFileLock second;
    EXPECT_FALSE(second.tryLock(path));
    EXPECT_FALSE(second.isLocked());
    EXPECT_EQ(otherProcessTries(path, dir.path() / L"tried"), 1u);
    // The holder's note stays readable to those it keeps out.
    EXPECT_EQ(ExclusiveFileLock::read(path), std::optional<std::string>("1234\n"));

    held.unlock();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(second.tryLock(path));
}

TEST(ExclusiveFileLock, HolderThatEndsWithoutReleasingFreesItAtOnce)
{
    TempFolder dir("bv-lock");
    const fs::path path = dir.path() / L"update-run.lock";
    const fs::path later = dir.path() / L"later.txt";
    // The program it starts runs on after it: it must not keep the lock.
    Holder holder(path, dir.path() / L"holding",
                  {(binFolder() / "helper.exe").wstring(), L"later", L"3000", later.wstring()});
    ASSERT_TRUE(holder.holds());
    ExclusiveFileLock lock;
    EXPECT_FALSE(lock.tryLock(path));
    EXPECT_EQ(ExclusiveFileLock::read(path), std::to_string(holder.pid()) + "\n");

    holder.end();
    EXPECT_FALSE(fs::exists(later)) << "the started program has ended already";
    EXPECT_TRUE(lock.tryLock(path));
    EXPECT_TRUE(eventually([&] { return fs::exists(later); }));
}

TEST(ExclusiveFileLock, LeftFileIsNoLock)
{
    TempFolder dir("bv-lock");
    const fs::path path = dir.path() / L"instance.lock";
    // As an earlier launcher left it after a restart: its id, its name, this host.
    writeFile(path, std::to_string(::GetCurrentProcessId()) + "\nbrimvale-launcher.exe\nHOST\n");
    ExclusiveFileLock lock;
    ASSERT_TRUE(lock.tryLock(path));
    lock.write("7\n");
    EXPECT_EQ(readFile(path), "7\n");
}

// An earlier launcher keeps its lock file open, shared with readers only,
// for as long as it lives.
TEST(ExclusiveFileLock, FileHeldOpenByAnEarlierLauncherIsHeld)
{
    TempFolder dir("bv-lock");
    const fs::path path = dir.path() / L"instance.lock";
    writeFile(path, "1\n");
    HANDLE earlier = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(earlier, INVALID_HANDLE_VALUE);
    ExclusiveFileLock lock;
    EXPECT_FALSE(lock.tryLock(path));
    ::CloseHandle(earlier);
    EXPECT_TRUE(lock.tryLock(path));
}

// Nobody removes the file while a holder has it open, so a holder that
// releases it while another taker has just opened it, to lock it next,
// cannot remove it from under that taker; with nobody there it goes.
TEST(ExclusiveFileLock, HeldFileCannotBeRemoved)
{
    TempFolder dir("bv-lock");
    const fs::path path = dir.path() / L"guard.lock";
    ExclusiveFileLock held;
    ASSERT_TRUE(held.tryLock(path));
    EXPECT_FALSE(::DeleteFileW(path.c_str()));
    EXPECT_TRUE(fs::exists(path));
    ExclusiveFileLock other;
    EXPECT_FALSE(other.tryLock(path));

    held.unlock();
    EXPECT_FALSE(fs::exists(path));
}

TEST(ExclusiveFileLock, UnusablePathIsAnErrorNotHeld)
{
    TempFolder dir("bv-lock");
    ExclusiveFileLock lock;
    EXPECT_THROW(lock.tryLock(dir.path() / L"missing" / L"guard.lock"), std::system_error);
    EXPECT_FALSE(lock.isLocked());
}
