#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian bookworm machine (run as root) and fetches the
# source packages whose C code our build compiles (LZMA SDK from 7zip, minizip from zlib).
# Idempotent: a second run installs nothing and fetches nothing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache="$root/third_party/cache"

packages=(
  cmake make ninja-build g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 xvfb xauth libz-mingw-w64-dev 7zip osslsigncode openssl googletest dpkg-dev
  python3 file ccache
  # The legacy installer (brenlo) is built with the win32-threads compilers: it must load on XP.
  g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

enable_deb_src() {
  local changed=0 f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    if grep -q '^Types: deb$' "$f"; then
      sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
      changed=1
    fi
  done
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list \
      && ! grep -q '^deb-src ' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >> /etc/apt/sources.list
    changed=1
  fi
  return $((1 - changed))
}

# apt-get, waiting while another apt or dpkg (another clone's setup, the system's own updates) holds
# the package lists or the package database: a held lock fails apt at once.
apt_get() {
  local try output
  for try in $(seq 1 120); do
    if output=$(apt-get -o DPkg::Lock::Timeout=600 "$@" 2>&1); then
      [ -z "$output" ] || printf '%s\n' "$output"
      return 0
    fi
    if ! grep -q 'Could not get lock\|Unable to lock\|Unable to acquire the dpkg frontend lock' <<< "$output"; then
      printf '%s\n' "$output" >&2
      return 1
    fi
    sleep 5
  done
  printf '%s\n' "$output" >&2
  echo "setup.sh: apt stayed locked for 10 minutes" >&2
  return 1
}

need_sources=0
[ -d "$cache/lzma/C" ] && [ -d "$cache/minizip" ] || need_sources=1

updated=0
if [ "$need_sources" = 1 ] && enable_deb_src; then
  apt_get update -qq; updated=1
fi
if [ "${#missing[@]}" -gt 0 ]; then
  [ "$updated" = 1 ] || { apt_get update -qq; updated=1; }
  export DEBIAN_FRONTEND=noninteractive
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

fetch_source() {  # package, then the folder inside the unpacked source to keep, then the target
  local pkg=$1 inner=$2 target=$3 work
  [ -d "$target" ] && return 0
  [ "$updated" = 1 ] || { apt_get update -qq; updated=1; }
  work=$(mktemp -d)
  # The security suite's source can be missing from the mirror: fall back to the release's version.
  if ! (cd "$work" && apt_get source -qq --download-only "$pkg" >/dev/null 2>&1); then
    local ver
    ver=$(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -V | head -n 1)
    (cd "$work" && apt_get source -qq --download-only "$pkg=$ver" >/dev/null)
  fi
  (cd "$work" && dpkg-source -x --no-check ./*.dsc src >/dev/null)
  mkdir -p "$(dirname "$target")"
  cp -r "$work/src/$inner" "$target"
  rm -rf "$work"
}

fetch_source 7zip C "$cache/lzma/C"
fetch_source zlib contrib/minizip "$cache/minizip"
