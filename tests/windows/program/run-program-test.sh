#!/usr/bin/env bash
# The Windows program as a player gets it, under Wine: the installer run
# silently into a folder with a blank and Cyrillic letters, the installed
# launcher started against the devserver in a virtual display (update check,
# sign-in screen, a real sign-in), closed, started again after a hard kill
# and a restart of the Wine server, and the uninstaller run.
# Usage: run-program-test.sh <windows build out dir> <devserver> <publish> <devsecrets dir> <port> <work dir>
set -euo pipefail
out=$(realpath "$1")
devserver=$2
publish=$3
secrets=$(realpath "$4")
port=$5
work=$(realpath -m "$6")
here=$(cd "$(dirname "$0")" && pwd)

source "$here/wine-session.sh"

# The build is made by scripts/test (scripts/build-windows with the test
# settings); without it this test fails rather than passing unseen.
version=$(cat "$out/version" 2>/dev/null || true)
setup=$out/BrimvaleLauncher-$version-setup.exe
zipfile=$out/BrimvaleLauncher-$version-win64.zip
[ -n "$version" ] && [ -f "$setup" ] && [ -f "$zipfile" ] && [ -d "$out/package" ] ||
  fail "the Windows program was not built in $out (scripts/test builds it with scripts/build-windows)"

step "new Wine prefix"
start_wine_session "$work" "$secrets/ca.pem"
user=$(basename "$user_dir")

install_win="C:\\users\\$user\\Мои игры\\Brimvale Launcher"
install="$user_dir/Мои игры/Brimvale Launcher"

step "silent install into $install_win"
# Setup reads /D= raw after a blank to the end of its command line, while
# Wine quotes any argument holding a blank: pass the pieces, Wine joins them.
read -ra to <<<"/D=$install_win"
wine "$setup" /S "${to[@]}" || fail "the installer failed ($?)"
for f in $(cd "$out/package" && find . -type f | sed 's|^\./||'); do
  cmp -s "$out/package/$f" "$install/$f" || fail "installed $f differs from the package or is missing"
done
[ -f "$install/uninstall.exe" ] || fail "no uninstall.exe"
# The uninstaller the build kept, whose signature tst_windows_signatures checks.
cmp -s "$out/uninstall.exe" "$install/uninstall.exe" || fail "the installed uninstall.exe is not $out/uninstall.exe"
shortcut=$(find "$user_dir" -path '*Start Menu/Programs*' -name 'Brimvale Launcher.lnk' | head -n 1)
[ -n "$shortcut" ] || fail "no Start-menu shortcut"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\BrimvaleLauncher'
entry=$(wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r')
for value in "DisplayName.*Brimvale Launcher" "DisplayVersion.*$version" "UninstallString.*uninstall.exe" \
  "QuietUninstallString.*/S"; do
  grep -q "$value" <<<"$entry" || fail "the uninstall entry lacks $value: $entry"
done

# The manifest names versions without a build suffix.
offered=${version%%+*}
step "devserver on port $port, manifest offering $offered"
start_devserver "$devserver" "$publish" "$secrets" "$port" "$work" "$zipfile" "$offered"
email=wine-player@example.org
password=secret-wine-123
register "$email" "$password"

# Everything the launcher writes must land in its folder, APPDATA or the registry.
snapshot() { (cd "$WINEPREFIX/drive_c" && find . -newer "$work/mark" -type f | sort); }

step "start the installed launcher"
touch "$work/mark"
sleep 1
start_launcher launcher
# The version resource carries the text whole; the launcher compares and
# prints the part before "+".
python3 -c 'import sys; sys.exit(sys.argv[2].encode("utf-16-le") not in open(sys.argv[1], "rb").read())' \
  "$install/brimvale-launcher.exe" "$version" || fail "the executable's version resource lacks $version"
wait_line "Update: Локальная версия: $offered, серверная: $offered"
wait_line "Update: ✅ Обновление не требуется."
sleep 2
import -display "$DISPLAY" -window root "$work/sign-in.png" || true

step "sign in through the window"
sign_in "$email" "$password"
session=$user_dir/AppData/Roaming/BrimvaleLauncher/session.json
# The line comes before the save (sealing and the atomic replace), which on a
# busy machine under Wine can take seconds: wait for the file, not the line.
for _ in $(seq 300); do
  grep -q '"username"' "$session" 2>/dev/null && break
  sleep 0.1
done
[ -f "$session" ] || fail "no session file at $session"
grep -q '"username":"Игрок"' "$session" || fail "the session file lacks the name: $(cat "$session")"
# The token is sealed by the system's data protection: its blobs begin with
# version 1 and the provider's identifier (Wine writes its own marker there).
sealed=$(sed -n 's/.*"token":"\([^"]*\)".*/\1/p' "$session" | base64 -d 2>/dev/null | od -An -v -tx1 -N20 | tr -d ' \n')
case $sealed in
  01000000d08c9ddf0115d1118c7a00c04fc297eb | 0100000057696e652043727970743332206f6b00) ;;
  *) fail "the token in $session is not sealed by the system's data protection (starts: $sealed)" ;;
