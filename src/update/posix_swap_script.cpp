// The /bin/sh form of the swap script (the POSIX layer of the cmd script).
#include "update/swap_script.h"

#include "update/layout_names.h"

#include <string_view>

namespace brimvale::update {
namespace {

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

} // namespace

std::string makePosixSwapScript(const std::string& exeFileName, const std::string& version,
                                const std::string& workFolder, const std::string& installFolder)
{
    std::string s = "#!/bin/sh\n"
                    "# Replaces the launcher's files with the unpacked update and starts it again.\n"
                    "# It runs holding a lock on this file as descriptor 9, and the launcher waits\n"
                    "# while that is held: what outlives the script is started without it.\n";
    s += "exe=" + shQuoted(exeFileName) + "\n";
    s += "version=" + shQuoted(version) + "\n";
    s += "work=" + shQuoted(workFolder) + "\n";
    s += "inst=" + shQuoted(installFolder) + "\n";
    s += "record=\"$inst\"/" + shQuoted(names::recordFile) + "\n";
    s += "package=\"$inst\"/" + shQuoted(std::string(names::updateFolder) + "/" + names::packageFile) + "\n";
    s += "pid=${" + std::string(swapPidVariable) + ":-0}\n";
    s += "copyFailed=" + shQuoted(swapCopyFailed) + "\n";
    s += "launcherCopyFailed=" + shQuoted(swapLauncherCopyFailed) + "\n";
    s += R"SH(case $pid in '' | *[!0-9]*) pid=0 ;; esac
unset )SH" +
         std::string(swapPidVariable) + R"SH(
update=${work%/*}
staged="$update/.swap-launcher"
modes="$update/.swap-modes"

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

failed=
# The launcher's executable waits aside and goes in last: until then an
# interrupted swap leaves the old launcher, which completes it at its start.
if [ -e "$work/$exe" ] || [ -L "$work/$exe" ]; then
  mv -f "$work/$exe" "$staged" || failed=$copyFailed
fi

# Replaced files that are programs stay programs (unpacking sets no modes):
# noted once, before anything is replaced, and restored after the copy.
if [ -z "$failed" ] && [ ! -e "$modes" ]; then
  (cd "$work" && find . -type f -exec sh -c '
    for f do
      if [ -f "$0/$f" ] && [ -x "$0/$f" ]; then printf "%s\0" "$f"; fi
    done' "$inst" {} +) > "$modes.new" && mv -f "$modes.new" "$modes" || failed=$copyFailed
fi

# One copy for everything else; the first error stops the swap. Each file
# is unlinked before it is written, so a running program never blocks it.
if [ -z "$failed" ]; then
  cp -R -P --remove-destination "$work/." "$inst/" &&
    (cd "$inst" && xargs -0 -r chmod +x -- < "$modes") || failed=$copyFailed
fi

if [ -z "$failed" ] && { [ -e "$staged" ] || [ -L "$staged" ]; }; then
  { [ -L "$staged" ] || chmod +x "$staged"; } && mv -f "$staged" "$inst/$exe" || failed=$launcherCopyFailed
fi

# One date call, so the two fields cannot straddle midnight. A swap that did
# not copy everything adds its reason as a fourth field.
stamp=$(date '+%Y-%m-%d|%H:%M:%S')
if [ -z "$failed" ]; then
  printf '%s|%s\n' "$version" "$stamp" > "$record"
else
  printf '%s|%s|%s\n' "$version" "$stamp" "$failed" > "$record"
fi

if command -v setsid >/dev/null 2>&1; then
  setsid "$inst/$exe" </dev/null >/dev/null 2>&1 9>&- &
else
  nohup "$inst/$exe" </dev/null >/dev/null 2>&1 9>&- &
fi

# Only a whole copy removes the files: otherwise the next start needs them.
[ -z "$failed" ] || exit 1
rm -rf "$work"
rm -f "$package" "$modes"
rm -f "$0"
)SH";
    return s;
}

} // namespace brimvale::update
