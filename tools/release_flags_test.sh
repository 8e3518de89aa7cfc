#!/usr/bin/env bash
# release_flags_test.sh: a build folder configured with each toolchain compiles release code at -O2,
# also one whose cache still holds CMake's own GCC default (-O3) from before the toolchain set -O2,
# while release flags given by hand stay as given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
mkdir -p "$work/src"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(flags C CXX)\n' > "$work/src/CMakeLists.txt"
# What CMake left in the cache of a folder configured before: its default, with its own help text.
cat > "$work/old_cache.cmake" <<'OLD'
set(CMAKE_C_FLAGS_RELEASE "-O3 -DNDEBUG" CACHE STRING "Flags used by the C compiler during RELEASE builds.")
set(CMAKE_CXX_FLAGS_RELEASE "-O3 -DNDEBUG" CACHE STRING "Flags used by the CXX compiler during RELEASE builds.")
OLD
# case NAME TOOLCHAIN EXPECTED [CMAKE ARGUMENTS...]
case_() {
  local name=$1 toolchain=$2 want=$3
  shift 3
  local dir=$work/$name
  cmake -S "$work/src" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" \
    -DCMAKE_BUILD_TYPE=Release "$@" > "$dir.log" 2>&1 || { echo "FAIL $name: configure"; cat "$dir.log"; fail=1; return; }
  for lang in C CXX; do
    got=$(sed -n "s/^CMAKE_${lang}_FLAGS_RELEASE:STRING=//p" "$dir/CMakeCache.txt")
    if [ "$got" = "$want" ]; then
      echo "ok: $name $lang: $got"
    else
      echo "FAIL $name $lang: '$got', wanted '$want'"; fail=1
    fi
  done
}
for t in i686 x86_64 i686-xp; do
  case_ "new_$t" "toolchain-$t.cmake" "-O2 -DNDEBUG"
  case_ "old_cache_$t" "toolchain-$t.cmake" "-O2 -DNDEBUG" -C "$work/old_cache.cmake"
done
case_ by_hand toolchain-i686.cmake "-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE=-O1\ -DNDEBUG \
  -DCMAKE_CXX_FLAGS_RELEASE=-O1\ -DNDEBUG
exit $fail
