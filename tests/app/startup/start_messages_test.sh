#!/usr/bin/env bash
# A start where no sound output opens (no sound card, no sound server):
# alsa-lib and FluidSynth print none of their own messages, and one line
# of ours says that the built-in synthesizer is not available and why.
# Then starts with a FIFO in place of the ports file: one line of ours, and
# the start goes on.
set -euo pipefail

program=$1/tarvelmain
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QT_QPA_PLATFORM=offscreen
readonly start_deadline_s=20

# No sound server, and ALSA's default device on a card that is not there
# (the messages a machine without a sound card gets). The synthesizer is
# MIDI Out, so the start opens it.
printf 'out=Built-in GM Synthesizer\n' >"$scratch/arpeggio.ports"
PULSE_SERVER=unix:/nonexistent PULSE_RUNTIME_PATH="$scratch" \
  ALSA_CARD=99 ALSA_PCM_CARD=99 XDG_CONFIG_HOME="$scratch/cfg" HOME="$scratch" \
  "$program" --setup "$scratch/arpeggio.set" >"$scratch/log" 2>&1 &
pid=$!

# Up once it catches SIGTERM: start-up, and its messages, are behind it.
catches_sigterm() {
  local mask
  # The program itself: the shell's child on its way to it catches SIGTERM
  # too (bash's handler for the EXIT trap) until it execs.
  [ "$(cat "/proc/$1/comm" 2>/dev/null)" = tarvelmain ] || return 1
  mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (( (16#$mask >> 14) & 1 ))
}
waited=0
while ! catches_sigterm "$pid"; do
  if ! kill -0 "$pid" 2>/dev/null || [ $waited -ge $((start_deadline_s * 10)) ]; then
    echo "FAIL: the program did not come up"; cat "$scratch/log"
    kill -KILL "$pid" 2>/dev/null || true
    exit 1
  fi
  sleep 0.1
  waited=$((waited + 1))
done
kill -TERM "$pid"
wait "$pid" || true

failures=0
fail() {
  echo "FAIL: $*"; failures=$((failures + 1))
}
if grep -q '^ALSA lib' "$scratch/log"; then
  fail "alsa-lib printed its own messages"
fi
if grep -qi 'fluidsynth' "$scratch/log"; then
  fail "FluidSynth printed its own messages"
fi
ours=$(grep -c '^tarvelmain: the built-in synthesizer is not available: .\+\.$' \
  "$scratch/log" || true)
if [ "$ours" != 1 ]; then
  echo "FAIL: $ours lines say the synthesizer is not available, not one"
  failures=$((failures + 1))
fi
echo "--- what the program printed:"
cat "$scratch/log"

# A FIFO in place of the ports file (its own, or the folder's shared one)
# is never opened for reading: one line says so, and the start goes on.
for ports in own.ports arpeggio.ports; do
  folder=$scratch/fifo-$ports
  mkdir "$folder"
  mkfifo "$folder/$ports"
  XDG_CONFIG_HOME="$scratch/cfg" HOME="$scratch" \
    "$program" --setup "$folder/own.set" >"$folder/log" 2>&1 &
  pid=$!
  waited=0
  while ! catches_sigterm "$pid"; do
    if ! kill -0 "$pid" 2>/dev/null || [ $waited -ge $((start_deadline_s * 10)) ]; then
      fail "with a FIFO as $ports the program did not come up"
      kill -KILL "$pid" 2>/dev/null || true
      break
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" || true
  said=$(grep -c "^tarvelmain: the ports file $folder/$ports was not read: it is a FIFO, not a regular file; " \
    "$folder/log" || true)
  [ "$said" = 1 ] || { fail "a FIFO as $ports: $said lines say so, not one"; cat "$folder/log"; }
  [ -p "$folder/$ports" ] || fail "the FIFO $ports was replaced"
done
[ $failures -eq 0 ]
