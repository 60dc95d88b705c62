#include "update/swap_script.h"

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

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Single quotes make every character literal for sh; a quote itself has to
// leave the quoted run, be escaped, and re-enter it.
std::string shQuoted(std::string_view value)
{
    std::string out = "'";
    for (char c : value) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace

std::string joinWindowsPath(const std::string& left, const std::string& right)
{
    if (!left.empty() && left.back() == '\\')
        return left + right;
    return left + "\\" + right;
}

std::string makeSwapScript(const std::string& exeFileName, const std::string& version,
                           const std::string& workFolder, const std::string& installFolder)
{
    const std::string exe = cmdLiteral(exeFileName);
    const std::string work = cmdLiteral(workFolder);
    const std::string inst = cmdLiteral(installFolder);
    const std::string package =
        cmdLiteral(joinWindowsPath(joinWindowsPath(installFolder, "update"), "launcher-update.zip"));

    std::string s;
    const auto line = [&s](const std::string& text) { s += text + "\n"; };
    line("@echo off");
    line("setlocal");
    line("timeout /T 1 >NUL");
    line("taskkill /F /IM " + quoted(exe) + " >NUL 2>&1");
    line("");
    line("xcopy " + quoted(work + "\\*") + " " + quoted(inst + "\\") + " /E /I /Y >NUL");
    line("");
    line(":: Создаем файл с информацией об обновлении");
    // Redirection first: after the text, the digit that ends %time% would
    // stand right before ">" and could be taken for a handle number.
    line(">" + quoted(inst + "\\last_update.txt") + " echo " + cmdBareWord(version)
         + "^|%date%^|%time%");
    line("");
    line("start \"\" " + quoted(inst + "\\" + exe));
    line("");
    line(":: Очистка временных файлов");
    line("rmdir /S /Q " + quoted(work) + " >NUL 2>&1");
    line("del /F /Q " + quoted(package) + " >NUL 2>&1");
    line("del \"%~f0\" >NUL 2>&1");
    line("endlocal");
    return s;
}

std::string makePosixSwapScript(const std::string& exeFileName, const std::string& version,
                                const std::string& workFolder, const std::string& installFolder,
                                std::int64_t launcherPid)
{
    std::string s = "#!/bin/sh\n"
                    "# Replaces the launcher's files with the unpacked update and starts it again.\n";
    s += "exe=" + shQuoted(exeFileName) + "\n";
    s += "version=" + shQuoted(version) + "\n";
    s += "work=" + shQuoted(workFolder) + "\n";
    s += "inst=" + shQuoted(installFolder) + "\n";
    s += "pid=" + std::to_string(launcherPid) + "\n";
    s += R"SH(
sleep 1

# End the launcher by its id only (another user's copy may share its name).
# It gets five seconds to go on its own before SIGKILL. A pid of 0 or 1 would
# address a whole group or init, so those are never signalled.
if [ "$pid" -gt 1 ]; then
  kill "$pid" 2>/dev/null
  n=0
  while kill -0 "$pid" 2>/dev/null && [ "$n" -lt 50 ]; do
    sleep 0.1
    n=$((n + 1))
  done
  kill -9 "$pid" 2>/dev/null
fi

# Each file is copied beside its target and renamed over it, so a running
# executable never blocks the swap. Files the package lacks stay; a replaced
# executable stays executable even though unpacking drops the mode bits.
(
  cd "$work" || exit 1
  find . -type d -exec sh -c 'for d do mkdir -p "$0/$d"; done' "$inst" {} +
  find . ! -type d -exec sh -c '
    for f do
      t="$0/$f"
      tmp="${t%/*}/.swap-$$.${t##*/}"
      rm -f "$tmp"
      cp -P "$f" "$tmp" || continue
      if [ ! -L "$tmp" ] && [ -x "$t" ]; then chmod +x "$tmp"; fi
      mv -f "$tmp" "$t" || rm -f "$tmp"
    done' "$inst" {} +
)

# One date call, so the two fields cannot straddle midnight.
printf '%s|%s\n' "$version" "$(date '+%Y-%m-%d|%H:%M:%S')" > "$inst/last_update.txt"

if command -v setsid >/dev/null 2>&1; then
  setsid "$inst/$exe" </dev/null >/dev/null 2>&1 &
else
  nohup "$inst/$exe" </dev/null >/dev/null 2>&1 &
fi

rm -rf "$work"
rm -f "$inst/update/launcher-update.zip"
rm -f "$0"
)SH";
    return s;
}

}  // namespace brimvale::update
