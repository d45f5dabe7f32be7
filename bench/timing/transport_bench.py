"""Transport-follow error and clock-out interval spread, on a synchronous
dummy JACK server of its own.

Transport follow: a timebase master of the rig's (jackrig.TimebaseMaster)
rolls the transport, jumps the tempo and relocates off the step grid, as
tests/e2e/test_jack_transport.py does; the engine host follows it and,
in the same run on the same transport, QMidiArp (a peer arpeggiator, run
offscreen on its JACK MIDI driver with one arp module of sixteenths) does
too. One feeder plays the same chord into both; the C recorder records
both; each note-on is measured as the test measures ours: how far, in
frames, it lies from the nearest sixteenth of the master's BBT grid. Run
once at the test's tempi (133.7 then 97.3 BPM) and once at whole ones
(120 then 90 BPM). Without qmidiarp its columns say so.

Clock out: tests/e2e/test_clock_out.py's scenario (our clock beside
jack_midi_clock on one transport), whose figures it prints.

    TARVEL_ENGINE_HOST=build/bin/tarvel_engine_host \\
    TARVEL_MIDI_RECORDER=build/bin/tarvel_midi_recorder \\
    /usr/bin/python3 bench/timing/transport_bench.py [--runs N] [--out FILE]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from bench_table import Table, spread_text

E2E = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                   "tests", "e2e")
sys.path.insert(0, E2E)
import jackrig  # noqa: E402
from test_jack_transport import grid_errors, percentile  # noqa: E402

CLOCK = ("test_clock_out.ClockOut."
         "test_clocks_at_their_frames_beside_jack_midi_clock_and_start_stop")
RATE = 48000
PERIOD = 256
CHORD = (60, 64, 67)
# Bar 13, beat 2 and a bit: off the step grid, as the test relocates.
RELOCATE_BEATS = 48 + 1.37
TEMPI = (("133.7 then 97.3 BPM (the test's)", 133.7, 97.3),
         ("120 then 90 BPM (whole)", 120.0, 90.0))
SEGMENTS = ("before the tempo jump", "after the tempo jump",
            "after the relocate")
PLAYERS = ("ours", "theirs")

# One arp module, sixteenths (">>0") through the chord upwards, every
# random amount and groove at 0, following JACK transport; the file format
# is QMidiArp's own session file (.qmax).
QMIDIARP_SESSION = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE qmidiarpSession>
<session version="0.4.2" name="transport-bench">
 <global>
  <tempo>120</tempo>
  <settings>
   <midiControlEnabled>0</midiControlEnabled>
   <midiClockEnabled>0</midiClockEnabled>
   <jackSyncEnabled>1</jackSyncEnabled>
   <forwardUnmatched>0</forwardUnmatched>
   <forwardPort>0</forwardPort>
  </settings>
  <groove><tick>0</tick><velocity>0</velocity><length>0</length>
   <midiControllers/></groove>
 </global>
 <modules>
  <Arp name="Arp 1">
   <pattern><pattern>&gt;&gt;0</pattern><repeatMode>1</repeatMode>
    <latchMode>0</latchMode></pattern>
   <input><channel>0</channel><indexMin>0</indexMin><indexMax>127</indexMax>
    <rangeMin>0</rangeMin><rangeMax>127</rangeMax></input>
   <output><muted>0</muted><port>0</port><channel>0</channel></output>
   <random><tick>0</tick><velocity>0</velocity><length>0</length></random>
   <envelope><attack>0</attack><release>0</release></envelope>
   <midiControllers/>
  </Arp>
 </modules>
</session>
"""
QMIDIARP_IN = "qmidiarp:in"
QMIDIARP_OUT = "qmidiarp:out 1"


