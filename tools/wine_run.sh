#!/usr/bin/env bash
# wine_run.sh BUILD_DIR PROGRAM.exe [ARGS...]
# Runs a Windows program of the build in the build's private WINEPREFIX (see wine_env.sh) and ends
# with its exit code. A program that ends with another code than 0 has its whole Windows code printed
# (by the build's exit_code_reporter.exe, which starts it), and Wine's own errors about loading a
# program, about exceptions nobody handled and about memory it could not map reach the output:
# without them a program that could not load, or died before its first line, said nothing at all.
#
# The program's output goes to files, which are passed on to the caller as they grow until the program
# has ended. Wine's system processes (started with the first program of a prefix) and the children a
# program leaves running inherit its standard handles: had they the caller's pipe, a caller that reads
# to the end of it (CTest, a command substitution) would wait for them long after the program itself
# had ended.
build=$(cd "$1" && pwd); shift
export WINEPREFIX=$build/${VN_WINE_PREFIX_NAME:-wineprefix}
export WINEDEBUG=${WINEDEBUG:--all,err+module,err+seh,err+virtual}
# No winemenubuilder either: Wine starts it for every shortcut a program saves, and it keeps the
# shortcut open for a while, so that deleting it fails at random. No browser: nothing a test does
# may open an address outside the machine.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d;iexplore.exe=d;winebrowser.exe=d"
[ -f "$build/xvfb.display" ] && export DISPLAY=:$(cat "$build/xvfb.display")
. "$(dirname "$0")/wine_command.sh"
. "$(dirname "$0")/wine_rerun_record.sh"

# On a terminal nothing waits for the end of the output: run as is (a console program may need it, and
# a program that opens a console of its own must not find the reporter's).
[ -t 1 ] && exec "${wine[@]}" "$@"

program=$1
# A Unix parent sees only the low byte of a Windows exit code.
reporter=$build/bin/exit_code_reporter.exe
[ -f "$reporter" ] && set -- "$reporter" "$@"

# The output files' folder carries this script's process id: a run that was killed outright (CTest
# at a time-out sends SIGKILL, so no trap runs) leaves its folder behind, and later runs remove the
# folders of runs that no longer exist. A temporary folder that cannot be written falls back to /tmp.
for temp in "${TMPDIR:-/tmp}" /tmp; do
  outputs=$(mktemp -d "$temp/vn_wine_run.$$.XXXXXX" 2>/dev/null) && break
done
[ -n "$outputs" ] && [ -d "$outputs" ] || { echo "wine_run.sh: cannot make a temporary folder in ${TMPDIR:-/tmp}" >&2; exit 125; }
trap 'rm -rf "$outputs"' EXIT
for stale in "$temp"/vn_wine_run.*.*; do
  owner=${stale#"$temp"/vn_wine_run.}; owner=${owner%%.*}
  [ -O "$stale" ] && [[ $owner =~ ^[0-9]+$ ]] && ! kill -0 "$owner" 2>/dev/null && rm -rf "$stale"
done
# A caller that stops this script (TERM, INT) ends the program and whatever it started: the program
# runs in a process group of its own, which Wine's children of it join.
trap 'kill -TERM -- -"$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null; wait; exit 143' TERM INT

# The program still reads the caller's standard input (a background job would get /dev/null); a
# caller that closed it gives the program an empty one.
{ exec 3<&0; } 2>/dev/null || exec 3</dev/null

# One run of the program; its exit code in $code.
run() {
  : >"$outputs/out"
  : >"$outputs/err"
  setsid "${wine[@]}" "$@" <&3 >"$outputs/out" 2>"$outputs/err" 3<&- &
  pid=$!
  tail -s 0.2 -n +1 -f --pid="$pid" "$outputs/out" 3<&- &
  tail -s 0.2 -n +1 -f --pid="$pid" "$outputs/err" >&2 3<&- &
  wait "$pid"
  code=$?
  # Each tail prints what is left and ends once it sees the program gone.
  wait
}

# Wine fails a start now and then with ERROR_INTERNAL_ERROR: the new process's Unix process was
# gone before it ran any of its own code. The program, or a program it started, logs such a start
# as "CreateProcess <command line>: <message> (0x54F)" (base::LaunchProcess after its log prefix,
# the tests' start utility without one). A run that failed after such a start is run once more; no
# other failure is. The tests' start utility tries such a start once more by itself, and says so
# after the failed attempt on the same stream ("<that line>: the process ended before it began
# (Wine); starting it once more"): the attempt it tried again is no reason. When the second attempt
# fails too, its lines come with no such note, and they are.
# Prints the first line of such a start that was not tried again, reading each output file on its
# own (the order of the lines of two streams is not known).
unretried_start() {
  local file
  for file in "$@"; do
    tr -d '\r' <"$file" | awk -v retried=': the process ended before it began (Wine); starting it once more' '
      { at = index($0, "CreateProcess "); if (at == 0) next; start = substr($0, at); sub(/[ \t]+$/, "", start) }
      # A note takes back the last failed attempt of the same start before it.
      length(start) > length(retried) && substr(start, length(start) - length(retried) + 1) == retried {
        start = substr(start, 1, length(start) - length(retried))
        if (count[start] > 0) count[start]--
        next
      }
      start ~ /\(0x54F\)$/ { failed[start, ++count[start]] = NR; line[NR] = $0 }
      END {
        first = 0
        for (start in count)
          for (i = 1; i <= count[start]; i++)
            if (first == 0 || failed[start, i] < first) first = failed[start, i]
        if (first) print line[first]
      }'
  done | head -n 1
}

# Each run again is written down where the test command finds it after CTest (tools/test.sh prints
# the list), so that a failure hidden by a second run that passed still shows there.
reruns=${VN_WINE_RERUN_LOG:-$build/wine_reruns.txt}
entry=${VN_TEST_ENTRY:-${program##*/}}

run "$@"
if [ "$code" -ne 0 ]; then
  line=$(unretried_start "$outputs/out" "$outputs/err")
  if [ -n "$line" ]; then
    echo "wine_run.sh: ${program##*/} failed (exit code $code) after a start that Wine reported as" \
      "never begun, so it runs once more. The start: $line" >&2
    first_code=$code
    run "$@"
    record_rerun "$reruns" "$entry: run again (the first run failed with exit code $first_code after a start that Wine reported as never begun: $line); the second run ended with exit code $code" 2>/dev/null ||
      echo "wine_run.sh: cannot write to $reruns" >&2
  fi
fi
exec 3<&-
exit "$code"
