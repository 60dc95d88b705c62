#!/usr/bin/env bash
# The installed Windows program updates by deltas under Wine: A, installed,
# takes B as a delta from A, B takes C as a delta from B, each time leaving
# the folder as the release's package byte for byte; then A, installed
# afresh with one of its DLLs changed, falls back to C's whole package.
# Usage: run-delta-test.sh <A out dir> <B out dir> <devserver> <publish> <devsecrets dir> <port>
#                          <Windows layer's bin folder> <work dir> <C out dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine-session.sh"
program_test_args "$@"
out_c=$(realpath "$9")
version_c=$(cat "$out_c/version" 2>/dev/null || true)
zip_a=$out_a/BrimvaleLauncher-$version_a-win64.zip
zip_c=$out_c/BrimvaleLauncher-$version_c-win64.zip
[ -f "$zip_a" ] && [ -f "$zip_c" ] || fail "the Windows programs A and C were not built in $out_a and $out_c"
a=${version_a%%+*} b=${version_b%%+*} c=${version_c%%+*}
log=$work/devserver.err
count() { grep -c -- "$1" "$log" || true; }

# update <tag> <offered> <its out dir> <line>: starts the installed launcher,
# which must say <line>, install <offered> and end; the swap script leaves
# the folder as <offered>'s package and starts it, which asks for the
# manifest again.
update() {
  local tag=$1 offered=$2 out=$3 line=$4 before
  before=$(count 'GET /launcher/version.json')
  start_launcher "$tag"
  for _ in $(seq 1200); do kill -0 "$launcher" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$launcher" 2>/dev/null && fail "$tag: the launcher did not end within 120 s: $(cat "$work/$tag.out")"
  # The swap script force-ends it, so its exit code says nothing.
  wait "$launcher" 2>/dev/null || true
  grep -qF -- "$line" "$work/$tag.out" || fail "$tag: no \"$line\": $(cat "$work/$tag.out")"
  grep -qF "Update: 🚀 Запускаем swap-скрипт: " "$work/$tag.out" || fail "$tag: no swap: $(cat "$work/$tag.out")"
  for _ in $(seq 600); do
    [ "$(count 'GET /launcher/version.json')" -ge $((before + 2)) ] && [ -z "$(ls -A "$install/update")" ] && break
    sleep 0.1
  done
  [ -z "$(ls -A "$install/update")" ] || fail "$tag: the update folder holds $(ls -A "$install/update")"
  local f
  for f in $(cd "$out/package" && find . -type f | sed 's|^\./||'); do
    cmp -s "$out/package/$f" "$install/$f" || fail "$tag: $f is not $offered's"
  done
  [ "$(cat "$install/version.txt")" = "$offered" ] || fail "$tag: version.txt is not $offered"
  [ "$(count 'GET /launcher/version.json')" -ge $((before + 2)) ] || fail "$tag: $offered never started: $(cat "$log")"
  # Its start is confirmed (the update folder is empty): it may go by force,
  # before its window is even up.
  end_launchers
}

install_a
step "devserver offers $b, with a delta from $a"
offer_package "$publish" "$secrets" "$port" "$work" "$zip_a" "$a"
start_devserver "$devserver" "$publish" "$secrets" "$port" "$work" "$zip_b" "$b"
update a-to-b "$b" "$out_b" "Update: ⬇️ Скачиваем только изменения от версии $a"
[ "$(count "GET /launcher/packages/launcher-$b-from-$a.zip 200")" = 1 ] && [ "$(count "launcher-$b.zip")" = 0 ] ||
  fail "A did not take B as a delta: $(cat "$log")"

step "$c offered, with a delta from $b"
offer_package "$publish" "$secrets" "$port" "$work" "$zip_c" "$c"
update b-to-c "$c" "$out_c" "Update: ⬇️ Скачиваем только изменения от версии $b"
[ "$(count "GET /launcher/packages/launcher-$c-from-$b.zip 200")" = 1 ] && [ "$(count "launcher-$c.zip")" = 0 ] ||
  fail "B did not take C as a delta: $(cat "$log")"

step "$a installed afresh with a DLL changed: the delta from $a is refused, $c's whole package installs"
wineserver -w
rm -rf "$install"
read -ra to <<<"/D=$install_win"
wine "$setup" /S "${to[@]}" || fail "the installer failed"
# Appended bytes leave the library loadable and change its digest, as a
# player's tool or a broken disk might.
printf 'changed' >>"$install/libgcc_s_seh-1.dll"
update a-to-c "$c" "$out_c" \
  "Update: ↪️ Обновление только изменений не удалось (установленный файл libgcc_s_seh-1.dll изменён: размер"
[ "$(count "GET /launcher/packages/launcher-$c.zip 200")" = 1 ] || fail "C's whole package was not fetched: $(cat "$log")"
echo "PASS: $version_a took $b and $b took $c as deltas; a changed installed DLL fell back to the whole package"
