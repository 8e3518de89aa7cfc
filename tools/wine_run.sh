#!/usr/bin/env bash
# wine_run.sh BUILD_DIR PROGRAM.exe [ARGS...]
# Runs a Windows program of the build in the build's private WINEPREFIX (see wine_env.sh).
build=$(cd "$1" && pwd); shift
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree=;mshtml="
[ -f "$build/xvfb.display" ] && export DISPLAY=:$(cat "$build/xvfb.display")
exec /usr/lib/wine/wine64 "$@"
