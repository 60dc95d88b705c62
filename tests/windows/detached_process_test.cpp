// startDetached on Windows: the program search, the child outliving its
// parent, no inherited handles, and the error for a program that is missing.
#include "platform/platform.h"
#include "platform/win/command_line.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <system_error>

using namespace brimvale::wintest;
namespace platform = brimvale::platform;

// "cmd.exe" without a folder is found by the system's search, and a script
// path with blanks reaches it as one argument.
TEST(DetachedProcess, CmdRunsScriptInFolderWithBlanks)
{
    TempFolder dir("bv-cmd");
    const fs::path script = dir.path() / "folder with blanks" / "show me.cmd";
    writeFile(script, "@echo off\n>\"%~dp0seen.txt\" echo [%~f0]\n");
    platform::startDetached("cmd.exe", {"/C", script.string()});
    const fs::path seen = script.parent_path() / "seen.txt";
    ASSERT_TRUE(eventually([&] { return fs::exists(seen) && fs::file_size(seen) > 0; }));
    EXPECT_EQ(readFile(seen), "[" + script.string() + "]\r\n");
}

TEST(DetachedProcess, OutlivesItsParent)
{
    TempFolder dir("bv-outlive");
    const fs::path marker = dir.path() / "later.txt";
    const fs::path helper = binFolder() / "helper.exe";
    // The helper starts a detached grandchild and ends at once; the grandchild
    // writes its marker 1.5 s later, long after its parent has gone.
    HANDLE parent = startProcess(brimvale::platform::win::buildCommandLine(
        helper.wstring(), {L"spawn", helper.wstring(), L"later", L"1500", marker.wstring()}));
    ASSERT_NE(parent, nullptr);
    ASSERT_EQ(::WaitForSingleObject(parent, 10000), WAIT_OBJECT_0);
    DWORD code = 1;
    ::GetExitCodeProcess(parent, &code);
    ::CloseHandle(parent);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(fs::exists(marker)) << "the grandchild did not wait";
    EXPECT_TRUE(eventually([&] { return fs::exists(marker); }));
}

// An inheritable pipe end that leaked into the child would keep the pipe
// open until the child ends, so the read would not see the break at once.
TEST(DetachedProcess, InheritsNoHandles)
{
    TempFolder dir("bv-handles");
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
    const fs::path marker = dir.path() / "later.txt";
    platform::startDetached(binFolder() / "helper.exe", {"later", "3000", marker.string()});
    ::CloseHandle(writeEnd);
    char byte;
    DWORD got = 0;
    EXPECT_FALSE(::ReadFile(readEnd, &byte, 1, &got, nullptr));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_FALSE(fs::exists(marker)) << "the read waited for the child: it held the pipe";
    ::CloseHandle(readEnd);
    EXPECT_TRUE(eventually([&] { return fs::exists(marker); }));
}

TEST(DetachedProcess, MissingProgramIsASystemError)
{
    try {
        platform::startDetached(binFolder() / "no such program.exe", {"x"});
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(e.code().category(), std::system_category());
    }
}
