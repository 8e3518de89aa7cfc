#!/usr/bin/env bash
# wine_rerun_record_test.sh: the records of entries run again (tools/wine_rerun_record.sh) stay whole
# when several entries finish at once, however long a record is (a start's command line can be 32 K
# characters, and a record that long is written in pieces), and a file that cannot be opened or
# written (a full disk) is an error.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_rerun_record.sh"
. "$here/test_work_folder.sh"
make_work_folder vn_rerun_record
failures=0

# Eight writers, twenty records each: long ones (64 KiB, written in pieces) and short ones.
long=$(head -c 65536 /dev/zero | tr '\0' 'x')
for writer in 1 2 3 4 5 6 7 8; do
  (
    for i in $(seq 20); do
      if [ $((i % 2)) = 0 ]; then body=$long; else body=short; fi
      record_rerun "$work/reruns.txt" "entry_$writer.$i: run again ($body); the second run ended with exit code 0" ||
        echo "writer $writer: record $i not written"
    done
  ) &
done
wait
expected=$(for writer in 1 2 3 4 5 6 7 8; do
  for i in $(seq 20); do
    if [ $((i % 2)) = 0 ]; then body=$long; else body=short; fi
    echo "entry_$writer.$i: run again ($body); the second run ended with exit code 0"
  done
done | sort | md5sum)
got=$(sort "$work/reruns.txt" | md5sum)
if [ "$got" != "$expected" ]; then
  echo "FAILED: the records of writers that finished at once mixed; their lengths:"
  awk '{ print length($0) }' "$work/reruns.txt" | sort -n | uniq -c | sed 's/^/    /'
  failures=$((failures + 1))
else
  echo "ok: 160 records of eight writers at once, each whole"
fi

# A file that cannot be written is an error for the caller to report.
mkdir "$work/a_folder"
if record_rerun "$work/a_folder" "entry: run again" 2>/dev/null; then
  echo "FAILED: a record written to a folder was reported as written"
  failures=$((failures + 1))
else
  echo "ok: a record that cannot be written fails"
fi
# Nor can a file on a full disk (/dev/full fails every write, as such a disk does).
if [ -w /dev/full ]; then
  if record_rerun /dev/full "entry: run again" 2>/dev/null; then
    echo "FAILED: a record written to a full disk was reported as written"
    failures=$((failures + 1))
  else
    echo "ok: a record on a full disk fails"
  fi
else
  echo "skipped: no /dev/full here to stand for a full disk"
fi
[ "$failures" -eq 0 ]
