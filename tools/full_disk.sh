#!/usr/bin/env bash
# full_disk.sh mount|unmount BUILD_DIR
# mount:   a small tmpfs (a disk that is full after a few megabytes) as drive K: of the build's
#          prefix, for the tests of full disks (CTest fixture "full_disk"; they find the drive in
#          VN_TEST_FULL_DISK). Where no tmpfs can be mounted (not root, no mount rights) the drive
#          is left out, and those tests say so and skip.
# unmount: takes the drive and the tmpfs away.
set -u
action=$1
build=$(cd "$2" && pwd)
mount_point=$build/full_disk
drive=$build/wineprefix/dosdevices/k:
case $action in
mount)
  mkdir -p "$mount_point"
  if ! mountpoint -q "$mount_point"; then
    if ! mount -t tmpfs -o size=32m,mode=0777 vn_full_disk "$mount_point"; then
      echo "No tmpfs could be mounted: the tests of full disks skip." >&2
      rm -f "$drive"
      exit 0
    fi
  fi
  find "$mount_point" -mindepth 1 -delete
  ln -sfn "$mount_point" "$drive"
  ;;
unmount)
  rm -f "$drive"
  if mountpoint -q "$mount_point"; then
    umount "$mount_point"
  fi
  ;;
*)
  echo "usage: $0 mount|unmount BUILD_DIR" >&2
  exit 2
  ;;
esac
