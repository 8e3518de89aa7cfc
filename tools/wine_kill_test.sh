#!/usr/bin/env bash
# wine_kill_test.sh BUILD_DIR WAITING_PROGRAM.exe
# CTest ends an entry that runs past its time limit with SIGKILL to the entry's Unix processes, so no
# trap of wine_run.sh runs, and Windows processes do not end with their parent. A test program left
# running holds its locks, windows and events, and the entries after it hang on them. So a run of
# wine_run.sh that is killed this way must take its Windows programs with it. WAITING_PROGRAM is the
# stand-in program, which waits for a named event (at most a minute) before it ends.
set -u
build=$1 program=$2
here=$(cd "$(dirname "$0")" && pwd)
tag=vn_kill_test_$$_$RANDOM

. "$here/wine_test_processes.sh"

VN_STAND_IN_WAIT_EVENT=$tag "$here/wine_run.sh" "$build" "$program" "$tag" >/dev/null 2>&1 &
runner=$!
for _ in $(seq 1 300); do
  windows_program >/dev/null && break
  sleep 0.1
done
if ! windows_program >/dev/null; then
  echo "the waiting program did not start within 30 s"
  kill -KILL $runner $(descendants $runner) 2>/dev/null
  exit 1
fi
# As CTest does at a time-out: every Unix process below the entry, at once.
kill -KILL $runner $(descendants $runner) 2>/dev/null
wait $runner 2>/dev/null
for _ in $(seq 1 200); do
  windows_program >/dev/null || { echo "ok: the killed run's Windows program ended with it"; exit 0; }
  sleep 0.1
done
echo "the Windows program of a killed run was still running 20 s after the kill:"
ps -o pid,etime,args -p "$(windows_program | tr '\n' ',' | sed 's/,$//')"
kill $(windows_program) 2>/dev/null
exit 1
