"""Timing benchmark of our output on a JACK server (dummy driver, 48 kHz).

The engine host plays C-E-G at 120 BPM in sixteenths for a while; a
separate client records our output to the frame. In the same run, on the
same server and at the same time, a bare JACK MIDI client, jack_midiseq
playing C-E-G every 6,000 frames, is recorded the same way as the floor.
For every JACK period and condition (idle, one or two busy loops per core,
a non-realtime server under load, the server stalled for 100 ms half-way)
it reports the onset error of the steps against their grid, missing or
doubled steps, note lengths, the latency of the first note after the
chord, the xruns of the server and the CPU of each player's process as %
of one core over the same seconds, and, with the process timer preloaded
into each player (process_timer_preload.cpp), what its process callback
costs per cycle over those seconds. Then the external-sync lock with
jack_midi_clock.

    timing_bench.py --host BUILD/bin/tarvel_engine_host [--seconds 20]
                    [--sync-seconds 60] [--out FILE] [--periods 64 256]
                    [--loads idle loaded ...] [--players ours bare]
                    [--sync-runs 1] [--process-timer LIB] [--cpu-runs N]
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import bench_table  # noqa: E402
from bench_table import spread_text  # noqa: E402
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
PROCESS_TIMER = "libtarvel_process_timer.so"


def percentile(values, fraction):
    ordered = sorted(values)
    index = min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))
    return ordered[index]


def status_field(host, name):
    for word in host.command("status").split():
        if word.startswith(name + "="):
            return int(word.split("=")[1])
    raise jackrig.RigError("no %s in the host's status" % name)


def step_numbers(ons):
    first = ons[0][0]
    return [round((frame - first) / STEP_FRAMES) for frame, _, _ in ons]


def least_squares_grid(steps, frames):
    """(start, slope) of the grid that minimises the sum of squared errors."""
    n = len(steps)
    mean_s = sum(steps) / n
    mean_f = sum(frames) / n
    slope = (sum((s - mean_s) * (f - mean_f) for s, f in zip(steps, frames)) /
             sum((s - mean_s) ** 2 for s in steps))
    return mean_f - slope * mean_s, slope


def closest_grid(steps, frames):
    """(start, slope) of the grid whose largest error is the least: the
    even grid nearest to every step at once. The width of the band of
    errors is convex in the slope, so a ternary search finds it."""
    def band(slope):
        errors = [f - slope * s for s, f in zip(steps, frames)]
        return max(errors) - min(errors), errors
    low, high = STEP_FRAMES * 0.99, STEP_FRAMES * 1.01
    for _ in range(200):
        a = low + (high - low) / 3
        b = high - (high - low) / 3
        if band(a)[0] <= band(b)[0]:
            high = b
        else:
            low = a
    slope = (low + high) / 2
    errors = band(slope)[1]
    return (max(errors) + min(errors)) / 2, slope


def grid_errors(steps, frames, grid):
    start, slope = grid
    return [(f - (start + slope * s)) / FRAMES_PER_MS
            for s, f in zip(steps, frames)]


def unseen_frames(cycle_starts, period):
    """The frame ranges no cycle of the recorder covered: frames an xrun
    made the server skip, or cycles the recorder itself lost."""
    ranges = []
    for a, b in zip(cycle_starts, cycle_starts[1:]):
        if b - a > period:
            ranges.append((a + period, b))
    return ranges


def in_ranges(frame, ranges, margin):
    return any(a - margin <= frame < b + margin for a, b in ranges)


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
    """CPU time of every thread of the process, to the nanosecond (the
    scheduler's own count; /proc/PID/stat counts in 10 ms ticks)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as stat:
                total += int(stat.read().split()[0])
        except OSError:
            pass  # a thread that ended between the listing and the read
    return total / 1e9


class CycleRecorder(jackrig.Recorder):
    """The recorder, also keeping the first frame of each of its cycles."""

    def __init__(self, server, name):
        self.cycle_starts = []
        super().__init__(server, name=name)

    def _process(self, frames):
        self.cycle_starts.append(self.client.last_frame_time)
        super()._process(frames)


class BarePlayer:
    """jack_midiseq playing C-E-G, one every STEP_FRAMES, 5,800 frames
    long: the floor of what a JACK MIDI client costs and how exactly it
    plays."""

    def __init__(self, server, recorder, preload=()):
        env = dict(os.environ, JACK_DEFAULT_SERVER=server.name)
        env.update(dict(v.split("=", 1) for v in preload))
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


class ProcessTimer:
    """The process timer of one player: the environment that preloads it,
    the signals that open and close its window, and its figures."""

    def __init__(self, library, player):
        self.library = library
        handle, self.path = tempfile.mkstemp(prefix="tarvel-process-" +
                                             player + "-")
        os.close(handle)

    def environment(self):
        """NAME=VALUE strings for the player's command."""
        if not self.library:
            return []
        return ["LD_PRELOAD=" + self.library,
                "TARVEL_PROCESS_TIMER_FILE=" + self.path]

    def mark(self, pid):
        """Opens the window, and at the second call closes it."""
        if self.library:
            os.kill(pid, signal.SIGUSR1)

    def figures(self):
        """{"cycles", "mean_us", "p50_us", ...}, or {} when there are none
        (no timer, or the player did not end cleanly)."""
        try:
            with open(self.path) as report:
                words = report.read().split()
        except OSError:
            return {}
        finally:
            try:
                os.unlink(self.path)
            except OSError:
                pass
        return {k: float(v) for k, v in (w.split("=", 1) for w in words)}


def stall(server):
    os.kill(server.process.pid, signal.SIGSTOP)
    time.sleep(STALL_S)
    os.kill(server.process.pid, signal.SIGCONT)


def run_row(host_path, period, load_kind, players, seconds,
            process_timer=None, bare_first=False):
    """Both players on one server at once: the same load, the same xruns
    and the same seconds of CPU for each. Each has a recorder of its own,
    so that each wakes one client after its cycle. bare_first: start
    jack_midiseq before ours (the order of the clients in the graph moves
    their CPU by tenths of a percent). One result per player."""
    server = jackrig.JackServer(period=period, rate=RATE,
                                realtime=load_kind != "nonrt").start()
    load = host = feeder = bare = None
    recorders = {}
    chord_frame = None
    xrun_count = 0
    late = 0
    pids = {}
    events = {}
    timers = {p: ProcessTimer(process_timer, p) for p in players}
    try:
        for player in players:
            recorders[player] = CycleRecorder(
                server.name, "tarvel-recorder-" + player)
        for player in (("bare", "ours") if bare_first else ("ours", "bare")):
            if player not in players:
                continue
            if player == "bare":
                bare = BarePlayer(server, recorders["bare"],
                                  timers["bare"].environment())
                pids["bare"] = bare.pid()
                continue
            preload = timers["ours"].environment()
            host = jackrig.EngineHost(
                host_path, server.name, interval_ms=INTERVAL_MS,
                prefix=["env"] + preload if preload else ())
            feeder = jackrig.Feeder(server.name)
            feeder.connect()
            recorders["ours"].connect(jackrig.OUR_OUT)
            pids["ours"] = host.pid()
        per_core = {"loaded": 1, "loaded2": 2, "nonrt": 1}.get(load_kind, 0)
        load = Load(per_core)
        time.sleep(WARM_UP_S)
        # Every client hears of every xrun of the server.
        watcher = recorders[players[0]]
        xruns_before = len(watcher.xrun_frames)
        late_before = status_field(host, "late") if host else 0
        if host:
            host.command("start")
            time.sleep(0.3)
        first_cycle = {}
        for player, recorder in recorders.items():
            recorder.take()
            first_cycle[player] = len(recorder.cycle_starts)
        for player, pid in pids.items():
            timers[player].mark(pid)
        cpu_start = {p: cpu_seconds(pid) for p, pid in pids.items()}
        wall_start = time.monotonic()
        if feeder:
            for key in (60, 64, 67):
                feeder.play(0x90, key, 100)
            # The feeder's process callback is Python's: out of the graph
            # once the chord is in.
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
        wall = time.monotonic() - wall_start
        cpu = {p: (cpu_seconds(pid) - cpu_start[p]) / wall
               for p, pid in pids.items()}
        for player, pid in pids.items():
            timers[player].mark(pid)
        xrun_count = len(watcher.xrun_frames) - xruns_before
        late = status_field(host, "late") - late_before if host else 0
        if host:
            host.command("stop")
            time.sleep(0.3)
        unseen = {}
        for player, recorder in recorders.items():
            events[player] = recorder.take()
            unseen[player] = unseen_frames(
                recorder.cycle_starts[first_cycle[player]:], period)
    finally:
        if load:
            load.stop()
        if host:
            host.quit()
        if bare:
            bare.close()
        for client in [feeder] + list(recorders.values()):
            if client:
                client.close()
        server.stop()

    results = {}
    for player in players:
        # Read (and so removed) for every player, judged or not.
        process = timers[player].figures()
        r = judge(events[player], unseen[player], period, seconds)
        if r is None:
            continue
        if player == "ours" and chord_frame is not None:
            r["first"] = (r["first_frame"] - chord_frame) / FRAMES_PER_MS
        r["process"] = process
        r.update({"period": period, "load": load_kind, "player": player,
                  "realtime": server.realtime, "cpu": cpu[player] * 100.0,
                  "xruns": xrun_count,
                  "late": late if player == "ours" else 0})
        results[player] = r
    if "ours" in results and "bare" in results:
        results["ours"]["over_bare"] = (results["ours"]["cpu"] -
                                        results["bare"]["cpu"])
    return results


def judge(events, unseen, period, seconds):
    """Onset errors, missing and doubled steps of one player's notes.
    Counted apart: steps due in frames no cycle of the recorder covered
    (their time cannot be judged: the server skipped those frames, and a
    step due in them goes out at the next cycle's start; or they were lost
    with a cycle the recorder missed), and note-ons the recorder was handed
    twice."""
    # A recorder that falls behind may be handed a cycle's buffer twice:
    # the same note-on on the same frame, seen for every player alike.
    recorded = jackrig.note_ons(events, 0)
    ons = []
    for on in recorded:
        if not ons or on != ons[-1]:
            ons.append(on)
    recorded_twice = len(recorded) - len(ons)
    if len(ons) < 3:
        return None
    steps = step_numbers(ons)
    frames = [frame for frame, _, _ in ons]
    rough = least_squares_grid(steps, frames)
    due = [rough[0] + rough[1] * s for s in steps]
    judged = [k for k in range(len(ons))
              if not in_ranges(due[k], unseen, period)]
    if len(judged) < 3:
        return None
    judged_set = set(judged)
    j_steps = [steps[k] for k in judged]
    j_frames = [frames[k] for k in judged]
    grid = closest_grid(j_steps, j_frames)
    closest = [abs(e) for e in grid_errors(j_steps, j_frames, grid)]
    # How far the first note lies past the grid step it belongs to: the
    # next step after the chord, if it waited for nothing else.
    first_past = grid_errors(steps[:1], frames[:1], grid)[0]
    squares = [abs(e) for e in grid_errors(
        j_steps, j_frames, least_squares_grid(j_steps, j_frames))]
    missing = lost = 0
    for a, b in zip(steps, steps[1:]):
        for gone in range(a + 1, b):
            if in_ranges(rough[0] + rough[1] * gone, unseen, period):
                lost += 1
            else:
                missing += 1
    # The last note is cut short by the Stop that ends the run.
    lengths = note_lengths(events, ons[:-1])
    return {
        "steps": len(ons), "expected": int(seconds * 8),
        "missing": missing, "lost": lost, "twice": recorded_twice,
        "unjudged": len(ons) - len(judged),
        # Two steps due in frames the server skipped go out together at the
        # next cycle's start: not judged either.
        "doubled": sum(1 for k in range(1, len(steps))
                       if steps[k] == steps[k - 1] and k in judged_set and
                       k - 1 in judged_set),
        "median": statistics.median(closest),
        "p99": percentile(closest, 0.99), "max": max(closest),
        "p99_squares": percentile(squares, 0.99),
        "length_median": statistics.median(lengths) if lengths else 0,
        "first_frame": ons[0][0], "first": None, "first_past": first_past,
    }


def run_sync(seconds):
    rig = test_external_sync.ClockRig(INTERVAL_MS)
    try:
        events, clock_events = test_external_sync.run_lock(rig, seconds)
        # What our port knows it sent: a recorder that lost a cycle in an
        # xrun misses its note-offs and counts notes still sounding.
        port_sounding = rig.host.status("sounding")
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
        "port_sounding": port_sounding,
    }


