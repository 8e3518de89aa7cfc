#!/usr/bin/env bash
# wine_run.sh BUILD_DIR PROGRAM.exe [ARGS...]
# Runs a Windows program of the build in the build's private WINEPREFIX (see wine_env.sh).
build=$(cd "$1" && pwd); shift
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=${WINEDEBUG:--all}
# No winemenubuilder either: Wine starts it for every shortcut a program saves, and it keeps the
# shortcut open for a while, so that deleting it fails at random. No browser: nothing a test does
# may open an address outside the machine.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d;iexplore.exe=d;winebrowser.exe=d"
[ -f "$build/xvfb.display" ] && export DISPLAY=:$(cat "$build/xvfb.display")
exec /usr/lib/wine/wine64 "$@"
