"""Timing benchmark of our output on a JACK server (dummy driver, 48 kHz).

The engine host plays C-E-G at 120 BPM in sixteenths for a while; a
separate client records our output to the frame. In the same run a bare
JACK MIDI client, jack_midiseq playing C-E-G every 6,000 frames, is
measured the same way as the floor. For every JACK period and condition
(idle, one or two busy loops per core, a non-realtime server under load,
the server stalled for 100 ms half-way) it reports the onset error of the
steps against their best-fit grid, missing or doubled steps, note
lengths, the latency of the first note after the chord, the xruns of the
server and the CPU of the process as % of one core. Then the
external-sync lock with jack_midi_clock.

    timing_bench.py --host BUILD/bin/tarvel_engine_host [--seconds 20]
                    [--sync-seconds 60] [--out FILE] [--periods 64 256]
                    [--loads idle loaded ...] [--players ours bare]
                    [--sync-runs 1]
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import jackrig  # noqa: E402
import test_external_sync  # noqa: E402

RATE = 48000
FRAMES_PER_MS = RATE / 1000.0
STEP_FRAMES = RATE * 60 / 120 / 4
PERIODS = (64, 256)
# What else happens during a row: "loaded" is one busy loop per core,
# "loaded2" two; "nonrt" a server without realtime scheduling, loaded;
# "stall" stops the whole server for STALL_S half-way.
LOADS = ("idle", "loaded", "loaded2", "nonrt", "stall")
PLAYERS = ("ours", "bare")
# On JACK the cycle drives the engine; the timer interval (MIDI Setup)
# no longer matters there, so the rows keep the default.
INTERVAL_MS = 6
STALL_S = 0.1
WARM_UP_S = 2.0
BARE_NAME = "tarvel-bench-midiseq"


def percentile(values, fraction):
    ordered = sorted(values)
    index = min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))
    return ordered[index]


def status_field(host, name):
    for word in host.command("status").split():
        if word.startswith(name + "="):
            return int(word.split("=")[1])
    raise jackrig.RigError("no %s in the host's status" % name)


def fit_grid(ons):
    """Step numbers and onset errors (ms) against the least-squares grid."""
    first = ons[0][0]
    steps = [round((frame - first) / STEP_FRAMES) for frame, _, _ in ons]
    frames = [frame - first for frame, _, _ in ons]
    n = len(steps)
    mean_s = sum(steps) / n
    mean_f = sum(frames) / n
    slope = (sum((s - mean_s) * (f - mean_f) for s, f in zip(steps, frames)) /
             sum((s - mean_s) ** 2 for s in steps))
    start = mean_f - slope * mean_s
    errors = [(f - (start + slope * s)) / FRAMES_PER_MS
              for s, f in zip(steps, frames)]
    return steps, errors


def note_lengths(events, ons):
    lengths = []
    for frame, key, _ in ons:
        offs = [f for f, d in events
                if jackrig.is_note_off(d) and d[0] & 0x0F == 0 and
                d[1] == key and f > frame]
        if offs:
            lengths.append((min(offs) - frame) / FRAMES_PER_MS)
    return lengths


class Load:
    """Busy loops, `per_core` per core, for the loaded runs."""

    def __init__(self, per_core):
        self.workers = []
        for _ in range(per_core * (os.cpu_count() or 1)):
            self.workers.append(subprocess.Popen(
                ["sh", "-c", "while :; do :; done"]))

    def stop(self):
        for worker in self.workers:
            worker.kill()
        for worker in self.workers:
            worker.wait()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class BarePlayer:
    """jack_midiseq playing C-E-G, one every STEP_FRAMES, 5,800 frames
    long: the floor of what a JACK MIDI client costs and how exactly it
    plays."""

    def __init__(self, server, recorder):
        env = dict(os.environ, JACK_DEFAULT_SERVER=server.name)
        step = int(STEP_FRAMES)
        notes = []
        for n, key in enumerate((60, 64, 67)):
            notes += [str(n * step), str(key), str(step - 200)]
        self.process = subprocess.Popen(
            jackrig.ENDS_WITH_TEST + ["jack_midiseq", BARE_NAME,
                                      str(3 * step)] + notes,
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 10
        while time.monotonic() < end:
            ports = recorder.client.get_ports(BARE_NAME, is_midi=True,
                                              is_output=True)
            if ports:
                try:
                    recorder.connect(ports[0].name)
                    return
                except Exception:
                    pass
            time.sleep(0.05)
        raise jackrig.RigError("jack_midiseq did not appear")

    def pid(self):
        return self.process.pid

    def close(self):
        self.process.terminate()
        self.process.wait(5)


def stall(server):
    os.kill(server.process.pid, signal.SIGSTOP)
    time.sleep(STALL_S)
    os.kill(server.process.pid, signal.SIGCONT)


def run_one(host_path, period, load_kind, player, seconds):
    server = jackrig.JackServer(period=period, rate=RATE,
                                realtime=load_kind != "nonrt").start()
    load = host = feeder = recorder = bare = None
    chord_frame = None
    xrun_count = 0
    try:
        recorder = jackrig.Recorder(server.name)
        if player == "ours":
            host = jackrig.EngineHost(host_path, server.name,
                                      interval_ms=INTERVAL_MS)
            feeder = jackrig.Feeder(server.name)
            feeder.connect()
            recorder.connect(jackrig.OUR_OUT)
            pid = host.pid()
        else:
            bare = BarePlayer(server, recorder)
            pid = bare.pid()
        per_core = {"loaded": 1, "loaded2": 2, "nonrt": 1}.get(load_kind, 0)
        load = Load(per_core)
        time.sleep(WARM_UP_S)
        xruns_before = len(recorder.xrun_frames)
        late_before = status_field(host, "late") if host else 0
        if host:
            host.command("start")
            time.sleep(0.3)
        recorder.take()
        cpu_start, wall_start = cpu_seconds(pid), time.monotonic()
        if feeder:
            for key in (60, 64, 67):
                feeder.play(0x90, key, 100)
            # The feeder's process callback is Python's: out of the graph
            # once the chord is in, so that our rows carry the same clients
            # as the bare player's.
            time.sleep(0.2)
            chord_frame = feeder.played_frames[0]
            feeder.close()
            feeder = None
        if load_kind == "stall":
            time.sleep(seconds / 2)
            stall(server)
            time.sleep(seconds / 2)
        else:
            time.sleep(seconds)
        cpu = (cpu_seconds(pid) - cpu_start) / (time.monotonic() - wall_start)
        xrun_count = len(recorder.xrun_frames) - xruns_before
        late = status_field(host, "late") - late_before if host else 0
        if host:
            host.command("stop")
            time.sleep(0.3)
        events = recorder.take()
    finally:
        if load:
            load.stop()
        if host:
            host.quit()
        if bare:
            bare.close()
        for client in (feeder, recorder):
            if client:
                client.close()
        server.stop()

    ons = jackrig.note_ons(events, 0)
    if len(ons) < 2:
        return None
    steps, errors = fit_grid(ons)
    gaps = [b - a for a, b in zip(steps, steps[1:])]
    # The last note is cut short by the Stop that ends the run.
    lengths = note_lengths(events, ons[:-1])
    magnitudes = [abs(e) for e in errors]
    return {
        "period": period, "load": load_kind, "player": player,
        "realtime": server.realtime,
        "steps": len(ons), "expected": int(seconds * 8),
        "missing": sum(g - 1 for g in gaps if g > 1),
        "doubled": sum(1 for g in gaps if g == 0),
        "median": statistics.median(magnitudes),
        "p99": percentile(magnitudes, 0.99), "max": max(magnitudes),
        "length_median": statistics.median(lengths) if lengths else 0,
        "first": ((ons[0][0] - chord_frame) / FRAMES_PER_MS
                  if chord_frame is not None else None),
        "cpu": cpu * 100.0, "xruns": xrun_count, "late": late,
    }


def run_sync(seconds):
    rig = test_external_sync.ClockRig(INTERVAL_MS)
    try:
        events, clock_events = test_external_sync.run_lock(rig, seconds)
    finally:
        rig.close()
    clocks = [f for f, d in clock_events if d[0] == 0xF8]
    ons = jackrig.note_ons(events, 0)
    # Each step numbered from the one before, against the clock that
    # granted it: a clock lost in an xrun moves no later step.
    judged = test_external_sync.StepsAgainstClocks(
        ons, clocks, rig.recorder.xrun_frames, rig.server.period)
    offsets = judged.offsets
    return {
        "steps": len(offsets), "xruns": len(rig.recorder.xrun_frames),
        "missing": len(judged.missing), "left_out": judged.left_out,
        "min": min(offsets), "max": max(offsets),
        "spread": max(offsets) - min(offsets),
        "mean": statistics.mean(offsets),
        "drift": test_external_sync.drift_ms(offsets, seconds),
        "realtime": rig.server.realtime,
        "sounding": len(jackrig.sounding_after(events)),
    }


def row_line(r):
    first = "-" if r["first"] is None else "%.1f" % r["first"]
    player = "ours" if r["player"] == "ours" else "jack_midiseq"
    return ("| %d | %s | %s | %d (%d) | %d | %d | %.4f / %.4f / %.4f | %.1f | "
            "%s | %.2f | %d | %d |" % (
                r["period"], r["load"], player, r["steps"], r["expected"],
                r["missing"], r["doubled"], r["median"], r["p99"], r["max"],
                r["length_median"], first, r["cpu"], r["xruns"], r["late"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--sync-seconds", type=float, default=60)
    parser.add_argument("--out")
    parser.add_argument("--periods", type=int, nargs="+", default=PERIODS)
    parser.add_argument("--loads", nargs="+", default=LOADS, choices=LOADS)
    parser.add_argument("--players", nargs="+", default=PLAYERS,
                        choices=PLAYERS)
    parser.add_argument("--sync-runs", type=int, default=1)
    args = parser.parse_args()
    test_external_sync.HOST = args.host

    lines = [
        "| period | condition | player | steps (expected) | missing | "
        "doubled | onset error median / p99 / max (ms) | note length median "
        "(ms) | first note after chord (ms) | CPU % of a core | xruns | late "
        "messages |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    realtime = set()
    for period in args.periods:
        for load in args.loads:
            for player in args.players:
                # A run without a single step is a fault worth seeing, but
                # first make sure it is not the rig: once more.
                for attempt in range(2):
                    r = run_one(args.host, period, load, player, args.seconds)
                    if r:
                        break
                if not r:
                    line = "| %d | %s | %s | no steps at all |" % (
                        period, load, player)
                else:
                    realtime.add(r["realtime"])
                    line = row_line(r)
                print(line, flush=True)
                lines.append(line)
    lines.append("")
    lines.append("JACK server realtime (-R) granted: %s" %
                 ", ".join(str(v) for v in sorted(realtime)))
    lines.append("")
    lines.append("| external sync run | steps judged | missing | left out "
                 "near xruns | offset from its clock min / mean / max (ms) | "
                 "spread (ms) | drift over %d s (ms) | xruns | left sounding "
                 "|" % args.sync_seconds)
    lines.append("|---|---|---|---|---|---|---|---|---|")
    for run in range(args.sync_runs):
        r = run_sync(args.sync_seconds)
        line = ("| %d | %d | %d | %d | %.3f / %.3f / %.3f | %.3f | %.3f | %d "
                "| %d |" % (
                    run + 1, r["steps"], r["missing"], r["left_out"],
                    r["min"], r["mean"], r["max"], r["spread"], r["drift"],
                    r["xruns"], r["sounding"]))
        print(line, flush=True)
        lines.append(line)
    if args.out:
        with open(args.out, "w") as out:
            out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
