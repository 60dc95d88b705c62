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
    // The value it's becomes 'it'\''s', which sh joins back into one word.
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

// The script has a generated head, with the values and the removeAdded function, and a fixed body
// that refers to them by variable name. The body ends the old launcher, copies the work folder
// over the installation with the executable last, starts the new launcher and waits for its
// confirmation file. A failed copy, an early end or a timeout leads to rollBack. The C++ side
// learns the result from the record, the marker and the list, so their names and formats must
// match what previous_release.cpp reads and writes.
std::string makePosixSwapScript(const std::string& exeFileName, const std::string& version,
                                const std::string& workFolder, const std::string& installFolder,
                                const SwapPlan& plan)
{
    std::string s = "#!/bin/sh\n"
                    "# Replaces the launcher's files with the unpacked update and starts it again;\n"
                    "# keeps the replaced files until the new launcher confirms its start, and\n"
                    "# puts them back when it does not. It runs holding a lock on this file as\n"
                    "# descriptor 9, and the launcher waits while that is held: what outlives the\n"
                    "# script is started without it.\n";
    // Paths and names enter as quoted assignments, and the body uses them as "$exe" or "$work", so
    // spaces and quotes in them need no further care there.
    s += "exe=" + shQuoted(exeFileName) + "\n";
    s += "version=" + shQuoted(version) + "\n";
    s += "work=" + shQuoted(workFolder) + "\n";
    s += "inst=" + shQuoted(installFolder) + "\n";
    // A quoted variable directly followed by a quoted name is one word for sh. The order matters
    // from here: inst is set before record and update, and update before the paths built on it.
    s += "record=\"$inst\"/" + shQuoted(names::recordFile) + "\n";
    s += "update=\"$inst\"/" + shQuoted(names::updateFolder) + "\n";
    s += "package=\"$update\"/" + shQuoted(names::packageFile) + "\n";
    s += "previous=\"$update\"/" + shQuoted(names::previousFolder) + "\n";
    s += "list=\"$update\"/" + shQuoted(names::previousList) + "\n";
    s += "confirmed=\"$update\"/" + shQuoted(names::confirmedFile) + "\n";
    s += "ended=\"$update\"/" + shQuoted(names::endedFile) + "\n";
    s += "marker=\"$update\"/" + shQuoted(names::rollbackMarker) + "\n";
    // The process to end comes from the environment. Unset or empty gives 0, which endProcess
    // never signals.
    s += "pid=${" + std::string(swapPidVariable) + ":-0}\n";
    // These three reasons are written into the record and the marker, and interruptedRollback()
    // compares the marker's reason with the same constants.
    s += "copyFailed=" + shQuoted(swapCopyFailed) + "\n";
    s += "launcherCopyFailed=" + shQuoted(swapLauncherCopyFailed) + "\n";
    s += "rolledBack=" + shQuoted(swapRolledBack) + "\n";
    // The wait loop sleeps 0.2 seconds per tick, hence five ticks a second: 30 seconds would give
    // 150 ticks.
    s += "confirmTicks=" + std::to_string(plan.confirmSeconds * 5) + "\n";
    // Empty for an ordinary swap. Otherwise the body goes straight to rollBack with this reason,
    // before it copies anything from the work folder.
    s += "resume=" + shQuoted(plan.resumeRollback) + "\n";
    // The files the package adds, removed again by a rollback (folders,
    // deepest first, only once empty).
    s += "removeAdded() {\n  :\n";
    // The ":" written above keeps the function valid when both lists are empty, since sh does not
    // accept an empty body.
    for (const std::string& file : plan.addedFiles)
        s += "  rm -f \"$inst\"/" + shQuoted(file) + "\n";
    // The order is the one keepCopies() sorted into the list, "a/b" before "a". A folder that has
    // since gained other files makes rmdir fail, and it stays; the message is dropped.
    for (const std::string& folder : plan.addedFolders)
        s += "  rmdir \"$inst\"/" + shQuoted(folder) + " 2>/dev/null\n";
    s += "}\n";
    // Both variables are unset so that a launcher started by a rollback does not inherit them; the
    // new launcher alone gets the confirm variable set to 1. The modes list is written under
    // another name and then moved, so its presence means it is complete and a second run keeps the
    // first one's. A launcher staged by an earlier run is likewise picked up again. The subshell
    // writes the "ended" mark only while the list exists, so a launcher closed long after a
    // successful swap leaves no mark behind.
    s += R"SH(case $pid in '' | *[!0-9]*) pid=0 ;; esac
unset )SH" +
         std::string(swapPidVariable) + " " + swapConfirmVariable + R"SH(
