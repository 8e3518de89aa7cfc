#!/usr/bin/env bash
# check_test_entries_test.sh: tools/check_test_entries.py fails on each entry that runs a program
# through tools/wine_run.sh without its own name in VN_TEST_ENTRY, whichever way the entry was added
# (the emulator before a test program, or the script among the arguments), and on nothing else. Runs
# it on a small CMake project of such entries (no compiler needed).
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/test_work_folder.sh"
make_work_folder vn_check_entries
mkdir -p "$work/src/tools" "$work/src/bin"
# CTest shows the command only of an entry whose program exists.
printf '#!/bin/sh\n' >"$work/src/tools/wine_run.sh"
chmod +x "$work/src/tools/wine_run.sh"
: >"$work/src/bin/prog.exe"
cat >"$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(entries NONE)
enable_testing()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/wine_run.sh ${CMAKE_BINARY_DIR})
add_executable(prog IMPORTED)
set_target_properties(prog PROPERTIES IMPORTED_LOCATION ${CMAKE_SOURCE_DIR}/bin/prog.exe)
set(run ${CMAKE_SOURCE_DIR}/tools/wine_run.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}/bin/prog.exe)
add_test(NAME named COMMAND prog)
set_tests_properties(named PROPERTIES ENVIRONMENT "A=1;VN_TEST_ENTRY=named")
add_test(NAME "named with spaces" COMMAND sh -c "exec \"$@\"" sh ${run})
set_tests_properties("named with spaces" PROPERTIES ENVIRONMENT "VN_TEST_ENTRY=named with spaces")
add_test(NAME no_windows_program COMMAND sh -c true)
add_test(NAME bad.unnamed_target COMMAND prog)
add_test(NAME bad.unnamed_script_argument COMMAND sh -c "exec \"$@\"" sh ${run})
add_test(NAME bad.another_name COMMAND ${run})
set_tests_properties(bad.another_name PROPERTIES ENVIRONMENT VN_TEST_ENTRY=named)
add_test(NAME bad.name_replaced COMMAND ${run})
set_tests_properties(bad.name_replaced PROPERTIES ENVIRONMENT VN_TEST_ENTRY=bad.name_replaced)
set_tests_properties(bad.name_replaced PROPERTIES ENVIRONMENT A=1)
add_test(NAME bad.two_names COMMAND ${run})
set_tests_properties(bad.two_names PROPERTIES
  ENVIRONMENT "VN_TEST_ENTRY=bad.two_names;VN_TEST_ENTRY=named")
CMAKE
if ! cmake -S "$work/src" -B "$work/build" >"$work/configure.txt" 2>&1; then
  echo "FAILED: the project of entries did not configure:"
  sed 's/^/    /' "$work/configure.txt"
  exit 1
fi
output=$(python3 "$here/check_test_entries.py" "$work/build" 2>&1)
code=$?
failures=0
[ "$code" -ne 0 ] || { echo "FAILED: the check passed entries without their own names"; failures=1; }
reported=$(sed -n 's/^entry without its own name in VN_TEST_ENTRY: \([^:]*\):.*/\1/p' <<<"$output" | sort)
expected=$(printf '%s\n' bad.another_name bad.name_replaced bad.two_names bad.unnamed_script_argument \
  bad.unnamed_target)
if [ "$reported" != "$expected" ]; then
  echo "FAILED: the check named other entries than those without their own names"
  failures=1
fi
echo "the check's output (exit code $code):"
sed 's/^/    /' <<<"$output"
[ "$failures" -eq 0 ]
