#!/usr/bin/env bash
# wine_run_rerun_test.sh BUILD_DIR
# Wine fails a start now and then with ERROR_INTERNAL_ERROR (the new process was gone before it
# began), which a program logs as "CreateProcess <command line>: <message> (0x54F)". wine_run.sh
# runs a program that failed with such a line in its output once more, says so and writes it down
# for the test command, unless the tests' start utility tried that start again itself; every other
# run it runs once. Each case is a batch file that the prefix's cmd.exe runs through wine_run.sh: it
# counts its runs, and its first run and its later runs each print a line and end as the case says.
set -u
build=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/test_work_folder.sh"
make_work_folder vn_wine_run_rerun

never_began='CreateProcess C:\vn\installer.exe --backend: Internal error. (0x54F)'
other_start='CreateProcess C:\vn\installer.exe --backend: File not found. (0x2)'
other_call='CreateFileW C:\vn\log.txt: Internal error. (0x54F)'
# What base::LaunchProcess logs when its start fails so (through the tests' error log).
launch_failed='[412:38:ERROR:launch.cc(227)] CreateProcess C:\vn\helper.exe: Internal error. (0x54F)'
# What base/test/start_process.cc says when such a start failed and it starts it once more, and when
# its second attempt failed too.
retrying='CreateProcess C:\vn\helper.exe: Internal error. (0x54F): the process ended before it began (Wine); starting it once more'
retry_failed='CreateProcess C:\vn\helper.exe: Internal error. (0x54F)'
note='runs once more'

# A batch action: lines of "out:<text>" or "err:<text>", each printing the text on that stream; "-"
# prints nothing.
action() {
  local item
  while IFS= read -r item; do
    case $item in
      out:*) echo "echo ${item#out:}" ;;
      err:*) echo "echo ${item#err:} 1>&2" ;;
    esac
  done <<<"$1"
}

failures=0
# case NAME FIRST_ACTION FIRST_EXIT LATER_ACTION LATER_EXIT EXPECTED_RUNS EXPECTED_EXIT NOTE(yes|no)
# A run again must also be written down for the test command (tools/test.sh lists them), with the
# line that was its reason.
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
  output=$(VN_WINE_RERUN_LOG=$dir/reruns.txt VN_TEST_ENTRY=entry_$name "$here/wine_run.sh" "$build" \
    cmd.exe /c "Z:${dir//\//\\}\\case.bat" </dev/null 2>&1)
  code=$?
  local ran=0
  [ -f "$dir/runs.txt" ] && ran=$(grep -c run "$dir/runs.txt")
  local noted=no recorded=no
  grep -q "$note" <<<"$output" && noted=yes
  [ -s "$dir/reruns.txt" ] && recorded=yes
  local problems=()
  [ "$ran" = "$runs" ] || problems+=("ran $ran time(s) (expected $runs)")
  [ "$code" = "$exit_code" ] || problems+=("exit code $code (expected $exit_code)")
  [ "$noted" = "$want_note" ] || problems+=("note of the rerun: $noted (expected $want_note)")
  [ "$recorded" = "$want_note" ] || problems+=("written down for the test command: $recorded (expected $want_note)")
  if [ "$recorded" = yes ]; then
    local record
    record=$(cat "$dir/reruns.txt")
    [ "$(wc -l <"$dir/reruns.txt")" = 1 ] && [[ $record == "entry_$name: "* ]] &&
      [[ $record == *"0x54F"*"second run ended with exit code $exit_code" ]] ||
      problems+=("the record does not name the entry, the start and the second run's exit code: $record")
  fi
  if [ ${#problems[@]} -gt 0 ]; then
    echo "FAILED $name: $(printf '%s; ' "${problems[@]}")its output:"
    sed 's/^/    /' <<<"$output"
    failures=$((failures + 1))
  else
    echo "ok $name: ran $ran time(s), exit code $code, note of the rerun: $noted"
    [ "$noted" = yes ] && grep "$note" <<<"$output" | sed 's/^/    /' && sed 's/^/    recorded: /' "$dir/reruns.txt"
  fi
}

case_ never_began_then_passes  "out:$never_began" 1 - 0  2 0 yes
case_ never_began_on_stderr    "err:$never_began" 3 - 0  2 0 yes
case_ never_began_twice        "err:$never_began" 1 "err:$never_began" 4  2 4 yes
case_ fails_without_the_line   "out:some test failed" 1 - 0  1 1 no
case_ fails_after_another_start_error "err:$other_start" 1 - 0  1 1 no
case_ fails_after_another_call_with_that_code "err:$other_call" 1 - 0  1 1 no
case_ passes_with_the_line     "err:$never_began" 0 - 1  1 0 no
case_ never_began_in_launch_process "err:$launch_failed" 1 - 0  2 0 yes
# A start that the test utility tried again, and that then went through, is no start that never
# began, whichever lines said so: a later failure of another kind is not run again (a second run
# that passes would hide it).
case_ fails_after_a_start_retried_with_success "err:$retrying" 1 - 0  1 1 no
case_ fails_after_a_launch_retried_with_success "err:$launch_failed
err:$retrying
out:some test failed" 1 - 0  1 1 no
# Tried again and failed again: its start never began.
case_ retried_start_failed_again "err:$retrying
err:$retry_failed" 1 - 0  2 0 yes
case_ retried_launch_failed_again "err:$launch_failed
err:$retrying
err:$launch_failed
err:$retry_failed" 1 - 0  2 0 yes
# A start retried with success does not hide another one that was not, before it or after it: a note
# takes back only an attempt of its own start.
case_ another_start_not_retried "err:$launch_failed
err:$retrying
err:$never_began" 1 - 0  2 0 yes
case_ earlier_start_not_retried "err:$never_began
err:$launch_failed
err:$retrying" 1 - 0  2 0 yes

[ "$failures" -eq 0 ]
