"""On JACK the engine runs on the frame clock: its steps lie exactly on a
grid of frames, and stay on that same grid across what moves JACK's cycles
against the wall clock: the server stalled for 100 ms (an xrun), a change
of the buffer size, and the 32-bit millisecond clock wrapping while it
plays. Steps the recorder may have lost or got late (in the cycles around
an xrun it reported) are left out of the judgement, never counted as on
the grid."""

import os
import signal
import subprocess
import time
import unittest

import jackrig

HOST = os.environ.get("TARVEL_ENGINE_HOST", "tarvel_engine_host")
RATE = 48000
PERIOD = 256
STEP_FRAMES = RATE * 60 / 120 / 4  # 120 BPM sixteenths
CHANNEL = 0
# A step is on the grid when it is the frame nearest to its due time: the
# rounding to a frame and that of the best-fit line.
ON_GRID_FRAMES = 1.0
# The cycles the recorder may have lost or that went out late around an
# xrun (or a stall) it saw; the notice of an xrun comes on JACK's
# notification thread, so its frame may lie a few cycles after it.
DISTURBED_FRAMES = 4 * PERIOD
STALL_S = 0.1
# Just below 2**32 ms: the clock's 32-bit millisecond value wraps about a
# second and a half after the start.
WRAP_ORIGIN_MS = 2 ** 32 - 1500
PLAY_S = 3.0
MACHINE_XRUN_ATTEMPTS = 3


def fit_line(points):
    """Least-squares line through (x, y) points: (slope, intercept)."""
    n = len(points)
    mean_x = sum(x for x, _ in points) / n
    mean_y = sum(y for _, y in points) / n
    slope = (sum((x - mean_x) * (y - mean_y) for x, y in points) /
             sum((x - mean_x) ** 2 for x, _ in points))
    return slope, mean_y - slope * mean_x


class FrameGrid:
    """Steps numbered from the first, judged against the best-fit grid of
    the steps clear of disturbances."""

    def __init__(self, ons, disturbed_spans, repeated_spans=()):
        # A late client on an asynchronous server may be handed a cycle
        # twice: a note-on again on the same frame within such a cycle is
        # the recorder's, not a step.
        def repeated(frame):
            return any(a <= frame < b for a, b in repeated_spans)

        kept = []
        for on in ons:
            if not (kept and on == kept[-1] and repeated(on[0])):
                kept.append(on)
        self.recorded_twice = len(ons) - len(kept)
        ons = kept
        self.first = ons[0][0]
        numbered = [(round((f - self.first) / STEP_FRAMES), f)
                    for f, _, _ in ons]
        self.numbers = [n for n, _ in numbered]
        played = set(self.numbers)

        def disturbed(frame):
            return any(a - DISTURBED_FRAMES <= frame <= b + DISTURBED_FRAMES
                       for a, b in disturbed_spans)

        clear = [(n, f) for n, f in numbered if not disturbed(f)]
        self.left_out = len(numbered) - len(clear)
        slope, start = fit_line(clear)
        self.step_frames = slope
        self.errors = [f - (start + slope * n) for n, f in clear]
        self.doubled = len(self.numbers) - len(set(self.numbers))
        self.missing = [n for n in range(self.numbers[-1] + 1)
                        if n not in played and
                        not disturbed(start + slope * n)]


class Rig:
    def __init__(self, clock_origin_ms=None):
        self.server = jackrig.JackServer(period=PERIOD, rate=RATE).start()
        self.host = self.feeder = self.recorder = None
        try:
            self.start(clock_origin_ms)
        except Exception:
            self.close()
            raise

    def start(self, clock_origin_ms):
        self.host = jackrig.EngineHost(
            HOST, self.server.name,
            extra=([] if clock_origin_ms is None else
                   ["--clock-origin-ms", str(clock_origin_ms)]))
        self.feeder = jackrig.Feeder(self.server.name)
        # The C recorder keeps every cycle it is given, and tells the
        # cycles the server skipped or gave it twice.
        self.recorder = jackrig.CycleRecorder(
            self.server.name, path=jackrig.recorder_path(HOST))
        try:
            self.feeder.connect()
            self.recorder.connect(jackrig.OUR_OUT)
        except jackrig.RigError as error:
            ended = self.host.process.poll()
            raise jackrig.RigError("%s; the host %s" % (
                error, "runs" if ended is None else "ended: %s" % ended))

    def stall_server(self):
        """Stops the whole server for STALL_S, as a machine that did not
        run it would; returns the span of frames it covered."""
        before = self.recorder.frame_now()
        os.kill(self.server.process.pid, signal.SIGSTOP)
        time.sleep(STALL_S)
        os.kill(self.server.process.pid, signal.SIGCONT)
        time.sleep(0.05)
        return before, self.recorder.frame_now()

    def change_buffer_size(self, frames):
        before = self.recorder.frame_now()
        env = dict(os.environ, JACK_DEFAULT_SERVER=self.server.name)
        subprocess.run(jackrig.ENDS_WITH_TEST + ["jack_bufsize", str(frames)],
                       env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=10, check=True)
        time.sleep(0.05)
        return before, self.recorder.frame_now()

    def close(self):
        """Once; the next case starts a server under the same name."""
        if self.server is None:
            return
        try:
            jackrig.close_all(self.host, (self.feeder, self.recorder),
                              self.server)
        finally:
            self.host = self.feeder = self.recorder = self.server = None