staged="$update/.swap-launcher"
modes="$update/.swap-modes"
started="$update/.swap-started"

# Ends a process by its id only (another user's copy may share its name),
# giving it five seconds to go on its own before SIGKILL. A pid of 0 or 1
# would address a whole group or init, so those are never signalled.
endProcess() {
  if [ "$1" -gt 1 ]; then
    kill "$1" 2>/dev/null
    n=0
    while kill -0 "$1" 2>/dev/null && [ "$n" -lt 50 ]; do
      sleep 0.1
      n=$((n + 1))
    done
    kill -9 "$1" 2>/dev/null
  fi
}

starter=nohup
command -v setsid >/dev/null 2>&1 && starter=setsid

# Puts the kept files back: the previous launcher first, then the mark that a
# rollback runs (a start cut in between meets the previous launcher, which
# finishes it), then everything else; the package's new files go. Only a
# whole restore is recorded; the update stays for the next start after a
# copy failure, and goes after a rollback.
restore() {
  outcome=$1
  if [ -e "$previous/$exe" ] || [ -L "$previous/$exe" ]; then
    cp -P --remove-destination "$previous/$exe" "$inst/$exe" || return 1
  fi
  printf 'rollback|%s\n' "$outcome" > "$marker" || return 1
  cp -R -P --remove-destination "$previous/." "$inst/" || return 1
  removeAdded
  rm -f "$started"
  printf '%s|%s|%s\n' "$version" "$(date '+%Y-%m-%d|%H:%M:%S')" "$outcome" > "$record"
  # After a failed copy the new launcher waits aside for the next start's run.
  if [ "$outcome" = "$rolledBack" ]; then
    rm -rf "$work" "$previous"
    rm -f "$package" "$list" "$staged" "$modes" "$modes.new"
  fi
  rm -f "$marker" "$ended" "$confirmed"
  $starter "$inst/$exe" </dev/null >/dev/null 2>&1 9>&- &
  [ "$outcome" = "$rolledBack" ] && rm -f "$0"
  exit 0
}

rollBack() {
  restore "$1" && exit 0
  # Half put back: the mark stays, and the next start repeats the rollback.
  $starter "$inst/$exe" </dev/null >/dev/null 2>&1 9>&- &
  exit 1
}

sleep 1
endProcess "$pid"
[ -z "$resume" ] || rollBack "$resume"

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

# A copy that failed puts the kept files back; the update stays for the next start.
[ -z "$failed" ] || rollBack "$failed"

# One date call, so the two fields cannot straddle midnight.
printf '%s|%s\n' "$version" "$(date '+%Y-%m-%d|%H:%M:%S')" > "$record"

# The new launcher must confirm its start. It runs under a subshell that
# waits for it and notes its end while the swap still waits: a release that
# cannot start ends before it confirms.
rm -f "$confirmed" "$ended" "$started"
(
  )SH" + std::string(swapConfirmVariable) +
         R"SH(=1 $starter "$inst/$exe" </dev/null >/dev/null 2>&1 &
  echo $! > "$started"
  wait $!
  [ -e "$list" ] && : > "$ended"
) 9>&- &
ticks=0
while [ ! -e "$confirmed" ]; do
  if [ -e "$ended" ] || [ "$ticks" -ge "$confirmTicks" ]; then
    # A new launcher that hangs goes before its files do.
    newPid=$(cat "$started" 2>/dev/null)
    case $newPid in '' | *[!0-9]*) newPid=0 ;; esac
    endProcess "$newPid"
    rollBack "$rolledBack"
  fi
  sleep 0.2
  ticks=$((ticks + 1))
done

rm -rf "$work" "$previous"
rm -f "$package" "$modes" "$list"
rm -f "$confirmed" "$ended" "$started"
rm -f "$0"
)SH";
    // The script's last command deletes its own file, which POSIX allows while sh still has it
    // open.
    return s;
}

} // namespace brimvale::update
