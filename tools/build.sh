#!/usr/bin/env bash
# Builds both targets: out/i686 (the shipping 32-bit binaries) and out/x64 (the same plus the tests,
# which run under Wine). Extra arguments go to CMake's configure step of both. VN_BUILD_ARCHES
# ("i686 x86_64" by default) names the targets built here; both are always configured.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
arches=${VN_BUILD_ARCHES:-i686 x86_64}
# A misspelt name would build nothing and succeed.
for arch in $arches; do
  case $arch in
    i686 | x86_64) ;;
    *) echo "build.sh: VN_BUILD_ARCHES names \"$arch\"; the targets are i686 and x86_64" >&2; exit 2 ;;
  esac
done
for arch in i686 x86_64; do
  dir=out/$arch
  [ "$arch" = x86_64 ] && dir=out/x64
  extra=()
  [ "$arch" = x86_64 ] && extra=(-DVN_I686_BUILD_DIR="$root/out/i686")
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-$arch.cmake \
    -DCMAKE_BUILD_TYPE=Release "${extra[@]}" "$@" >/dev/null
  case " $arches " in
    *" $arch "*) cmake --build "$dir" ;;
  esac
done
