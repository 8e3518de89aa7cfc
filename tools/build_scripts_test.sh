#!/usr/bin/env bash
# build_scripts_test.sh: tools/build.sh builds the targets VN_BUILD_ARCHES names and refuses a name it
# does not know (a typo would otherwise build nothing and succeed), and tools/test.sh fails whenever
# the build fails, a test fails or the build folder holds no test at all. Each runs in a copy of the
# tools folder: build.sh with a cmake that only writes down its calls, test.sh with stand-ins for the
# set-up and the build and the real CTest on a small build folder.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
real_ctest=$(command -v ctest)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

mkdir -p "$work/fakebin"
cat > "$work/fakebin/cmake" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >> "$VN_FAKE_CMAKE_LOG"
exit 0
FAKE
chmod +x "$work/fakebin/cmake"

# build_case NAME ARCHES(or "unset") EXPECTED_RC EXPECTED_BUILT_DIRS [EXPECTED_MESSAGE]
build_case() {
  local name=$1 arches=$2 want_rc=$3 want_built=$4 want_message=${5:-} tree=$work/build_$1 rc=0
  mkdir -p "$tree/tools"
  cp "$here/build.sh" "$tree/tools/"
  : > "$tree/cmake.log"
  if [ "$arches" = unset ]; then
    env -u VN_BUILD_ARCHES PATH="$work/fakebin:$PATH" VN_FAKE_CMAKE_LOG="$tree/cmake.log" \
      bash "$tree/tools/build.sh" > "$tree/out.txt" 2>&1 || rc=$?
  else
    env VN_BUILD_ARCHES="$arches" PATH="$work/fakebin:$PATH" VN_FAKE_CMAKE_LOG="$tree/cmake.log" \
      bash "$tree/tools/build.sh" > "$tree/out.txt" 2>&1 || rc=$?
  fi
  local built
  built=$(sed -nE 's@^--build (.*/)?(out/[a-z0-9_]+).*@\2@p' "$tree/cmake.log" | tr '\n' ' ' | sed 's/ $//')
  if { [ "$want_rc" = 0 ] && [ "$rc" != 0 ]; } || { [ "$want_rc" != 0 ] && [ "$rc" = 0 ]; } ||
     [ "$built" != "$want_built" ] ||
     { [ -n "$want_message" ] && ! grep -q -- "$want_message" "$tree/out.txt"; }; then
    echo "FAIL build.sh $name: exit $rc, built '$built' (wanted exit ${want_rc}, built '$want_built')"
    sed 's/^/  /' "$tree/out.txt"
    fail=1
  else
    echo "ok: build.sh $name: exit $rc, built '$built'"
  fi
}
build_case default unset 0 "out/i686 out/x64"
build_case empty "" 0 "out/i686 out/x64"
build_case x86_64 x86_64 0 "out/x64"
build_case i686 i686 0 "out/i686"
build_case both "x86_64 i686" 0 "out/i686 out/x64"
build_case typo x64 1 "" 'VN_BUILD_ARCHES'
build_case one_typo "i686 x86-64" 1 "" 'x86-64'

# test_case NAME BUILD_RC CTEST_FILE_CONTENT EXPECTED_RC [EXPECTED_LINE...]: test.sh with a build
# that ends with BUILD_RC and an out/x64 whose CTestTestfile.cmake holds CTEST_FILE_CONTENT; its
# output must hold each EXPECTED_LINE as a whole line.
test_case() {
  local name=$1 build_rc=$2 tests=$3 want_rc=$4 tree=$work/test_$1 rc=0 line missing=()
  shift 4
  mkdir -p "$tree/tools" "$tree/out/x64"
  cp "$here/test.sh" "$tree/tools/"
  printf '#!/usr/bin/env bash\nexit 0\n' > "$tree/tools/setup.sh"
  printf '#!/usr/bin/env bash\nexit %s\n' "$build_rc" > "$tree/tools/build.sh"
  printf '%s\n' "$tests" > "$tree/out/x64/CTestTestfile.cmake"
  # What a run before this one left.
  echo "stale: run again" > "$tree/out/x64/wine_reruns.txt"
  PATH="$(dirname "$real_ctest"):$PATH" bash "$tree/tools/test.sh" > "$tree/out.txt" 2>&1 || rc=$?
  for line in "$@"; do
    grep -qxF -- "$line" "$tree/out.txt" || missing+=("$line")
  done
  if { [ "$want_rc" = 0 ] && [ "$rc" != 0 ]; } || { [ "$want_rc" != 0 ] && [ "$rc" = 0 ]; } ||
     [ ${#missing[@]} -gt 0 ] || grep -q stale "$tree/out.txt"; then
    echo "FAIL test.sh $name: exit $rc (wanted $([ "$want_rc" = 0 ] && echo 0 || echo non-zero))"
    printf '  missing line: %s\n' "${missing[@]}"
    grep -q stale "$tree/out.txt" && echo "  it listed a run again of an earlier run"
    sed 's/^/  /' "$tree/out.txt"
    fail=1
  else
    echo "ok: test.sh $name: exit $rc"
  fi
}
test_case passing 0 'add_test(one "true")' 0 "No entry was run again."
test_case build_fails 1 'add_test(one "true")' 1
test_case test_fails 0 'add_test(one "true")
add_test(two "false")' 1 "No entry was run again."
test_case no_tests 0 '' 1
# Entries that the emulator ran again are listed after CTest's summary, whether the entries then
# passed or failed. The emulator writes each where VN_WINE_RERUN_LOG says, which test.sh sets to the
# file whose list it prints (the emulator's own default, out/x64/wine_reruns.txt, is only for
# CTest run by hand).
test_case reruns_listed 0 'add_test(one "sh" "-c" "echo one: run again, passed >> \"$VN_WINE_RERUN_LOG\"")
add_test(two "sh" "-c" "echo two: run again, failed >> \"$VN_WINE_RERUN_LOG\"; exit 1")' 1 \
  "Entries that tools/wine_run.sh ran again:" "  one: run again, passed" "  two: run again, failed"
test_case rerun_that_passed_listed 0 'add_test(one "sh" "-c" "echo one: run again, passed >> \"$VN_WINE_RERUN_LOG\"")' 0 \
  "Entries that tools/wine_run.sh ran again:" "  one: run again, passed"
exit $fail
