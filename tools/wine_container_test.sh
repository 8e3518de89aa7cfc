#!/usr/bin/env bash
# wine_container_test.sh BUILD_DIR CRASHING_PROGRAM.exe WAITING_PROGRAM.exe
# The tests run in containers too, whose default seccomp filter refuses the personality that turns
# address randomization off (`setarch -R` fails there). The emulator's own checks run here under
# such a filter (tools/container_personality_filter.py): each passes as it does outside, except the
# address layout check, which is skipped and says why.
set -u
build=$1 crashing=$2 waiting=$3
here=$(cd "$(dirname "$0")" && pwd)
filter=("$here/container_personality_filter.py")
# With address randomization Wine fails a start now and then (tools/wine_command.sh says why), and
# these checks start some fifty programs. What they show is how the tooling runs where it cannot
# turn it off, so where this machine can, it is turned off before the filter: the filter still
# refuses it to every process here, as a container does.
setarch "$(uname -m)" --addr-no-randomize true 2>/dev/null &&
  filter=(setarch "$(uname -m)" --addr-no-randomize "${filter[@]}")

# The filter must refuse what such a filter refuses and let the rest run, or nothing here is shown.
"${filter[@]}" true
status=$?
if [ "$status" -eq 77 ]; then
  echo "SKIPPED: no seccomp filter can be installed on this machine"
  exit 77
elif [ "$status" -ne 0 ]; then
  echo "FAILED: a command under the filter ended with $status"
  exit 1
fi
if "${filter[@]}" setarch "$(uname -m)" --addr-no-randomize true 2>/dev/null; then
  echo "FAILED: under the filter, setarch could still turn address randomization off"
  exit 1
fi

failures=0
# check NAME EXPECTED_EXIT_CODE WHAT_THE_OUTPUT_MUST_SAY COMMAND...
check() {
  local name=$1 want=$2 says=$3 output code
  shift 3
  output=$("${filter[@]}" "$@" </dev/null 2>&1)
  code=$?
  if [ "$code" -ne "$want" ] || ! grep -q -- "$says" <<<"$output"; then
    echo "FAILED $name under the filter: exit code $code (expected $want, saying \"$says\"). Its output:"
    failures=$((failures + 1))
  else
    echo "ok $name under the filter: exit code $code"
  fi
  sed 's/^/    /' <<<"$output"
}

# The fixture's start again (the prefix is made, its server and display run): it runs a program.
check wine.setup 0 "^WINEPREFIX=" "$here/wine_env.sh" start "$build"
check wine.never_begun_start_reruns 0 "^ok" "$here/wine_run_rerun_test.sh" "$build"
check wine.reporter_exit 0 "^ok" "$here/wine_reporter_exit_test.sh" "$build" "$crashing"
check wine.killed_run_ends_its_programs 0 "^ok" "$here/wine_kill_test.sh" "$build" "$waiting"
check wine.no_address_randomization 77 "^SKIPPED: address randomization cannot be turned off" \
  "$here/wine_address_layout_test.sh" "$build" "$waiting"
[ "$failures" -eq 0 ]
