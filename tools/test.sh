#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test under Wine. The 32-bit build is
# a CTest entry of its own (i686_build), which the checks of the shipping binaries wait for: it
# compiles while the first tests run, which mostly wait on Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
VN_BUILD_ARCHES=x86_64 bash "$root/tools/build.sh"
cd "$root/out/x64"
ctest --output-on-failure -j "$(nproc)"
