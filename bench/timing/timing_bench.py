"""Timing benchmark of our output on a JACK server (dummy driver, 48 kHz).

The engine host plays C-E-G at 120 BPM in sixteenths for a while; a
separate client records our output to the frame. For every combination of
JACK period, machine load and timer interval it reports the onset error of
the steps against their best-fit grid, missing or doubled steps, note
lengths, the latency of the first note after the chord, the xruns of the
server and the CPU of our process as % of one core. Then the external-sync
lock with jack_midi_clock at timer intervals 1 and 6 ms.

    timing_bench.py --host BUILD/bin/tarvel_engine_host [--seconds 20]
                    [--sync-seconds 60] [--out FILE] [--periods 64 256]
                    [--loads idle loaded] [--intervals 1 6 20]
                    [--sync-intervals 1 6]
"""

import argparse
import os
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
LOADS = ("idle", "loaded")
INTERVALS = (1, 6, 20)
SYNC_INTERVALS = (1, 6)
WARM_UP_S = 5.0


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
    """One busy loop per core, for the loaded runs."""

    def __init__(self, loaded):
        self.workers = []
        if loaded:
            for _ in range(os.cpu_count() or 1):
                self.workers.append(subprocess.Popen(
                    ["sh", "-c", "while :; do :; done"]))

    def stop(self):
        for worker in self.workers:
            worker.kill()
        for worker in self.workers:
            worker.wait()


def run_one(host_path, period, loaded, interval, seconds):
    server = jackrig.JackServer(period=period, rate=RATE).start()
    load = host = feeder = recorder = None
    try:
        host = jackrig.EngineHost(host_path, server.name,
                                  interval_ms=interval)
        feeder = jackrig.Feeder(server.name)
        recorder = jackrig.Recorder(server.name)
        feeder.connect()
        recorder.connect(jackrig.OUR_OUT)
        load = Load(loaded)
        # Our JACK back-end's loop needs a few seconds after connecting to
        # learn the frame clock's rate; the musician plays later than that.
        time.sleep(WARM_UP_S)
        xruns_before = status_field(host, "xruns")
        late_before = status_field(host, "late")
        host.command("start")
        time.sleep(0.3)
        cpu_start, wall_start = host.cpu_seconds(), time.monotonic()
        for key in (60, 64, 67):
            feeder.play(0x90, key, 100)
        time.sleep(seconds)
        cpu = (host.cpu_seconds() - cpu_start) / (time.monotonic() -
                                                  wall_start)
        xruns = status_field(host, "xruns") - xruns_before
        late = status_field(host, "late") - late_before
        host.command("stop")
        time.sleep(0.3)
        events = recorder.take()
        chord_frame = feeder.played_frames[0]
    finally:
        if load:
            load.stop()
        if host:
            host.quit()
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
        "period": period, "load": "loaded" if loaded else "idle",
        "interval": interval, "realtime": server.realtime,
        "steps": len(ons), "expected": int(seconds * 8),
        "missing": sum(g - 1 for g in gaps if g > 1),
        "doubled": sum(1 for g in gaps if g == 0),
        "median": statistics.median(magnitudes),
        "p99": percentile(magnitudes, 0.99), "max": max(magnitudes),
        "length_median": statistics.median(lengths),
        "length_min": min(lengths), "length_max": max(lengths),
        "first": (ons[0][0] - chord_frame) / FRAMES_PER_MS,
        "cpu": cpu * 100.0, "xruns": xruns, "late": late,
    }


def run_sync(interval, seconds):
    rig = test_external_sync.ClockRig(interval)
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
        "interval": interval, "steps": len(offsets),
        "missing": len(judged.missing), "left_out": judged.left_out,
        "min": min(offsets), "max": max(offsets),
        "spread": max(offsets) - min(offsets),
        "mean": statistics.mean(offsets),
        "drift": test_external_sync.drift_ms(offsets, seconds),
        "realtime": rig.server.realtime,
        "sounding": len(jackrig.sounding_after(events)),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--sync-seconds", type=float, default=60)
    parser.add_argument("--out")
    parser.add_argument("--periods", type=int, nargs="+", default=PERIODS)
    parser.add_argument("--loads", nargs="+", default=LOADS, choices=LOADS)
    parser.add_argument("--intervals", type=int, nargs="+",
                        default=INTERVALS)
    parser.add_argument("--sync-intervals", type=int, nargs="*",
                        default=SYNC_INTERVALS)
    args = parser.parse_args()
    test_external_sync.HOST = args.host

    lines = [
        "| period | load | timer | steps (expected) | missing | doubled | "
        "onset error median / p99 / max (ms) | note length median "
        "(min-max) ms | first note after chord (ms) | CPU % of a core | "
        "xruns | late messages |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    realtime = set()
    for period in args.periods:
        for load in args.loads:
            for interval in args.intervals:
                # A run without a single step is a fault worth seeing, but
                # first make sure it is not the rig: once more.
                for attempt in range(2):
                    r = run_one(args.host, period, load == "loaded",
                                interval, args.seconds)
                    if r:
                        break
                if not r:
                    line = "| %d | %s | %d ms | no steps at all |" % (
                        period, load, interval)
                    print(line, flush=True)
                    lines.append(line)
                    continue
                realtime.add(r["realtime"])
                line = ("| %d | %s | %d ms | %d (%d) | %d | %d | "
                        "%.3f / %.3f / %.3f | %.1f (%.1f-%.1f) | %.1f | "
                        "%.2f | %d | %d |" % (
                            r["period"], r["load"], r["interval"], r["steps"],
                            r["expected"], r["missing"], r["doubled"],
                            r["median"], r["p99"], r["max"],
                            r["length_median"], r["length_min"],
                            r["length_max"], r["first"], r["cpu"],
                            r["xruns"], r["late"]))
                print(line, flush=True)
                lines.append(line)
    lines.append("")
    lines.append("JACK server realtime (-R) granted: %s" %
                 ", ".join(str(v) for v in sorted(realtime)))
    lines.append("")
    lines.append("| external sync, timer | steps judged | missing | left "
                 "out near xruns | offset from its clock min / mean / max "
                 "(ms) | spread (ms) | drift over %d s (ms) | left sounding "
                 "|" % args.sync_seconds)
    lines.append("|---|---|---|---|---|---|---|---|")
    for interval in args.sync_intervals:
        r = run_sync(interval, args.sync_seconds)
        line = ("| %d ms | %d | %d | %d | %.2f / %.2f / %.2f | %.2f | %.3f | "
                "%d |" % (
                    r["interval"], r["steps"], r["missing"], r["left_out"],
                    r["min"], r["mean"], r["max"], r["spread"], r["drift"],
                    r["sounding"]))
        print(line, flush=True)
        lines.append(line)
    if args.out:
        with open(args.out, "w") as out:
            out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
