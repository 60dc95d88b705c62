#!/usr/bin/env bash
# The installed Windows program updates itself under Wine: version A is
# installed into a folder with a blank and Cyrillic letters, version B's
# portable zip is published on the devserver, A downloads, verifies, unpacks,
# hands over to the cmd swap script and ends; the script replaces the files
# and starts B, which must then find itself up to date.
# Usage: run-update-test.sh <A out dir> <B out dir> <devserver> <publish> <devsecrets dir> <port>
#                           <Windows layer's bin folder (the timeout.exe stand-in in shims/)> <work dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine-session.sh"
program_test_args "$@"
offered=${version_b%%+*}
install_a

step "devserver offers $offered"
start_devserver "$devserver" "$publish" "$secrets" "$port" "$work" "$zip_b" "$offered"

step "start $version_a: it installs $offered and ends"
(cd "$work" && exec wine "$install_win\\brimvale-launcher.exe" >"$work/a.out" 2>"$work/a.err") &
launcher=$!
for _ in $(seq 1200); do
  kill -0 "$launcher" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$launcher" 2>/dev/null && fail "version $version_a did not end within 120 s: $(cat "$work/a.out")"
# The script force-ends it, so its exit code says nothing.
wait "$launcher" 2>/dev/null || true
for line in "Update: Локальная версия: ${version_a%%+*}, серверная: $offered" "Update: 📦 Распаковка ZIP..." \
  "Update: ✅ Версия в архиве соответствует манифесту: $offered" "Update: 🚀 Запускаем swap-скрипт: "; do
  grep -qF -- "$line" "$work/a.out" || fail "version $version_a never printed \"$line\": $(cat "$work/a.out")"
done

step "the swap script replaces the files and starts $version_b"
update=$install/update
for _ in $(seq 600); do
  [ -f "$install/last_update.txt" ] && [ -z "$(ls -A "$update" 2>/dev/null)" ] && break
  sleep 0.1
done
[ -z "$(ls -A "$update" 2>/dev/null)" ] || fail "the update folder is not empty: $(ls -A "$update")"
record=$(cat "$install/last_update.txt")
[[ $record =~ ^$offered\|[^|]+\|[^|]+$ ]] || fail "last_update.txt is not one three-field line of $offered: '$record'"
[ "$(wc -l <"$install/last_update.txt")" -le 1 ] || fail "last_update.txt holds more than one line"
for f in $(cd "$out_b/package" && find . -type f | sed 's|^\./||'); do
  cmp -s "$out_b/package/$f" "$install/$f" || fail "$f is not $version_b's after the swap"
done
# The zip's version.txt comes only with the bulk copy (the launcher itself
# is moved on its own), and nothing may land beside the package's files.
[ "$(cat "$install/version.txt" 2>/dev/null)" = "$offered" ] || fail "version.txt was not copied from $version_b's package"
expected=$( (cd "$out_b/package" && find . -type f; printf '%s\n' ./version.txt ./last_update.txt ./uninstall.exe) |
  sed 's|^\./||' | sort)
actual=$(cd "$install" && find . -type f | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "the folder's files after the swap differ: $(diff <(echo "$expected") <(echo "$actual"))"
# The version resource, read as Windows reads it (the running launcher takes
# its version from ProductVersion).
resource_version=$(x86_64-w64-mingw32-windres -i "$install/brimvale-launcher.exe" -O rc 2>/dev/null |
  sed -n 's/^ *VALUE "ProductVersion", "\(.*\)"$/\1/p')
[ "$resource_version" = "$version_b" ] ||
  fail "the installed executable's version resource says '$resource_version', not $version_b"
# B was started by the script: it asked for the manifest once more and
# never for the package again.
for _ in $(seq 300); do
  [ "$(grep -c 'GET /launcher/version.json' "$work/devserver.err")" -ge 2 ] && break
  sleep 0.1
done
[ "$(grep -c 'GET /launcher/version.json' "$work/devserver.err")" -ge 2 ] ||
  fail "version $version_b never started: $(cat "$work/devserver.err")"
[ "$(grep -c '\.zip' "$work/devserver.err")" = 1 ] || fail "the package was fetched again: $(cat "$work/devserver.err")"
wine taskkill /IM brimvale-launcher.exe >/dev/null 2>&1 || true
sleep 2

step "started again, $version_b finds itself up to date"
(cd "$work" && exec wine "$install_win\\brimvale-launcher.exe" >"$work/b.out" 2>"$work/b.err") &
launcher=$!
for _ in $(seq 600); do
  grep -qF "Update: ✅ Обновление не требуется." "$work/b.out" 2>/dev/null && break
  sleep 0.1
done
grep -qF "Update: Локальная версия: $offered, серверная: $offered" "$work/b.out" &&
  grep -qF "Update: ✅ Обновление не требуется." "$work/b.out" || fail "version $version_b: $(cat "$work/b.out")"
wine taskkill /IM brimvale-launcher.exe >/dev/null 2>&1 || true
sleep 2

# Above, a DLL missing from B's package would go unseen: A's copy stays in
# the folder. A player who unpacks the portable zip has only the package.
step "$version_b's portable zip runs on its own"
portable=$WINEPREFIX/drive_c/portable
mkdir -p "$portable"
unzip -q "$zip_b" -d "$portable"
(cd "$work" && exec wine 'C:\portable\brimvale-launcher.exe' >"$work/portable.out" 2>"$work/portable.err") &
launcher=$!
for _ in $(seq 600); do
  grep -qF "Update: ✅ Обновление не требуется." "$work/portable.out" 2>/dev/null && break
  kill -0 "$launcher" 2>/dev/null || break
  sleep 0.1
done
grep -qF "Update: ✅ Обновление не требуется." "$work/portable.out" ||
  fail "the portable $version_b did not start: $(cat "$work/portable.out" "$work/portable.err")"
wine taskkill /IM brimvale-launcher.exe >/dev/null 2>&1 || true
echo "PASS: $version_a updated itself to $version_b under Wine"
