# Sourced by tools/wine_run.sh: record_rerun FILE RECORD appends RECORD as one line to FILE, the list
# of the entries run again that tools/test.sh prints after CTest. Entries run at once and may finish
# at once; a long record (a start's command line can be 32 K characters) is written in several
# pieces, so each is appended under a lock of the file, and two records never mix. Where the file
# cannot be locked the record is still written. Fails when the file cannot be opened or written (a
# full disk).
record_rerun() {
  {
    flock -x -w 60 9 2>/dev/null
    printf '%s\n' "$2" >&9
  } 9>>"$1"
}
