#!/usr/bin/env bash
# wine_address_layout_test.sh BUILD_DIR WAITING_PROGRAM.exe
# This Wine has no preloader to keep 0x7ffe0000 free for the shared user data that each process maps
# before it reaches the wineserver, so with address randomization a process now and then finds the
# loader's heap there and ends before it began (its start fails with ERROR_INTERNAL_ERROR). The
# Windows programs of a test run therefore run without it: the program that wine_run.sh starts, the
# programs that start from it, and the prefix's system processes. WAITING_PROGRAM is the stand-in
# program, which waits for a named event (at most a minute) before it ends; here it is started by
# cmd.exe, which the run starts.
# Where the system does not let a process turn address randomization off (a container's default
# seccomp filter refuses that personality), Wine runs with it: the check is skipped (exit code 77)
# and says why.
set -u
build=$(cd "$1" && pwd) program=$2
here=$(cd "$(dirname "$0")" && pwd)
if ! refusal=$(setarch "$(uname -m)" --addr-no-randomize true 2>&1); then
  echo "SKIPPED: address randomization cannot be turned off here, so Wine runs with it ($refusal)"
  exit 77
fi
tag=vn_layout_test_$$_$RANDOM
no_randomize=0x0040000  # ADDR_NO_RANDOMIZE in /proc/<pid>/personality

. "$here/wine_test_processes.sh"

VN_STAND_IN_WAIT_EVENT=$tag "$here/wine_run.sh" "$build" cmd.exe /c \
  "Z:${program//\//\\}" "$tag" >/dev/null 2>&1 &
runner=$!
for _ in $(seq 1 300); do
  windows_program >/dev/null && break
  sleep 0.1
done
# "<role>|<pid>|<personality>" of each process to look at, taken while it runs.
checked=()
look() { checked+=("$1|$2|$( [ -n "$2" ] && cat "/proc/$2/personality" 2>/dev/null)"); }
pid=$(windows_program | head -n 1)
[ -n "$pid" ] || echo "the waiting program did not start within 30 s"
look "the waiting program, started by cmd.exe" "$pid"
look "cmd.exe, started by the reporter" "$(pgrep -f "^([A-Za-z]:[^ ]*[\\\\])?cmd\.exe /c .*$tag\$" | head -n 1)"
look "the reporter, started by wine_run.sh" "$(pgrep -f "exit_code_reporter\.exe cmd\.exe /c .*$tag\$" | head -n 1)"
# The prefix's own services, started with the first program of the prefix (tools/wine_env.sh).
prefix=$build/${VN_WINE_PREFIX_NAME:-wineprefix}
services=
for p in $(pgrep -f '^C:\\windows\\system32\\services\.exe$'); do
  tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$prefix" && services=$p
done
look "the prefix's services.exe" "$services"
kill -KILL $runner $(descendants $runner) 2>/dev/null
wait $runner 2>/dev/null
for _ in $(seq 1 200); do
  windows_program >/dev/null || break
  sleep 0.1
done

failures=0
for entry in "${checked[@]}"; do
  IFS='|' read -r role p personality <<<"$entry"
  if [ -z "$p" ]; then
    echo "FAILED: $role: not found"
    failures=1
  elif [ -z "$personality" ]; then
    echo "FAILED: $role ($p): gone before it could be looked at"
    failures=1
  elif (( (16#$personality & no_randomize) == 0 )); then
    echo "FAILED: $role ($p) runs with address randomization (personality $personality)"
    failures=1
  else
    echo "ok: $role ($p) runs without address randomization (personality $personality)"
  fi
done
exit "$failures"
