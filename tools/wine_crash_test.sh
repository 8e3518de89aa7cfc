#!/usr/bin/env bash
# wine_crash_test.sh BUILD_DIR CRASHING_PROGRAM.exe
# A test binary that crashes must fail its test: the program's access violation has to end it with
# the exception code, in the build's prefix, without a debugger taking over (Wine's automatic
# debugger ends the process it attached to with exit code 0, so a crash would pass as success), and
# the run says which code it was.
set -u
build=$1 program=$2
here=$(cd "$(dirname "$0")" && pwd)
output=$("$here/wine_run.sh" "$build" "$program" 2>&1)
code=$?
if [ "$code" -eq 0 ] || [ "$code" -eq 2 ] || [ "$code" -eq 3 ]; then
  echo "the crashing program ended with exit code $code instead of its exception code"
  echo "$output"
  exit 1
fi
if grep -q '^Backtrace:' <<< "$output"; then
  echo "a debugger took over the crashing program:"
  echo "$output"
  exit 1
fi
# The low byte of the code is all a Unix parent sees; the run must name the exception itself.
if ! grep -qi 'exit code .*(0xc0000005)' <<< "$output"; then
  echo "the run did not say that the program ended with the access violation's code c0000005:"
  echo "$output"
  exit 1
fi
echo "ok: exit code $code"

