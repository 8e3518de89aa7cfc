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
# Without address randomization, which every program that Wine starts from this one inherits. This
# Wine has no preloader to keep 0x7ffe0000 free, where each process maps its shared user data before
# it reaches the wineserver; the kernel puts the loader's heap anywhere in the 1 GB after the loader
# (0x7d000000), and now and then (one process in a few thousand) it lay there: the process ended with
# "failed to map the shared user data" and its start failed with ERROR_INTERNAL_ERROR.
wine=(setarch "$(uname -m)" --addr-no-randomize /usr/lib/wine/wine64)
# Where the system forbids it (a container's seccomp filter may), Wine runs as it is
# (tools/wine_address_layout_test.sh then fails and says so).
"${wine[@]:0:3}" true 2>/dev/null || wine=(/usr/lib/wine/wine64)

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
# as "CreateProcess <command line>: <message> (0x54F)". A run that failed with such a line in its
# output is run once more; no other failure is.
# The line ends there: a start that the tests' own utility tried again, and that then went through,
# says more after it.
never_began='CreateProcess .*\(0x54F\)[[:space:]]*$'
run "$@"
if [ "$code" -ne 0 ]; then
  line=$(cat "$outputs/out" "$outputs/err" | tr -d '\r' | grep -m1 -E "$never_began")
  if [ -n "$line" ]; then
    echo "wine_run.sh: ${program##*/} failed (exit code $code) after a start that Wine reported as" \
      "never begun, so it runs once more. The start: $line" >&2
    run "$@"
  fi
fi
exec 3<&-
exit "$code"
