#!/usr/bin/env bash
# Runs one Windows test program under Wine; CMake's crosscompiling emulator
# of the Windows test build (run-qt-tests.sh sets it up).
# Usage: wine-run.sh <WINEPREFIX> <Windows dependency prefix> <locale folder> <program.exe> [args]
set -euo pipefail
export WINEPREFIX=$1
deps=$2
locales=$3
shift 3
# Windows form of a host path: Wine's Z: drive is the host's root.
z() { printf 'Z:%s' "${1//\//\\}"; }
mingw_runtime=$(dirname "$(x86_64-w64-mingw32-gcc-posix -print-libgcc-file-name)")
export WINEDEBUG=${BRIMVALE_WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEPATH="$(z "$deps/bin");$(z "$mingw_runtime");$(z /usr/x86_64-w64-mingw32/lib)"
export QT_PLUGIN_PATH=$(z "$deps/plugins")
# Qt Test's lines go to the debugger when no console is attached, as under
# Wine; this keeps them on standard output.
export QT_FORCE_STDERR_LOGGING=1
# Wine keeps QT_* variables from Windows programs and hands on WINEQT_* as
# QT_* instead (the test's own QT_QPA_PLATFORM among them).
for name in $(compgen -e); do
  case $name in QT_*) export "WINE$name=${!name}" ;; esac
done
unset DISPLAY WAYLAND_DISPLAY
# The players' system: Russian, so cmd's OEM code page is 866. Wine takes
# its file names' encoding from the same locale, so it must exist: the one in
# <locale folder> (run-qt-tests.sh makes it), whatever the host has.
exec env LOCPATH="$locales" LC_ALL=ru_RU.UTF-8 wine "$@"
