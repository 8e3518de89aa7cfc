#!/usr/bin/env bash
# hostile_servers_limit_test.sh BUILD_DIR
# tools/bench/hostile_servers.py ends a case that runs past --limit, and with it the case's Windows
# programs: the installer runs in a session of its own below the emulator, so ending only the
# emulator's process group left it (and the reporter that started it) running for hours. Here the
# case whose server never answers runs with a short limit; each Windows program of the run carries
# this run's tag in its environment, and none may be left once the bench has ended the case.
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tag=vn_bench_limit_$$_$RANDOM
limit=30
work=$(mktemp -d "${TMPDIR:-/tmp}/vn_bench_limit.XXXXXX") || exit 1
# The bench's own work folder (in the build's bench folder, or the temporary folder) goes at the end.
# TMPDIR stays as it is: Wine finds the prefix's server by it.

# The pids of the Wine processes with the tag, but for the prefix's own (its wineserver and system
# programs, which the fixture started before, without it).
tagged() {
  local environ pid
  for environ in $(grep -lzx "VN_BENCH_LIMIT_TEST=$tag" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${environ#/proc/}; pid=${pid%/environ}
    case $(readlink "/proc/$pid/exe" 2>/dev/null) in
      */wineserver* | "") continue ;;
      */wine*) ;;
      *) continue ;;
    esac
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | head -n 1 | grep -qi '^c:\\windows\\' || echo "$pid"
  done
}
cleanup() {
  local left
  left=$(tagged)
  [ -n "$left" ] && kill -KILL $left 2>/dev/null
  [[ ${bench_work:-} == */hostile_* ]] && rm -rf "$bench_work"
  rm -rf "$work"
}
trap cleanup EXIT

VN_BENCH_LIMIT_TEST=$tag python3 "$here/hostile_servers.py" "$build" never-answers \
  --limit "$limit" >"$work/out" 2>&1 </dev/null &
bench=$!
seen=
while kill -0 "$bench" 2>/dev/null; do
  [ -z "$seen" ] && seen=$(tagged | head -n 1)
  sleep 0.5
done
wait "$bench"
status=$?
bench_work=$(sed -n 's/^work folder: //p' "$work/out")
echo "the bench (exit status $status):"
sed 's/^/    /' "$work/out"

if [ -z "$seen" ]; then
  echo "FAILED: no Windows program of the case was seen running within the $limit-s limit"
  exit 1
fi
if ! grep -q "still running after $limit s" "$work/out"; then
  echo "FAILED: the bench did not say that it ended the case at its limit"
  exit 1
fi
# A grace as for any kill: the wineserver ends a job's processes once it sees its owner gone.
for _ in $(seq 1 100); do
  left=$(tagged)
  [ -z "$left" ] && { echo "ok: no Windows program of the case is left (one ran as $seen)"; exit 0; }
  sleep 0.2
done
echo "FAILED: Windows programs of the case still run 20 s after the bench ended it:"
ps -o pid,etime,args -p "$(echo $left | tr ' ' ',')"
exit 1
