#!/usr/bin/env bash
# wine_env.sh start|stop BUILD_DIR
# start: creates the build's private WINEPREFIX (see VN_WINE_PREFIX_NAME below) once (no automatic debugger, no crash dialog), keeps one
#        wineserver alive for the run and starts an Xvfb display for tests that open windows.
# stop:  ends the wineserver and the display.
set -eu
action=$1
build=$(cd "$2" && pwd)
# The tests' prefix is "wineprefix" in the build folder; VN_WINE_PREFIX_NAME names another one there
# (the main job keeps its installation in a prefix of its own, out of the tests' way).
export WINEPREFIX=$build/${VN_WINE_PREFIX_NAME:-wineprefix} WINEDEBUG=-all
# No Mono or Gecko: nothing in this system uses them, and their installers would prompt. No
# winemenubuilder: Wine starts it for every shortcut a program saves, and it keeps the shortcut open
# for a while, so that deleting it fails at random. No browser: whatever a test makes open an
# address (the uninstall survey in Internet Explorer, a URL through the shell) must not reach it.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d;iexplore.exe=d;winebrowser.exe=d"
# As tools/wine_run.sh runs programs (see there), which Wine's system processes, started with the
# first program here, inherit.
. "$(dirname "$0")/wine_command.sh"
server=/usr/lib/wine/wineserver
display_file=$build/xvfb.display
xvfb_pid_file=$build/xvfb.pid

start_display() {
  if [ -f "$xvfb_pid_file" ] && kill -0 "$(cat "$xvfb_pid_file")" 2>/dev/null; then
    return 0
  fi
  rm -f "$display_file"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 </dev/null >/dev/null 2>&1 3>"$display_file.tmp" &
  echo $! > "$xvfb_pid_file"
  for _ in $(seq 100); do
    [ -s "$display_file.tmp" ] && break
    sleep 0.1
  done
  [ -s "$display_file.tmp" ] || { echo "Xvfb did not start" >&2; exit 1; }
  mv "$display_file.tmp" "$display_file"
}

case $action in
start)
  # The marker's name changes with the settings below, so that a prefix made before is made again.
  if [ ! -f "$WINEPREFIX/.vn-ready-3" ]; then
    rm -rf "$WINEPREFIX"
    # Bounded like every wait here: a prefix is made in well under a minute even on a busy machine.
    if ! timeout 600 "${wine[@]}" wineboot --init </dev/null >/dev/null 2>&1; then
      echo "Wine could not make the prefix $WINEPREFIX" >&2
      exit 1
    fi
    # A crash must end the process with its exception code. Without a debugger of its own the prefix
    # starts Wine's, which ends the process it attached to with exit code 0: a crashing test would
    # pass. A debugger that cannot start leaves the crash to end the process.
    timeout 120 "${wine[@]}" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 0 /f >/dev/null 2>&1
    timeout 120 "${wine[@]}" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d 'vn_no_debugger.exe %ld %ld' /f >/dev/null 2>&1
    timeout 120 "${wine[@]}" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    timeout 60 "$server" -w || true
    # Wine links the user's Desktop, Documents, Downloads and the like to the Unix home folder:
    # shortcuts that an installation makes would land there, outside the prefix. Each becomes a
    # folder of the prefix.
    find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 2 -type l | while read -r link; do
      rm "$link" && mkdir "$link"
    done
    touch "$WINEPREFIX/.vn-ready-3"
  fi
  # The display has no window manager: windows that Wine leaves to one wait up to two seconds, each time
  # one is hidden or destroyed, for a state change that never comes. Wine places them itself instead.
  if [ ! -f "$WINEPREFIX/.vn-unmanaged-windows" ]; then
    timeout 120 "${wine[@]}" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    touch "$WINEPREFIX/.vn-unmanaged-windows"
    # The server that the command started ends once nothing runs; the lasting one starts below.
    timeout 60 "$server" -w || true
  fi
  # The server stays for the tests: one started by a program (Debian's wineserver runs with -p0) ends
  # as soon as no program runs, and the next program, in some test's run, would start it again with
  # Wine's system processes, which would write into that test's output. Fails when a server already
  # runs for this prefix, which then serves as well.
  "$server" -p </dev/null >/dev/null 2>&1 || true
  # The display comes first: Wine's desktop process starts with the first program and keeps the display
  # it found, and a desktop made without one leaves the next programs unable to open top-level windows.
  start_display
  export DISPLAY=:$(cat "$display_file")
  # Wine's system processes start with the first program and inherit its standard handles; start them
  # here, detached from any test's output (tools/wine_run.sh keeps each program's output away from its
  # caller too), and make sure the prefix runs a program at all before any test starts.
  if ! timeout 300 "${wine[@]}" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1; then
    echo "Wine cannot run a program in $WINEPREFIX" >&2
    exit 1
  fi
  # The test root that signs the test programs (made at build time) goes into the current user's
  # Root store, which the prefix keeps (Wine's machine Root store lasts only as long as its
  # wineserver); once for each root that the build made.
  root_cert=$build/test_certificates/test_root.cer
  trust_helper=$build/bin/test_add_trusted_root.exe
  if [ -f "$root_cert" ] && [ -f "$trust_helper" ]; then
    root_marker=$WINEPREFIX/.vn-trusted-root-$(sha1sum < "$root_cert" | cut -c1-40)
    if [ ! -f "$root_marker" ]; then
      if ! timeout 120 "${wine[@]}" "$trust_helper" "Z:${root_cert//\//\\}" </dev/null >/dev/null; then
        echo "the test root could not be trusted in $WINEPREFIX" >&2
        exit 1
      fi
      touch "$root_marker"
    fi
  fi
  echo "WINEPREFIX=$WINEPREFIX DISPLAY=:$(cat "$display_file")"
  ;;
stop)
  "$server" -k 2>/dev/null || true
  timeout 20 "$server" -w 2>/dev/null || true
  if [ -f "$xvfb_pid_file" ]; then
    kill "$(cat "$xvfb_pid_file")" 2>/dev/null || true
    rm -f "$xvfb_pid_file" "$display_file"
  fi
  ;;
*)
  echo "usage: $0 start|stop BUILD_DIR" >&2; exit 2 ;;
esac
