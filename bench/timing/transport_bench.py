"""Transport-follow error and clock-out interval spread, on a synchronous
dummy JACK server of its own: runs the end-to-end scenarios of
tests/e2e/test_jack_transport.py (steps against a timebase master's grid
through a tempo jump and a relocate) and tests/e2e/test_clock_out.py (our
clock beside jack_midi_clock on one transport) RUNS times and tabulates the
figures they measure.

    TARVEL_ENGINE_HOST=build/bin/tarvel_engine_host \\
    TARVEL_MIDI_RECORDER=build/bin/tarvel_midi_recorder \\
    /usr/bin/python3 bench/timing/transport_bench.py [--runs N] [--out FILE]
"""

import argparse
import os
import re
import subprocess
import sys

from bench_table import Table, spread_text

E2E = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                   "tests", "e2e")
FOLLOW = ("test_jack_transport.JackTransportFollow."
          "test_steps_lie_on_the_masters_grid_through_a_tempo_jump_and_a_relocate")
CLOCK = ("test_clock_out.ClockOut."
         "test_clocks_at_their_frames_beside_jack_midi_clock_and_start_stop")


def run(test):
    env = dict(os.environ, PYTHONPATH=E2E, PYTHONDONTWRITEBYTECODE="1")
    done = subprocess.run(["/usr/bin/python3", "-m", "unittest", test],
                          cwd=E2E, env=env, capture_output=True, text=True)
    return done.returncode == 0, done.stdout + done.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--out")
    args = parser.parse_args()
    p99, worst, ours, theirs = [], [], [], []
    failed = 0
    for _ in range(args.runs):
        ok, text = run(FOLLOW)
        found = re.search(r"p99 ([\d.]+) frames, max ([\d.]+)", text)
        if ok and found:
            p99.append(float(found.group(1)))
            worst.append(float(found.group(2)))
        else:
            failed += 1
        ok, text = run(CLOCK)
        found = re.search(r"spread (\d+) frames; jack_midi_clock: \d+ clocks, "
                          r"spread (\d+)", text)
        if ok and found:
            ours.append(int(found.group(1)))
            theirs.append(int(found.group(2)))
        else:
            failed += 1
    table = Table([
        "| Figure (48 kHz, period 256, synchronous dummy server, %d runs) "
        "| Tarvel | jack_midi_clock | Goal |" % args.runs,
        "|---|---|---|---|"])
    table.row("| Transport follow: step vs master's BBT grid, p99 (frames) "
              "| %s | | <= 0.5 |" % spread_text(p99, "%.3f"))
    table.row("| Transport follow: step vs master's BBT grid, max (frames) "
              "| %s | | |" % spread_text(worst, "%.3f"))
    table.row("| Clock out: interval spread, no xruns (frames) | %s | %s "
              "| <= 1 |" % (spread_text(ours, "%d"),
                            spread_text(theirs, "%d")))
    if failed:
        table.row("(%d scenario runs failed and are left out)" % failed)
    table.write(args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
