#!/usr/bin/env bash
# hostile_servers_limit_test.sh BUILD_DIR
# tools/bench/hostile_servers.py ends a case that runs past --limit, and with it the case's Windows
# programs: the installer runs in a session of its own below the emulator, so ending only the
# emulator's process group left it (and the reporter that started it) running for hours. Here the
# case whose server never answers runs with a short limit, and again with a long one, the bench
# stopped (SIGTERM, as `kill` or a job runner stops it) while the case runs; each process of the
# bench carries this run's tag in its environment, and none may be left once the bench has ended.
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tag=vn_bench_limit_$$_$RANDOM
limit=30
bench_works=()
work=$(mktemp -d "${TMPDIR:-/tmp}/vn_bench_limit.XXXXXX") || exit 1
# The bench's own work folder (in the build's bench folder, or the temporary folder) goes at the end.
# TMPDIR stays as it is: Wine finds the prefix's server by it.

# The pids of the processes with the tag ("wine": only the Wine processes), but for the prefix's own
# (its wineserver and system programs, which the fixture started before, without it).
tagged() {
  local environ pid
  for environ in $(grep -lzx "VN_BENCH_LIMIT_TEST=$tag" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${environ#/proc/}; pid=${pid%/environ}
    case $(readlink "/proc/$pid/exe" 2>/dev/null) in
      */wineserver* | "") continue ;;
      */wine*) ;;
      *) [ "${1:-}" = wine ] && continue ;;
    esac
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | head -n 1 | grep -qi '^c:\\windows\\' || echo "$pid"
  done
}
cleanup() {
  local left
  left=$(tagged)
  [ -n "$left" ] && kill -KILL $left 2>/dev/null
  for bench_work in "${bench_works[@]}"; do
    [[ $bench_work == */hostile_* ]] && rm -rf "$bench_work"
  done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
# bench_case NAME LIMIT SIGNAL EXPECTED_LINE: the bench with that limit; with a signal, the bench gets
# it once a Windows program of the case runs. Its output must say EXPECTED_LINE (an extended regular
# expression), and nothing of the case may be left once it has ended.
bench_case() {
  local name=$1 limit=$2 sig=$3 says=$4 bench status seen= left
  VN_BENCH_LIMIT_TEST=$tag python3 "$here/hostile_servers.py" "$build" never-answers \
    --limit "$limit" >"$work/$name.out" 2>&1 </dev/null &
  bench=$!
  while kill -0 "$bench" 2>/dev/null; do
    if [ -z "$seen" ]; then
      seen=$(tagged wine | head -n 1)
      [ -n "$seen" ] && [ "$sig" != - ] && kill -"$sig" "$bench"
    fi
    sleep 0.5
  done
  wait "$bench"
  status=$?
  bench_works+=("$(sed -n 's/^work folder: //p' "$work/$name.out")")
  echo "$name: the bench (exit status $status):"
  sed 's/^/    /' "$work/$name.out"

  if [ -z "$seen" ]; then
    echo "FAILED $name: no Windows program of the case was seen running within the $limit-s limit"
    failures=$((failures + 1))
    return
  fi
  if ! grep -qE "$says" "$work/$name.out"; then
    echo "FAILED $name: the bench did not say how it ended the case (\"$says\")"
    failures=$((failures + 1))
  fi
  # A grace as for any kill: the wineserver ends a job's processes once it sees its owner gone.
  for _ in $(seq 1 100); do
    left=$(tagged)
    [ -z "$left" ] && { echo "ok $name: nothing of the case is left (a Windows program ran as $seen)"; return; }
    sleep 0.2
  done
  echo "FAILED $name: processes of the case still run 20 s after the bench ended it:"
  ps -o pid,etime,args -p "$(echo $left | tr ' ' ',')"
  failures=$((failures + 1))
  kill -KILL $left 2>/dev/null
}

bench_case limit "$limit" - "still running after $limit s"
bench_case terminated 600 TERM "stopped by SIGTERM after [0-9]+ s"
[ "$failures" -eq 0 ]
