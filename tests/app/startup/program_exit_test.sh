#!/usr/bin/env bash
# The real window program (offscreen), asked by the system to end (SIGTERM,
# as at logout), in each state its setup file can be in: it ends with exit
# code 0 within a few seconds, never waits on a box nobody sees, and the
# setup file is the new one where it can be saved and untouched where not.
# Each row runs from its own copy of the build's program folder, so the
# user's own setup file is not touched.
set -euo pipefail

bin_dir=$1
scratch=$(mktemp -d)
chmod 755 "$scratch"  # the rows that run as nobody reach their folders
trap '[ -n "${KEEP_SCRATCH:-}" ] || rm -rf "$scratch"' EXIT
# A runtime folder of its own, so that a copy of the program another test
# runs does not make this one the second copy; open to the rows that run
# as nobody.
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$scratch/run"
mkdir -m 1777 "$scratch/run"
readonly end_deadline_s=5 start_deadline_s=20
failures=0

fail() { echo "FAIL [$row]: $*"; failures=$((failures + 1)); }

# True once the process has its SIGTERM handler, that is, it reached the
# point where a quit signal ends it cleanly.
catches_sigterm() {
  local mask
  # The program itself: the shell's child on its way to it catches SIGTERM
  # too (bash's handler for the EXIT trap) until it execs.
  [ "$(cat "/proc/$1/comm" 2>/dev/null)" = tarvelmain ] || return 1
  mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (( (16#$mask >> 14) & 1 ))
}

# Runs the command after $1 (the program of folder $1, perhaps behind a
# command that changes its user or mounts), sends SIGTERM once it is ready
# and checks the code and the time of its end.
run_and_terminate() {
  local folder=$1
  shift
  XDG_CONFIG_HOME="$folder/cfg" HOME="$folder" "$@" >"$folder"/log 2>&1 &
  local pid=$! waited=0
  while ! catches_sigterm "$pid"; do
    if ! kill -0 "$pid" 2>/dev/null || [ $waited -ge $((start_deadline_s * 10)) ]; then
      fail "did not come up within ${start_deadline_s} s (blocked before its loop?)"
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      return
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  sleep 0.3  # the first turn of the loop, where start-up's notices go
  local status=0 sent_ns
  sent_ns=$(date +%s%N)
  kill -TERM "$pid"
  local ticks=0
  while kill -0 "$pid" 2>/dev/null && [ $ticks -lt $((end_deadline_s * 100)) ]; do
    sleep 0.01
    ticks=$((ticks + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "still running ${end_deadline_s} s after SIGTERM"
    kill -KILL "$pid"
  fi
  wait "$pid" || status=$?
  echo "[$row] exit code $status, $((($(date +%s%N) - sent_ns) / 1000000)) ms after SIGTERM"
  [ "$status" -eq 0 ] || fail "exit code $status, expected 0"
}

new_folder() {
  local folder="$scratch/$1"
  mkdir -p "$folder"/prog
  cp "$bin_dir"/tarvelmain "$bin_dir"/*.so "$folder"/prog/
  echo "$folder"
}

log_has() { grep -qF -- "$2" "$1"/log || fail "stderr lacks \"$2\": $(cat "$1"/log)"; }

# A first run: nothing there, the setup file is saved beside the program.
row="first run saves beside the program"
f=$(new_folder plain)
run_and_terminate "$f" "$f"/prog/tarvelmain
size=$(stat -c %s "$f"/prog/arpeggio.set 2>/dev/null || echo missing)
[ "$size" = 459 ] || fail "setup file: $size, expected 459 bytes"
cp "$f"/prog/arpeggio.set "$scratch"/good.set

# A FIFO, a directory or an unreadable file in the place of the setup file:
# the program starts, says it once on stderr and leaves it as it is.
row="a FIFO in its place"
f=$(new_folder fifo)
mkfifo "$f"/prog/arpeggio.set
run_and_terminate "$f" "$f"/prog/tarvelmain
[ -p "$f"/prog/arpeggio.set ] || fail "the FIFO is gone"
log_has "$f" "Couldn't read Setup file!"

row="a directory in its place"
f=$(new_folder directory)
mkdir "$f"/prog/arpeggio.set
cp "$scratch"/good.set "$f"/prog/arpeggio.set/inside
run_and_terminate "$f" "$f"/prog/tarvelmain
cmp -s "$scratch"/good.set "$f"/prog/arpeggio.set/inside || fail "the directory changed"
log_has "$f" "Couldn't read Setup file!"

# Root reads every file whatever its mode: these rows run as nobody.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  as_nobody=(setpriv --reuid 65534 --regid 65534 --clear-groups)
  row="an unreadable file"
  f=$(new_folder unreadable)
  cp "$scratch"/good.set "$f"/prog/arpeggio.set
  chmod 000 "$f"/prog/arpeggio.set
  chown -R 65534:65534 "$f"
  run_and_terminate "$f" "${as_nobody[@]}" "$f"/prog/tarvelmain
  chmod 600 "$f"/prog/arpeggio.set
  cmp -s "$scratch"/good.set "$f"/prog/arpeggio.set || fail "the unreadable file changed"
  log_has "$f" "Couldn't read Setup file!"

  row="a read-only folder with a writable file"
  f=$(new_folder read-only)
  cp "$scratch"/good.set "$f"/prog/arpeggio.set
  chmod 666 "$f"/prog/arpeggio.set
  mkdir -p "$f"/cfg && chown 65534:65534 "$f"/cfg
  run_and_terminate "$f" "${as_nobody[@]}" "$f"/prog/tarvelmain
  cmp -s "$scratch"/good.set "$f"/prog/arpeggio.set || fail "the file beside the program changed"
  size=$(stat -c %s "$f"/cfg/tarvel/arpeggio.set 2>/dev/null || echo missing)
  [ "$size" = 459 ] || fail "configuration copy: $size, expected 459 bytes"
else
  echo "SKIP: the unreadable-file and read-only-folder rows need root to drop to nobody"
fi

# Nowhere to save: the program's folder and the configuration directory on
# a read-only mount. The save fails on stderr, the old file stays.
row="nowhere to save"
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  f=$(new_folder ro)
  cp "$scratch"/good.set "$f"/prog/arpeggio.set
  mkdir -p "$f"/cfg
  run_and_terminate "$f" unshare -m --propagation private sh -c \
    'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$1"' \
    "$f" "$f"/prog/tarvelmain
  cmp -s "$scratch"/good.set "$f"/prog/arpeggio.set || fail "the old file changed"
  log_has "$f" "Couldn't save Setup file!"
else
  echo "SKIP: the read-only mount row needs root and unshare"
fi

if [ $failures -ne 0 ]; then
  exit 1
fi
echo "every row ended with exit code 0 within ${end_deadline_s} s"
