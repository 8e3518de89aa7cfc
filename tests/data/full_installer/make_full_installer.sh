#!/usr/bin/env bash
# make_full_installer.sh PACKAGE_DIR HOST_EXE ENGINE_DLL APPEND_PAYLOAD OUT_DIR [EXTRA_FILES]
# A full installer: the host program (HOST_EXE) carrying a browser package as its payload, with the
# engine beside it, in OUT_DIR (installer.exe, palvert.dll, package.7z). The package is the unpacked
# package folder PACKAGE_DIR plus EXTRA_FILES generated resource files (default 0) added to its
# "files_list", packed as packages are packed (7z, solid blocks of at most 64 MB).
set -euo pipefail
package_dir=$1
host=$2
engine=$3
append_payload=$4
out=$5
extra=${6:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp -r "$package_dir" "$work/package"
if [ "$extra" -gt 0 ]; then
  mkdir -p "$work/package/resources/generated"
  for i in $(seq -w 1 "$extra"); do
    # Some text that compresses as resources do, different in every file.
    name="resources/generated/part_$i.dat"
    { for j in $(seq 1 40); do echo "part $i line $j $((10#$i * 7919 + j * 104729))"; done; } \
      > "$work/package/$name"
    printf '%s\r\n' "${name//\//\\}" >> "$work/package/files_list"
  done
fi
mkdir -p "$out"
rm -f "$out/package.7z"
(cd "$work/package" && 7zz a -t7z -ms=64m -bd -bso0 -bsp0 -y "$out/package.7z" .)
python3 "$append_payload" "$host" "$out/installer.exe" "$out/package.7z"
cp "$engine" "$out/palvert.dll"