esac
sleep 1
import -display "$DISPLAY" -window root "$work/home.png" || true

step "a second start hands over to the running launcher and ends"
second=0
(cd "$work" && timeout 60 wine "$install_win\\brimvale-launcher.exe" >"$work/second.out" 2>"$work/second.err") ||
  second=$?
[ "$second" = 0 ] || fail "the second start ended with code $second: $(cat "$work/second.out")"
grep -qF "🟡 Лаунчер уже запущен из этой папки: показываем его окно" "$work/second.out" ||
  fail "the second start did not hand over: $(cat "$work/second.out")"
kill -0 "$launcher" 2>/dev/null || fail "the first launcher ended when the second started"
windows=$(xdotool search --name '^Brimvale Launcher$' | wc -l)
[ "$windows" = 1 ] || fail "$windows launcher windows after the second start"

step "close the window: the launcher ends with code 0"
wine taskkill /IM brimvale-launcher.exe >/dev/null 2>&1 || true
wait_end "closing its window"
[ "$status" = 0 ] || fail "the launcher ended with code $status"

stray=$(snapshot | grep -v -e "^\./users/$user/Мои игры/Brimvale Launcher/" \
  -e "^\./users/$user/AppData/Roaming/BrimvaleLauncher/" || true)
[ -z "$stray" ] || fail "the launcher wrote outside its folder and APPDATA: $stray"

step "killed hard, the Wine server restarted as a reboot would: the next start runs"
# A Wine server started afresh hands out the same process ids in the same
# order, so the id the killed launcher left in its lock file goes to the
# next launcher itself: only a lock a live process holds may keep it back.
restart_wine() {
  wineserver -k || true
  wineserver -w || true
}
guard_holder() {
  local lock
  for lock in "$user_dir/AppData/Local/BrimvaleLauncher"/instance-*.lock; do
    [ -f "$lock" ] && head -n 1 "$lock" | tr -d '\r\n'
  done
  return 0
}
restart_wine
start_launcher killed
wait_line "Update: ✅ Обновление не требуется." killed
wine taskkill /F /IM brimvale-launcher.exe >/dev/null 2>&1 || fail "taskkill /F failed"
wait_end "taskkill /F"
killed_id=$(guard_holder)
[ -n "$killed_id" ] || fail "the killed launcher left no guard lock file naming it"
restart_wine
start_launcher restarted
wait_line "Update: ✅ Обновление не требуется." restarted
grep -qF "🔴" "$work/restarted.out" && fail "the start after the restart was held back: $(cat "$work/restarted.out")"
timeout 30 xdotool search --sync --name '^Brimvale Launcher$' >/dev/null || fail "no window after the restart"
[ "$(guard_holder)" = "$killed_id" ] && echo "   (the restarted launcher got the killed one's process id, $killed_id)"
wine taskkill /IM brimvale-launcher.exe >/dev/null 2>&1 || true
wait_end "closing its window"
[ "$status" = 0 ] || fail "the launcher after the restart ended with code $status"

step "silent uninstall"
# The uninstaller copies itself away and returns at once unless _?= names the folder.
read -ra in_place <<<"_?=$install_win"
wine "$install_win\\uninstall.exe" /S "${in_place[@]}" || fail "the uninstaller failed"
rm -f "$install/uninstall.exe"
left=$(find "$install" -mindepth 1 2>/dev/null || true)
[ -z "$left" ] || fail "the uninstaller left files: $left"
[ ! -e "$shortcut" ] || fail "the shortcut is still there"
wine reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstall entry is still there"
[ -f "$session" ] || fail "the uninstaller removed the player's session"
locks=$user_dir/AppData/Local/BrimvaleLauncher
[ ! -e "$locks" ] || fail "the uninstaller left $locks: $(ls -A "$locks")"
echo "PASS: installed, updated-checked, signed in, closed and uninstalled $version under Wine"