class QMidiArp:
    """qmidiarp on the server, offscreen, with the session above; its
    settings file goes to a home of its own."""

    def __init__(self, server, control):
        self.home = tempfile.TemporaryDirectory(prefix="tarvel-qmidiarp-")
        session = os.path.join(self.home.name, "bench.qmax")
        with open(session, "w") as out:
            out.write(QMIDIARP_SESSION)
        env = dict(os.environ, JACK_DEFAULT_SERVER=server,
                   QT_QPA_PLATFORM="offscreen", HOME=self.home.name)
        self.process = subprocess.Popen(
            jackrig.ENDS_WITH_TEST + ["qmidiarp", "--jack", session],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        limit = time.monotonic() + jackrig.START_LIMIT_S
        while not control.get_ports("^%s$" % QMIDIARP_OUT):
            if self.process.poll() is not None or time.monotonic() > limit:
                self.close()
                raise jackrig.RigError("qmidiarp showed no output port")
            time.sleep(0.05)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(jackrig.STOP_LIMIT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.home.cleanup()


def segment_of(master, at):
    jump_frame = master.map.segments[-1][0]
    if at >= master.map.frame(RELOCATE_BEATS):
        return 2
    return 1 if len(master.map.segments) > 1 and at >= jump_frame else 0


def follow_run(host, bpm, next_bpm, with_qmidiarp):
    """One run: per player, the grid errors of each segment, the notes
    that began while the transport stood and what was left sounding; and
    the recorder's status."""
    server = jackrig.JackServer(period=PERIOD, rate=RATE,
                                synchronous=True).start()
    ends = [server.stop]
    try:
        master = jackrig.TimebaseMaster(server.name, bpm, RATE, PERIOD)
        ends.append(master.close)
        master.client.transport_stop()
        master.client.transport_frame = 0
        ours = jackrig.EngineHost(host, server.name, extra=["--quantize"])
        ends.append(lambda: ours.process.poll() is None and ours.quit())
        ours.command("channel 0 0")
        ours.command("sync 0 1")
        feeder = jackrig.Feeder(server.name)
        ends.append(feeder.close)
        recorder = jackrig.CycleRecorder(server.name, ports=PLAYERS)
        ends.append(recorder.close)
        feeder.connect(jackrig.OUR_IN)
        recorder.connect(jackrig.OUR_OUT, "ours")
        if with_qmidiarp:
            peer = QMidiArp(server.name, master.client)
            ends.append(peer.close)
            feeder.connect(QMIDIARP_IN)
            recorder.connect(QMIDIARP_OUT, "theirs")
        time.sleep(0.3)
        master.client.transport_start()
        time.sleep(0.2)
        for key in CHORD:
            feeder.play(0x90, key, 100)
        time.sleep(2.5)
        master.next_bpm = next_bpm
        time.sleep(2.0)
        master.client.transport_frame = int(master.map.frame(RELOCATE_BEATS))
        time.sleep(2.0)
        master.client.transport_stop()
        time.sleep(0.5)
        result = {}
        for player in PLAYERS if with_qmidiarp else PLAYERS[:1]:
            events = recorder.take(player)
            ons = [f for f, _, _ in jackrig.note_ons(events)]
            segments = [[] for _ in SEGMENTS]
            stood = 0
            for frame, error in zip(ons, grid_errors(master, ons)):
                if error is None:
                    stood += 1
                else:
                    segments[segment_of(master, master.transport_frame(
                        frame))].append(error)
            result[player] = (segments, stood,
                              len(jackrig.sounding_after(events)))
        return result, recorder.status()
    finally:
        for end in reversed(ends):
            end()


def run_test(test):
    env = dict(os.environ, PYTHONPATH=E2E, PYTHONDONTWRITEBYTECODE="1")
    done = subprocess.run(["/usr/bin/python3", "-m", "unittest", test],
                          cwd=E2E, env=env, capture_output=True, text=True)
    return done.returncode == 0, done.stdout + done.stderr


def figures(values, form):
    return spread_text(values, form) if values else "-"


def follow_table(host, runs, with_qmidiarp):
    table = Table([
        "| Tempi (48 kHz, period 256, synchronous dummy server, %d runs) "
        "| Segment | Tarvel: steps | Tarvel: p99 (frames) | Tarvel: max "
        "| QMidiArp: steps | QMidiArp: p99 (frames) | QMidiArp: max |"
        % runs, "|---|---|---|---|---|---|---|---|"])
    for label, bpm, next_bpm in TEMPI:
        # Per player and segment: the steps judged and each run's p99/max.
        judged = {p: [[0, [], []] for _ in SEGMENTS] for p in PLAYERS}
        stood = {p: 0 for p in PLAYERS}
        sounding = {p: 0 for p in PLAYERS}
        xruns, lost, failed = [], 0, 0
        for _ in range(runs):
            try:
                result, status = follow_run(host, bpm, next_bpm,
                                            with_qmidiarp)
            except jackrig.RigError as error:
                print("run failed: %s" % error, flush=True)
                failed += 1
                continue
            xruns.append(status["xruns"])
            lost += status["lost"]
            for player, (segments, notes_stood, left) in result.items():
                stood[player] += notes_stood
                sounding[player] += left
                for i, errors in enumerate(segments):
                    if not errors:
                        continue
                    judged[player][i][0] += len(errors)
                    judged[player][i][1].append(percentile(errors, 0.99))
                    judged[player][i][2].append(max(errors))
        for i, segment in enumerate(SEGMENTS):
            cells = []
            for player in PLAYERS:
                if player == "theirs" and not with_qmidiarp:
                    cells += ["(no qmidiarp)", "", ""]
                    continue
                count, p99, worst = judged[player][i]
                cells += [str(count), figures(p99, "%.3f"),
                          "%.3f" % max(worst) if worst else "-"]
            table.row("| %s | %s | %s |" % (label, segment, " | ".join(cells)))
        table.row("| %s | notes begun while the transport stood / left "
                  "sounding after stop | %d / %d | | | %s | | |" % (
                      label, stood["ours"], sounding["ours"],
                      "%d / %d" % (stood["theirs"], sounding["theirs"])
                      if with_qmidiarp else "-"))
        table.row("| %s | xruns per run; events the recorder lost%s | %s | "
                  "| | | | |" % (label, "; runs failed: %d" % failed
                                if failed else "",
                                "%s; %d" % (figures(xruns, "%d"), lost)))
    return table


# The clock-out scenario judges no run with an xrun of the server: on a
# loaded machine it tries this many times the runs asked for.
CLOCK_ATTEMPTS_PER_RUN = 4


def clock_table(runs):
    ours, theirs = [], []
    failed = 0
    for _ in range(runs * CLOCK_ATTEMPTS_PER_RUN):
        if len(ours) == runs:
            break
        ok, text = run_test(CLOCK)
        found = re.search(r"spread (\d+) frames; jack_midi_clock: \d+ clocks, "
                          r"spread (\d+)", text)
        if ok and found:
            ours.append(int(found.group(1)))
            theirs.append(int(found.group(2)))
        else:
            failed += 1
    table = Table([
        "| Clock out (48 kHz, period 256, synchronous dummy server, %d runs) "
        "| Tarvel | jack_midi_clock | Goal |" % len(ours), "|---|---|---|---|"])
    table.row("| Interval spread between successive clocks, runs without "
              "xruns (frames) | %s | %s | <= 1 |" % (
                  figures(ours, "%d"), figures(theirs, "%d")))
    if failed:
        table.row("| (%d runs failed or had xruns, left out) | | | |" % failed)
    return table


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--out")
    args = parser.parse_args()
    host = os.environ.get("TARVEL_ENGINE_HOST", "")
    if not host:
        print("TARVEL_ENGINE_HOST names no engine host", file=sys.stderr)
        return 2
    with_qmidiarp = shutil.which("qmidiarp") is not None
    if not with_qmidiarp:
        print("qmidiarp is not installed: Tarvel's columns only")
    follow = follow_table(host, args.runs, with_qmidiarp)
    clock = clock_table(args.runs)
    if args.out:
        with open(args.out, "w") as out:
            out.write("\n".join(follow.lines) + "\n\n" +
                      "\n".join(clock.lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
