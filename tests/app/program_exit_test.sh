#!/usr/bin/env bash
# The window program, asked by the system to end (SIGTERM, as at logout),
# saves its setup file and exits with code 0. It runs from a copy of the
# build's program folder so the user's own setup file is not touched.
set -euo pipefail

bin_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin_dir"/tarvelmain "$bin_dir"/*.so "$work"/

export QT_QPA_PLATFORM=offscreen
"$work"/tarvelmain >"$work"/log 2>&1 &
pid=$!
sleep 2
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
if [ "$status" -ne 0 ]; then
  echo "exit code $status, expected 0"
  cat "$work"/log
  exit 1
fi
size=$(stat -c %s "$work"/arpeggio.set 2>/dev/null || echo missing)
if [ "$size" != 459 ]; then
  echo "setup file: $size, expected 459 bytes"
  exit 1
fi
echo "exit code 0, setup file saved"
