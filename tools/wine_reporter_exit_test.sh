#!/usr/bin/env bash
# wine_reporter_exit_test.sh BUILD_DIR CRASHING_PROGRAM.exe
# The reporter's Unix exit status is a test entry's result. A Wine process that ends through
# ExitProcess runs glibc's exit(), whose last step, ld.so's _dl_fini, can fail its check of the loaded
# libraries and end the process with 127 ("Inconsistency detected by ld.so: dl-fini.c ..."): an entry
# whose tests had all passed then failed. So the reporter must end without reaching _dl_fini, with
# the program's exit code and every byte of output as before. ld.so names each library whose
# destructors _dl_fini runs when LD_DEBUG=files; the reporter's own process must name none.
set -u
build=$(cd "$1" && pwd) crashing=$2
# Wine runs as tools/wine_run.sh runs it: where setarch may not turn address randomization off, the
# trace below would be setarch's own, which ended through _dl_fini when it failed.
. "$(dirname "$0")/wine_command.sh"
export WINEPREFIX=$build/${VN_WINE_PREFIX_NAME:-wineprefix} WINEDEBUG=-all
reporter=$build/bin/exit_code_reporter.exe
work=$(mktemp -d "${TMPDIR:-/tmp}/vn_reporter_exit.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

failures=0
# expected code | expected standard output | text the error output must hold | program and arguments
cases=(
  "0||||cmd.exe /c exit 0"
  "3|to-out|to-err|exit code 3 (0x00000003)|cmd.exe /c echo to-out& echo to-err 1>&2& exit 3"
  "5|||exit code 3221225477 (0xc0000005)|$crashing"
  "125|||CreateProcess vn_no_such_program.exe: system error 2 (0x2)|vn_no_such_program.exe"
)
for case in "${cases[@]}"; do
  IFS='|' read -r code out err message command <<< "$case"
  rm -f "$work"/ld.*
  # Word splitting of the command is wanted: cmd.exe takes the rest as one line again.
  # shellcheck disable=SC2086
  LD_DEBUG=files LD_DEBUG_OUTPUT=$work/ld "${wine[@]}" "$reporter" $command \
    </dev/null >"$work/out" 2>"$work/err" &
  pid=$!
  wait "$pid"
  status=$?
  problems=()
  [ "$status" -eq "$code" ] || problems+=("exit status $status instead of $code")
  [ "$(tr -d '\r' < "$work/out")" = "$out" ] || problems+=("standard output differs")
  [ -z "$err" ] || grep -qF "$err" "$work/err" || problems+=("\"$err\" missing from the error output")
  [ -z "$message" ] || grep -qF "$message" "$work/err" || problems+=("\"$message\" missing from the error output")
  if [ -z "$message" ] && grep -q exit_code_reporter "$work/err"; then
    problems+=("the reporter spoke of a program that ended with 0")
  fi
  if [ ! -f "$work/ld.$pid" ]; then
    problems+=("ld.so wrote no trace of the reporter's process")
  elif grep -q 'calling fini' "$work/ld.$pid"; then
    problems+=("the reporter's process ended through _dl_fini (it ran the destructors of $(grep -c 'calling fini' "$work/ld.$pid") libraries)")
  fi
  if [ ${#problems[@]} -gt 0 ]; then
    failures=$((failures + 1))
    echo "FAILED: exit_code_reporter.exe $command:"
    printf '  %s\n' "${problems[@]}"
    echo "  standard output:"; sed 's/^/    /' "$work/out"
    echo "  error output:"; sed 's/^/    /' "$work/err"
  else
    echo "ok: $command (exit status $status)"
  fi
done
exit $((failures > 0))
