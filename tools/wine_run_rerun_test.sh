#!/usr/bin/env bash
# wine_run_rerun_test.sh BUILD_DIR
# Wine fails a start now and then with ERROR_INTERNAL_ERROR (the new process was gone before it
# began), which a program logs as "CreateProcess <command line>: <message> (0x54F)". wine_run.sh
# runs a program that failed with such a line in its output once more, and says so; every other run
# it runs once. Each case is a batch file that the prefix's cmd.exe runs through wine_run.sh: it
# counts its runs, and its first run and its later runs each print a line and end as the case says.
set -u
build=$1
here=$(cd "$(dirname "$0")" && pwd)
for temp in "${TMPDIR:-/tmp}" /tmp; do
  work=$(mktemp -d "$temp/vn_wine_run_rerun.XXXXXX" 2>/dev/null) && break
done
[ -n "${work:-}" ] && [ -d "$work" ] || { echo "cannot make a temporary folder"; exit 1; }
trap 'rm -rf "$work"' EXIT

never_began='CreateProcess C:\vn\installer.exe --backend: Internal error. (0x54F)'
other_start='CreateProcess C:\vn\installer.exe --backend: File not found. (0x2)'
other_call='CreateFileW C:\vn\log.txt: Internal error. (0x54F)'
# What base/test/start_process.cc says when its own retry of such a start went through.
retried='CreateProcess C:\vn\helper.exe: Internal error. (0x54F): the process ended before it began (Wine); starting it once more'
note='runs once more'

# A batch action: "out:<text>" or "err:<text>" prints the text on that stream, "-" prints nothing.
action() {
  case $1 in
    out:*) echo "echo ${1#out:}" ;;
    err:*) echo "echo ${1#err:} 1>&2" ;;
  esac
}

failures=0
# case NAME FIRST_ACTION FIRST_EXIT LATER_ACTION LATER_EXIT EXPECTED_RUNS EXPECTED_EXIT NOTE(yes|no)
case_() {
  local name=$1 first=$2 first_exit=$3 later=$4 later_exit=$5 runs=$6 exit_code=$7 want_note=$8
  local dir=$work/$name
  mkdir -p "$dir"
  {
    echo '@echo off'
    echo 'echo run>>"%~dp0runs.txt"'
    echo 'if exist "%~dp0ran_once.txt" goto later'
    echo 'echo ran>"%~dp0ran_once.txt"'
    action "$first"
    echo "exit /b $first_exit"
    echo ':later'
    action "$later"
    echo "exit /b $later_exit"
  } | sed 's/$/\r/' >"$dir/case.bat"
  local output code
  output=$("$here/wine_run.sh" "$build" cmd.exe /c "Z:${dir//\//\\}\\case.bat" </dev/null 2>&1)
  code=$?
  local ran=0
  [ -f "$dir/runs.txt" ] && ran=$(grep -c run "$dir/runs.txt")
  local noted=no
  grep -q "$note" <<<"$output" && noted=yes
  if [ "$ran" != "$runs" ] || [ "$code" != "$exit_code" ] || [ "$noted" != "$want_note" ]; then
    echo "FAILED $name: ran $ran time(s) (expected $runs), exit code $code (expected $exit_code)," \
      "note of the rerun: $noted (expected $want_note). Its output:"
    sed 's/^/    /' <<<"$output"
    failures=$((failures + 1))
  else
    echo "ok $name: ran $ran time(s), exit code $code, note of the rerun: $noted"
    [ "$noted" = yes ] && grep "$note" <<<"$output" | sed 's/^/    /'
  fi
}

case_ never_began_then_passes  "out:$never_began" 1 - 0  2 0 yes
case_ never_began_on_stderr    "err:$never_began" 3 - 0  2 0 yes
case_ never_began_twice        "err:$never_began" 1 "err:$never_began" 4  2 4 yes
case_ fails_without_the_line   "out:some test failed" 1 - 0  1 1 no
case_ fails_after_another_start_error "err:$other_start" 1 - 0  1 1 no
case_ fails_after_another_call_with_that_code "err:$other_call" 1 - 0  1 1 no
case_ passes_with_the_line     "err:$never_began" 0 - 1  1 0 no
# A start that the test utility tried again, and that then went through, is no start that never
# began: a later failure of another kind is not run again (a second run that passes would hide it).
case_ fails_after_a_start_retried_with_success "err:$retried" 1 - 0  1 1 no

[ "$failures" -eq 0 ]