class StepsOnTheFrameGrid(unittest.TestCase):
    # Each case: what happens half-way through, and where the clock starts.
    CASES = (
        ("nothing", None, None),
        ("server stalled 100 ms", "stall", None),
        ("buffer size 256 -> 64", "bufsize", None),
        ("millisecond clock wraps", None, WRAP_ORIGIN_MS),
    )

    def test_steps_stay_on_one_frame_grid(self):
        for name, disturbance, origin in self.CASES:
            with self.subTest(name):
                self.run_case(name, disturbance, origin)

    def run_case(self, name, disturbance, origin):
        # Under load the server reports xruns of its own beside the one a
        # case makes, and the steps near each are left out; when they leave
        # too few to judge, the case runs again: that is the machine's
        # luck, not a step of ours off the grid.
        for attempt in range(1, MACHINE_XRUN_ATTEMPTS + 1):
            rig = Rig(origin)
            try:
                events, spans, repeated = self.play(rig, disturbance)
            finally:
                rig.close()
            ons = jackrig.note_ons(events, CHANNEL)
            self.assertGreater(len(ons), PLAY_S * 8 - 4)
            grid = FrameGrid(ons, spans, repeated)
            machine_xruns = len(spans) - (1 if disturbance else 0)
            if (len(grid.errors) > len(ons) // 2 or machine_xruns == 0 or
                    attempt == MACHINE_XRUN_ATTEMPTS):
                break
            print("\n%s: %d of %d steps left out near %d xruns of the "
                  "machine; once more" % (name, grid.left_out, len(ons),
                                          machine_xruns))
        worst = max(abs(e) for e in grid.errors)
        print("\n%s: %d steps, %d left out near %d disturbances, step "
              "%.3f frames, worst %.3f frames off the grid; %d note-ons the "
              "recorder was handed twice" %
              (name, len(ons), grid.left_out, len(spans), grid.step_frames,
               worst, grid.recorded_twice))
        self.assertLessEqual(worst, ON_GRID_FRAMES)
        self.assertEqual(grid.doubled, 0)
        self.assertEqual(grid.missing, [])
        if len(grid.errors) <= len(ons) // 2 and machine_xruns > 0:
            self.skipTest("%s: the machine's xruns left only %d of %d steps "
                          "to judge in %d runs" % (
                              name, len(grid.errors), len(ons),
                              MACHINE_XRUN_ATTEMPTS))
        self.assertGreater(len(grid.errors), len(ons) // 2)
        if len(spans) == (1 if disturbance else 0):
            # A recorder that lost a cycle misses its note-offs; silence
            # after Stop is the sounding test's, with our port's count.
            self.assertEqual(jackrig.sounding_after(events), [])

    @staticmethod
    def play(rig, disturbance):
        """Start, C-E-G, the disturbance half-way, Stop: what the
        recorder got, the spans of frames disturbed, and those of cycles
        the recorder was given twice."""
        rig.host.command("start")
        time.sleep(0.2)
        for key in (60, 64, 67):
            rig.feeder.play(0x90 | CHANNEL, key, 100)
        time.sleep(PLAY_S / 2)
        spans = []
        if disturbance == "stall":
            spans.append(rig.stall_server())
        elif disturbance == "bufsize":
            spans.append(rig.change_buffer_size(64))
        time.sleep(PLAY_S / 2)
        rig.host.command("stop")
        time.sleep(0.3)
        events = rig.recorder.take()
        spans += [(x, x) for x in rig.recorder.xrun_frames]
        # Cycles the server skipped for the recorder: what went out in
        # them never reached it. Cycles it was given again: from the frame
        # it got to the one it expected.
        gaps = list(rig.recorder.gaps)
        spans += [(expected, got) for expected, got in gaps if got > expected]
        repeated = [(got, expected) for expected, got in gaps
                    if got < expected]
        return events, spans, repeated


if __name__ == "__main__":
    unittest.main()
