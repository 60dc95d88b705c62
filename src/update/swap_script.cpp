#include "update/swap_script.h"

#include "update/layout_names.h"

#include <string_view>

namespace brimvale::update {
namespace {

// cmd expands %name% even inside double quotes, and in a batch file "%%"
// stands for one "%": doubling keeps a folder such as "100%" intact.
std::string cmdLiteral(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '%')
            out += '%';
        out += c;
    }
    return out;
}

// The version is the one value that stands outside double quotes. The caller
// only passes digits and full stops, but a stray operator must never turn the
// record line into a second command.
std::string cmdBareWord(std::string_view value)
{
    std::string out;
    for (char c : cmdLiteral(value)) {
        if (std::string_view("&|<>^()").find(c) != std::string_view::npos)
            out += '^';
        out += c;
    }
    return out;
}

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

bool plainAscii(std::string_view value)
{
    for (char c : value)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

// Attempts of a copy step: a file still in use (the ended launcher's image
// or a library not yet released, a virus scan) is retried this often, two
// seconds apart, before the swap gives up.
constexpr int copyAttempts = 10;

} // namespace

std::string joinWindowsPath(const std::string& left, const std::string& right)
{
    if (!left.empty() && left.back() == '\\')
        return left + right;
    return left + "\\" + right;
}

std::string makeSwapScript(const std::string& exeFileName, const std::string& version,
                           const std::string& workFolder, const std::string& installFolder)
{
    // Values of plain ASCII stand in the text, which every code page reads
    // alike. Other paths are taken from the script's own place, which cmd
    // knows in full Unicode: it lies in the update folder, inside the
    // installation. Another executable name comes from the environment.
    const std::string updateFolder = joinWindowsPath(installFolder, names::updateFolder);
    const bool plain = plainAscii(installFolder) && plainAscii(workFolder);
    const auto inUpdate = [&](const std::string& name) {
        return plain ? cmdLiteral(joinWindowsPath(updateFolder, name)) : "%~dp0" + name;
    };
    const std::string exe =
        plainAscii(exeFileName) ? cmdLiteral(exeFileName) : "%" + std::string(swapExeVariable) + "%";
    const std::string inst = plain ? cmdLiteral(installFolder) : "%~dp0..";
    const std::string work = plain || workFolder != joinWindowsPath(updateFolder, names::workFolder)
                                 ? cmdLiteral(workFolder)
                                 : inUpdate(names::workFolder);
    const std::string package = inUpdate(names::packageFile);
    const std::string staged = (plain ? cmdLiteral(updateFolder) + "\\" : "%~dp0") + exe + ".new";

    std::string s;
    const auto line = [&s](const std::string& text) { s += text + "\n"; };
    const std::string copyAll =
        "xcopy " + quoted(work + "\\*") + " " + quoted(inst + "\\") + " /E /I /Y >NUL";
    const std::string placeLauncher = "taskkill /F /IM " + quoted(exe) + " >NUL 2>&1 & move /Y " +
                                      quoted(staged) + " " + quoted(inst + "\\" + exe) +
                                      " >NUL 2>&1 && set \"outcome=\"";
    line("@echo off");
    line("setlocal");
    line("timeout /T 1 >NUL");
    line("taskkill /F /IM " + quoted(exe) + " >NUL 2>&1");
    line("");
    line(":: The launcher's executable waits aside and goes in last: until then an");
    line(":: interrupted swap leaves the old launcher, which completes it at its start.");
    line("if exist " + quoted(work + "\\" + exe) + " move /Y " + quoted(work + "\\" + exe) + " " +
         quoted(staged) + " >NUL 2>&1");
    line("set \"copied=\"");
    line("set \"outcome=^|" + std::string(swapCopyFailed) + "\"");
    line(copyAll);
    line("if not errorlevel 1 set \"copied=1\"");
    for (int i = 1; i < copyAttempts; ++i)
        line("if not defined copied (timeout /T 2 >NUL & " + copyAll +
             " & if not errorlevel 1 set \"copied=1\")");
    line("if defined copied set \"outcome=^|" + std::string(swapLauncherCopyFailed) + "\"");
    line("if defined copied if not exist " + quoted(staged) + " set \"outcome=\"");
    line("if defined copied if defined outcome (" + placeLauncher + ")");
    for (int i = 1; i < copyAttempts; ++i)
        line("if defined copied if defined outcome (timeout /T 2 >NUL & " + placeLauncher + ")");
    line("");
    line(":: Sozdaem fajl s informaciej ob obnovlenii");
    // Redirection first: after the text, the digit that ends %time% would
    // stand right before ">" and could be taken for a handle number. A swap
    // that did not copy everything adds its reason as a fourth field.
    line(">" + quoted(inst + "\\" + names::recordFile) + " echo " + cmdBareWord(version) +
         "^|%date%^|%time%%outcome%");
    line("");
    line("start \"\" " + quoted(inst + "\\" + exe));
    line("");
    // Only a whole copy removes the files: otherwise the next start needs them.
    line(":: Ochistka vremennyh fajlov");
    line("if not defined outcome rmdir /S /Q " + quoted(work) + " >NUL 2>&1");
    line("if not defined outcome del /F /Q " + quoted(package) + " >NUL 2>&1");
    line("if not defined outcome del \"%~f0\" >NUL 2>&1");
    line("endlocal");
    return s;
}

} // namespace brimvale::update
