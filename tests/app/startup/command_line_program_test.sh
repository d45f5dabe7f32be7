#!/usr/bin/env bash
# The real program's command line: --help and --version answer and exit 0,
# bad arguments say what is wrong on stderr and exit 2, and a start with
# --setup FILE and an arpeggio file loads that file and keeps its settings
# in FILE. Runs from a copy of the build's program folder so no user file
# is touched.
set -euo pipefail

bin_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin_dir"/tarvelmain "$bin_dir"/*.so "$work"/
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$work/run"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# arguments, expected exit code, text expected on stdout (or stderr for 2)
check() {
  local expected_code=$1 expected_text=$2
  shift 2
  local code=0
  "$work"/tarvelmain "$@" >"$work/out" 2>"$work/err" || code=$?
  local stream="$work/out"
  [ "$expected_code" -eq 2 ] && stream="$work/err"
  if [ "$code" -ne "$expected_code" ]; then
    fail "tarvelmain $*: exit code $code, expected $expected_code"
    cat "$work/out" "$work/err"
  elif ! grep -qF -- "$expected_text" "$stream"; then
    fail "tarvelmain $*: no \"$expected_text\" in"
    cat "$stream"
  fi
}

check 0 "tarvelmain 1." --version
# Without any display too, and Qt's own options still pass.
QT_QPA_PLATFORM= DISPLAY= WAYLAND_DISPLAY= check 0 "tarvelmain 1." --version
QT_QPA_PLATFORM= DISPLAY= WAYLAND_DISPLAY= check 0 "--setup <FILE>" --help
QT_QPA_PLATFORM= DISPLAY= WAYLAND_DISPLAY= check 2 "Unknown option 'bogus'" --bogus
check 2 "Unknown option 'bogus'" -platform offscreen --bogus
check 0 "--client-name <NAME>" --help
check 2 "Unknown option 'bogus'" --bogus
check 2 "Unknown back-end \"oss\"" --backend oss
check 2 "Missing value after '--setup'" --setup
check 2 "Only one arpeggio file" a.arp b.arp
check 2 "takes at most 54" --client-name "$(printf 'n%.0s' {1..55})"

# The usage line names the program; --help-all lists Qt's options too and
# ends, without any display.
QT_QPA_PLATFORM= DISPLAY= WAYLAND_DISPLAY= check 0 "Usage: tarvelmain [options] [file.arp]" --help
QT_QPA_PLATFORM= DISPLAY= WAYLAND_DISPLAY= check 0 "--platform <platformName" --help-all
grep -qF -- "--client-name <NAME>" "$work/out" || fail "--help-all leaves out our options"
grep -qF -- "Usage: tarvelmain [options]" "$work/out" || fail "--help-all: $(head -1 "$work/out")"

# An error is the usual two lines: what is wrong, then where to look.
code=0
"$work"/tarvelmain --bogus >"$work/out" 2>"$work/err" || code=$?
expected_error="tarvelmain: Unknown option 'bogus'.
Try 'tarvelmain --help' for the options."
[ "$(cat "$work/err")" = "$expected_error" ] ||
  fail "the error reads: $(cat "$work/err")"
[ -e "$work/arpeggio.set" ] && fail "a start that failed wrote a setup file"

# An arpeggio file at 150 BPM: the magic at both ends, the tempo at 124.
/usr/bin/python3 - "$work/song.arp" <<'PY'
import struct, sys
data = bytearray(318)
data[0:4] = data[314:318] = struct.pack("<I", 0x01FC826E)
for k in range(4):
    base = 4 + 30 * k
    struct.pack_into("<15h", data, base, 1, 0, 1, 0, 1, 0, 0, k, 0, 0, 1, 0, 0, 0, 0)
struct.pack_into("<6h", data, 124, 15000, 1, 0, 0, 0, 0)
open(sys.argv[1], "wb").write(data)
PY
mkdir "$work/elsewhere"
"$work"/tarvelmain --setup "$work/elsewhere/custom.set" "$work/song.arp" \
  >"$work/log" 2>&1 &
pid=$!
sleep 2
kill -TERM "$pid"
code=0
wait "$pid" || code=$?
[ "$code" -eq 0 ] || { fail "exit code $code after SIGTERM"; cat "$work/log"; }
[ -e "$work/arpeggio.set" ] && fail "the setup file went beside the program"
tempo=$(/usr/bin/python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read()
print(len(data), struct.unpack_from("<h", data, 255)[0])' \
  "$work/elsewhere/custom.set" 2>/dev/null || echo missing)
[ "$tempo" = "459 15000" ] ||
  fail "setup file from --setup: $tempo, expected 459 bytes at 15000"
# The ports go beside it under its own name, so that another setup file in
# the same folder keeps its own.
[ -f "$work/elsewhere/custom.ports" ] ||
  fail "no custom.ports beside custom.set: $(ls "$work/elsewhere")"
[ -e "$work/elsewhere/arpeggio.ports" ] &&
  fail "custom.set's ports went to arpeggio.ports"

[ "$failures" -eq 0 ] && echo "command line: all cases pass"
exit "$failures"
