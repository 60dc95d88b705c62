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
                           const std::string& workFolder, const std::string& installFolder,
                           const SwapPlan& plan)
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
    const std::string previous = inUpdate(names::previousFolder);
    const std::string list = inUpdate(names::previousList);
    const std::string confirmed = inUpdate(names::confirmedFile);
    const std::string ended = inUpdate(names::endedFile);
    const std::string marker = inUpdate(names::rollbackMarker);
    const std::string run = "%BRIMVALE_SWAP_WRAPPER%";
    const std::string record = quoted(inst + "\\" + names::recordFile);
    const std::string launcher = quoted(inst + "\\" + exe);
    const std::string endLaunchers = "taskkill /F /IM " + quoted(exe) + " >NUL 2>&1";
    const auto inInstallation = [&](const std::string& relative) {
        std::string path = inst + "\\";
        for (char c : cmdLiteral(relative))
            path += c == '/' ? '\\' : c;
        return quoted(path);
    };

    std::string s;
    const auto line = [&s](const std::string& text) { s += text + "\n"; };
    // A step that may meet a file still in use: tried again, two seconds
    // apart, ending any launcher started meanwhile (the player may click its
    // shortcut while the swap runs), until `flag` is set.
    const auto retried = [&](const std::string& flag, const std::string& step) {
        for (int i = 1; i < copyAttempts; ++i)
            line("if not defined " + flag + " (timeout /T 2 >NUL & " + endLaunchers + " & " + step + ")");
    };
    const std::string copyAll =
        "xcopy " + quoted(work + "\\*") + " " + quoted(inst + "\\") + " /E /I /Y >NUL";
    const std::string copied = "if not errorlevel 1 set \"copied=1\"";
    const std::string placeLauncher =
        endLaunchers + " & move /Y " + quoted(staged) + " " + launcher + " >NUL 2>&1 && set \"outcome=\"";
    const std::string restoreLauncher = "if exist " + quoted(previous + "\\" + exe) + " (copy /Y " +
                                        quoted(previous + "\\" + exe) + " " + launcher +
                                        " >NUL 2>&1 && set \"back=1\") else set \"back=1\"";
    const std::string restoreAll = "xcopy " + quoted(previous + "\\*") + " " + quoted(inst + "\\") +
                                   " /E /I /Y >NUL & if not errorlevel 1 set \"restored=1\"";
    const auto clean = [&](const std::string& path, bool folder) {
        line((folder ? "rmdir /S /Q " : "del /F /Q ") + quoted(path) + " >NUL 2>&1");
    };

    line("@echo off");
    line("setlocal");
    line("set \"" + std::string(swapConfirmVariable) + "=\"");
    line("timeout /T 1 >NUL");
    line(endLaunchers);
    line("");
    if (!plan.resumeRollback.empty()) {
        line(":: A rollback was cut short: it is finished, nothing is swapped.");
        line("set \"outcome=^|" + plan.resumeRollback + "\"");
        if (plan.resumeRollback != swapRolledBack)
            line("set \"retry=1\"");
        line("goto restore");
    }
    line(":: The launcher's executable waits aside and goes in last: until then an");
    line(":: interrupted swap leaves the old launcher, which completes it at its start.");
    line("if exist " + quoted(work + "\\" + exe) + " move /Y " + quoted(work + "\\" + exe) + " " +
         quoted(staged) + " >NUL 2>&1");
    line("set \"copied=\"");
    line("set \"outcome=^|" + std::string(swapCopyFailed) + "\"");
    line(copyAll);
    line(copied);
    retried("copied", copyAll + " & " + copied);
    line("if defined copied set \"outcome=^|" + std::string(swapLauncherCopyFailed) + "\"");
    line("if defined copied if not exist " + quoted(staged) + " set \"outcome=\"");
    line("if defined copied if defined outcome (" + placeLauncher + ")");
    for (int i = 1; i < copyAttempts; ++i)
        line("if defined copied if defined outcome (timeout /T 2 >NUL & " + placeLauncher + ")");
    line(":: A copy that failed puts the kept files back; the update stays for the next start.");
    line("if defined outcome set \"retry=1\"");
    line("if defined outcome goto restore");
    line("");
    line(":: Sozdaem fajl s informaciej ob obnovlenii");
    // Redirection first: after the text, the digit that ends %time% would
    // stand right before ">" and could be taken for a handle number.
    line(">" + record + " echo " + cmdBareWord(version) + "^|%date%^|%time%");
    line("");
    // The new launcher runs under a wrapper script in a cmd of its own, which
    // waits for it (a script waits for any program) and notes its end while
    // the swap still waits: a release that cannot start ends before it
    // confirms. The wrapper is plain ASCII; its paths travel in variables,
    // and its own path is quoted after "call", which no start and no cmd /C
    // strips, whatever the folder's name holds.
    // The wrapper lives in the user's temporary folder, named for the
    // version: its cmd reads it for as long as the launcher runs, so it stays
    // out of the update folder, and a later swap never rewrites it under a
    // cmd that still reads it.
    line(":: The new launcher must confirm its start.");
    clean(confirmed, false);
    clean(ended, false);
    line("set \"BRIMVALE_SWAP_WRAPPER=%TEMP%\\brimvale-launcher-run-" + cmdBareWord(version) + ".cmd\"");
    line("if not defined TEMP set \"BRIMVALE_SWAP_WRAPPER=" + inUpdate(names::runScript) + "\"");
    line("set \"BRIMVALE_SWAP_RUN=" + inst + "\\" + exe + "\"");
    line("set \"BRIMVALE_SWAP_LIST=" + list + "\"");
    line("set \"BRIMVALE_SWAP_ENDED=" + ended + "\"");
    // Delayed expansion there: no cmd takes a "%" in an expanded path for
    // the start of another variable (Wine's would in a script).
    line(">" + quoted(run) + " echo @setlocal EnableDelayedExpansion");
    line(">>" + quoted(run) + " echo @\"!BRIMVALE_SWAP_RUN!\"");
    line(">>" + quoted(run) +
         " echo @if exist \"!BRIMVALE_SWAP_LIST!\" echo ended^>\"!BRIMVALE_SWAP_ENDED!\"");
    line(">>" + quoted(run) + " echo @del \"%%~f0\" ^>NUL 2^>^&1");
    line("set \"" + std::string(swapConfirmVariable) + "=1\"");
    line("start \"\" /B cmd /D /C call " + quoted(run));
    line("set \"" + std::string(swapConfirmVariable) + "=\"");
    line("set /a waited=0");
    line(":wait");
    line("if exist " + quoted(confirmed) + " goto confirmed");
    line("if exist " + quoted(ended) + " goto failed");
    line("if %waited% GEQ " + std::to_string(plan.confirmSeconds) + " goto failed");
    line("timeout /T 1 >NUL");
    line("set /a waited+=1");
    line("goto wait");
    line("");
    line(":confirmed");
    line(":: Ochistka vremennyh fajlov");
    clean(work, true);
    clean(package, false);
    clean(previous, true);
    clean(list, false);
    clean(confirmed, false);
    clean(ended, false);
    clean(run, false);
    // Deleted, the script ends here; should the delete fail, the jump ends it.
    line("del \"%~f0\" >NUL 2>&1");
    line("goto :eof");
    line("");
    line(":failed");
    line("set \"outcome=^|" + std::string(swapRolledBack) + "\"");
    line(":restore");
    line(":: The previous launcher goes back first, then the mark that a rollback runs:");
    line(":: a start cut in between meets the previous launcher, which finishes it.");
    line(endLaunchers);
    line("set \"back=\"");
    line(restoreLauncher);
    retried("back", restoreLauncher);
    // The mark holds the reason, so a start that finishes the rollback records the same.
    line("if defined back >" + quoted(marker) + " echo rollback%outcome%");
    line("set \"restored=\"");
    line("if defined back " + restoreAll);
    retried("restored", restoreAll);
    // After a failed copy the new launcher waits aside for the next start's run.
    line("if defined restored if not defined retry del /F /Q " + quoted(staged) + " >NUL 2>&1");
    for (const std::string& file : plan.addedFiles)
        line("if defined restored del /F /Q " + inInstallation(file) + " >NUL 2>&1");
    for (const std::string& folder : plan.addedFolders)
        line("if defined restored rmdir " + inInstallation(folder) + " >NUL 2>&1");
    line(":: Only a whole restore is recorded; otherwise the next start repeats it.");
    line("if not defined restored (start \"\" " + launcher + " & goto :eof)");
    line(">" + record + " echo " + cmdBareWord(version) + "^|%date%^|%time%%outcome%");
    line("if defined retry goto restarted");
    clean(work, true);
    clean(package, false);
    clean(previous, true);
    clean(list, false);
    clean(run, false);
    line(":restarted");
    clean(marker, false);
    clean(ended, false);
    line("start \"\" " + launcher);
    line("if not defined retry del \"%~f0\" >NUL 2>&1");
    line("endlocal");
    return s;
}

} // namespace brimvale::update