def row_line(r):
    first = ("-" if r["first"] is None else
             "%.1f (%+.3f)" % (r["first"], r["first_past"]))
    player = "ours" if r["player"] == "ours" else "jack_midiseq"
    over = "%+.2f" % r["over_bare"] if "over_bare" in r else "-"
    process = r.get("process") or {}
    callback = ("%.2f / %.2f / %.2f" % (process["mean_us"], process["p50_us"],
                                        process["p90_us"])
                if process.get("cycles") else "-")
    return ("| %d | %s | %s | %d (%d) | %d | %d | %d / %d / %d | %.4f / "
            "%.4f / %.4f | %.4f | %.1f | %s | %.2f | %s | %s | %d | %d |" % (
                r["period"], r["load"], player, r["steps"], r["expected"],
                r["missing"], r["doubled"], r["lost"], r["twice"],
                r["unjudged"],
                r["median"], r["p99"], r["max"], r["p99_squares"],
                r["length_median"], first, r["cpu"], over, callback,
                r["xruns"], r["late"]))


def cpu_over_bare_table(args, timer):
    """Each row run args.cpu_runs times, jack_midiseq started first in every
    other run: the shares of a core move from run to run by more than what
    our callback adds, so one run's difference says little."""
    table = bench_table.Table([
        "| period | condition | runs | CPU over the bare client median (min "
        "to max) (% of a core) | callback over the bare client's, per "
        "cycle, median (min to max) (us) | that callback difference as % of "
        "a core |",
        "|---|---|---|---|---|---|",
    ])
    for period in args.periods:
        cycles_per_s = RATE / period
        for load in args.loads:
            over, callback = [], []
            for run in range(args.cpu_runs):
                results = run_row(args.host, period, load, PLAYERS,
                                  args.seconds, timer,
                                  bare_first=run % 2 == 1)
                ours, bare = results.get("ours"), results.get("bare")
                if not ours or not bare:
                    continue
                over.append(ours["over_bare"])
                if ours["process"].get("cycles") and \
                        bare["process"].get("cycles"):
                    callback.append(ours["process"]["mean_us"] -
                                    bare["process"]["mean_us"])
            # microseconds a second, as % of a core
            share = [us * cycles_per_s / 1e6 * 100.0 for us in callback]
            table.row("| %d | %s | %d | %s | %s | %s |" % (
                period, load, len(over), spread_text(over, "%+.2f"),
                spread_text(callback, "%+.2f"), spread_text(share, "%+.3f")))
    return table.lines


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
    parser.add_argument(
        "--cpu-runs", type=int, default=0,
        help="after the table, run every row this many times more, the "
        "players started in turn in either order, for the CPU over the "
        "bare client alone (median and range)")
    parser.add_argument(
        "--process-timer",
        help="the process timer to preload into each player (default: %s "
        "beside the host, when it is there; 'none' for none)" % PROCESS_TIMER)
    args = parser.parse_args()
    timer = args.process_timer
    if timer is None:
        beside = os.path.join(os.path.dirname(os.path.abspath(args.host)),
                              PROCESS_TIMER)
        timer = beside if os.path.exists(beside) else None
    elif timer == "none":
        timer = None
    test_external_sync.HOST = args.host

    table = bench_table.Table([
        "| period | condition | player | steps (expected) | missing | "
        "doubled | recorder: lost with a cycle / recorded twice / steps not "
        "judged | onset error "
        "median / p99 / max (ms) | p99 against the least-squares grid (ms) "
        "| note length median (ms) | first note after chord (past its grid "
        "step) (ms) | CPU % of "
        "a core | over the bare client | process callback per cycle mean / "
        "p50 / p90 (us) | xruns | late messages |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|",
    ])
    realtime = set()
    for period in args.periods:
        for load in args.loads:
            # A run without a single step is a fault worth seeing, but
            # first make sure it is not the rig: once more.
            for attempt in range(2):
                results = run_row(args.host, period, load, args.players,
                                  args.seconds, timer)
                if len(results) == len(args.players):
                    break
            for player in args.players:
                r = results.get(player)
                if not r:
                    line = "| %d | %s | %s | no steps at all |" % (
                        period, load, player)
                else:
                    realtime.add(r["realtime"])
                    line = row_line(r)
                table.row(line)
    if args.cpu_runs and set(PLAYERS) <= set(args.players):
        table.lines += [""] + cpu_over_bare_table(args, timer)
    table.lines += [
        "",
        "JACK server realtime (-R) granted: %s" %
        ", ".join(str(v) for v in sorted(realtime)),
        "",
        "| external sync run | steps judged | missing | left out "
        "near xruns | offset from its clock min / mean / max (ms) | "
        "spread (ms) | drift over %d s (ms) | xruns | left sounding at "
        "the recorder / by our port's count |" % args.sync_seconds,
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for run in range(args.sync_runs):
        r = run_sync(args.sync_seconds)
        line = ("| %d | %d | %d | %d | %.3f / %.3f / %.3f | %.3f | %.3f | %d "
                "| %d / %d |" % (
                    run + 1, r["steps"], r["missing"], r["left_out"],
                    r["min"], r["mean"], r["max"], r["spread"], r["drift"],
                    r["xruns"], r["sounding"], r["port_sounding"]))
        table.row(line)
    table.write(args.out)


if __name__ == "__main__":
    main()
