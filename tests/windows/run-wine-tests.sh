#!/usr/bin/env bash
# Runs the mingw-built Windows tests under Wine, in a private prefix made
# afresh for this run (so no state leaks between runs or from the user's own
# ~/.wine). Extra arguments go to the test program, e.g. --gtest_filter=...
# Usage: run-wine-tests.sh <folder of brimvale_windows_tests.exe> <prefix folder> [args]
set -euo pipefail
bin=$(realpath "$1")
prefix=$(realpath -m "$2")  # Wine wants it absolute
shift 2

if ! command -v wine >/dev/null || ! command -v wineboot >/dev/null; then
  echo "SKIPPED: Wine is not installed"
  exit 77
fi

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono/Gecko install prompts, no windows: the tests are console programs.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

rm -rf "$prefix"
wineboot -i >/dev/null 2>&1
# An empty drive for the swap run at a drive's root ("Q:\" in the script).
mkdir -p "$prefix/test-drive"
ln -sfn "$prefix/test-drive" "$prefix/dosdevices/q:"
export BRIMVALE_TEST_DRIVE=Q:
status=0
# Wine takes its code pages from the Unix locale (the registry's OEMCP value
# is not read): C.UTF-8 gives OEM code page 437.
LC_ALL=C.UTF-8 BRIMVALE_EXPECT_OEMCP=437 wine "$bin/brimvale_windows_tests.exe" "$@" || status=$?
# The swap runs again with OEM code page 866, and the system's error texts
# are read in Russian, from a Russian locale built into a private folder when
# the system has none.
locales=$(dirname "$prefix")/locales
if [ ! -d "$locales/ru_RU.UTF-8" ] && command -v localedef >/dev/null; then
  mkdir -p "$locales"
  localedef -i ru_RU -f UTF-8 "$locales/ru_RU.UTF-8" >/dev/null 2>&1 || rm -rf "$locales/ru_RU.UTF-8"
fi
if [ -d "$locales/ru_RU.UTF-8" ]; then
  wineserver -k || true
  LOCPATH=$locales LC_ALL=ru_RU.UTF-8 BRIMVALE_EXPECT_OEMCP=866 BRIMVALE_EXPECT_LANGUAGE=ru \
    wine "$bin/brimvale_windows_tests.exe" \
    --gtest_filter='Folders/SwapScriptRun.*:SwapScriptCodePage.*:SystemMessage.*' "$@" || status=$?
else
  echo "NOTE: no ru_RU locale could be built; the swap and the error texts were not run in Russian"
fi
# End whatever the tests left running in this prefix, and its wineserver.
wineserver -k || true
exit $status
