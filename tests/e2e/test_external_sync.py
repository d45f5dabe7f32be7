"""External sync end to end: jack_midi_clock, an independent clock source
driven by JACK transport, drives the engine through our virtual input (the
sync port is the input port). Start starts the arpeggio, Stop stops and
silences it, and the steps stay locked to the received clocks."""

import os
import subprocess
import time
import unittest


import jackrig

HOST = os.environ.get("TARVEL_ENGINE_HOST", "tarvel_engine_host")
RATE = 48000
FRAMES_PER_MS = RATE / 1000.0
CLOCKS_PER_SIXTEENTH = 6
CHANNEL = 0
MIDI_CLOCK, MIDI_START, MIDI_STOP = 0xF8, 0xFA, 0xFC
# On JACK the engine runs on the frame clock and each received clock is
# stamped with its frame: a step granted by a clock falls at that clock's
# frame plus a constant, to the rounding of both to a frame.
CONSTANT_WITHIN_MS = 2 / FRAMES_PER_MS
# How long the lock is watched; the benchmark runs the same measurement.
LOCK_SECONDS = float(os.environ.get("TARVEL_SYNC_SECONDS", "60"))


class ClockRig:
    def __init__(self, interval_ms, tempo=120, realtime=True):
        self.interval_ms = interval_ms
        # A synchronous server and the C recorder: no cycle of the clock
        # source, of ours or of the recorder is lost to a loaded machine.
        self.server = jackrig.JackServer(rate=RATE, realtime=realtime,
                                         synchronous=True).start()
        self.clock = None
        self.host = self.feeder = self.recorder = self.transport = None
        try:
            self.host = jackrig.EngineHost(HOST, self.server.name,
                                           interval_ms=interval_ms,
                                           external=True)
            self.feeder = jackrig.Feeder(self.server.name)
            self.recorder = jackrig.CycleRecorder(
                self.server.name, ports=("record", "clock"),
                path=jackrig.recorder_path(HOST))
            # Moves JACK's transport and looks up ports; not in the graph.
            self.transport = jackrig.open_client("tarvel-transport",
                                                 self.server.name)
            self.feeder.connect()
            self.recorder.connect(jackrig.OUR_OUT)
            env = dict(os.environ, JACK_DEFAULT_SERVER=self.server.name)
            self.clock = subprocess.Popen(
                jackrig.ENDS_WITH_TEST + ["jack_midi_clock", "-b", str(tempo), "-B", jackrig.OUR_IN],
                env=env, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            self._connect_clock()
            self.transport.transport_stop()
            self.transport.transport_frame = 0
        except Exception:
            self.close()
            raise

    def _connect_clock(self):
        """Records jack_midi_clock's port. Its port shows before the client
        is active, and JACK refuses to connect it until then."""
        end = time.monotonic() + 10
        while time.monotonic() < end:
            for port in self.transport.get_ports(is_midi=True,
                                                 is_output=True):
                if port.name.startswith("jack_midi_clock"):
                    try:
                        self.recorder.connect(port.name, "clock")
                        return
                    except jackrig.RigError:
                        pass
            time.sleep(0.05)
        raise jackrig.RigError("jack_midi_clock did not appear")

    def chord(self, keys, on=True):
        for key in keys:
            self.feeder.play((0x90 if on else 0x80) | CHANNEL, key,
                             100 if on else 0)

    def close(self):
        # Clients before the server, and wait for it to exit.
        try:
            if self.clock is not None:
                self.clock.terminate()
                try:
                    self.clock.wait(5)
                except subprocess.TimeoutExpired:
                    self.clock.kill()
                    self.clock.wait()
            if self.host is not None and self.host.process.poll() is None:
                self.host.quit()
        finally:
            for client in (self.feeder, self.recorder, self.transport):
                if client is not None:
                    try:
                        client.close()
                    except Exception:
                        pass
            self.server.stop()


# Where the server skipped cycles (an asynchronous server's xrun; the
# recorder reports them as gaps in the frame clock) JACK's frame clock has
# jumped against real time and the
# recorder may have lost a cycle (a clock or a step); the engine's mapping of
# time onto frames settles again within this time.
XRUN_SETTLE_FRAMES = int(1.0 * RATE)


class StepsAgainstClocks:
    """Each step against the clock that granted it, on the grid of the
    received clocks, so that a clock or a step the recorder lost moves no
    other step. Steps within XRUN_SETTLE_FRAMES after an xrun (or a period
    before one) are left out of every judgement and counted apart."""

    def __init__(self, ons, clocks, xrun_frames, period_frames):
        gaps = sorted(b - a for a, b in zip(clocks, clocks[1:]))
        self.clock_frames = gaps[len(gaps) // 2]
        step_frames = CLOCKS_PER_SIXTEENTH * self.clock_frames
        clock_at = {self.grid(frame, clocks[0]): frame for frame in clocks}
        first_clock = max(f for f in clocks if f <= ons[0][0])
        first_index = self.grid(first_clock, clocks[0])

        def disturbed(frame):
            return any(x - period_frames <= frame <= x + XRUN_SETTLE_FRAMES
                       for x in xrun_frames)

        self.offsets = []  # ms, of the steps clear of xruns
        self.frames = []  # frames of those steps
        self.keys = {}  # step number -> key, of the steps clear of xruns
        self.left_out = 0
        # Steps are numbered one after the other, each from the one before:
        # clocks lost at our input move later steps by whole clocks, which
        # over a long run add up past half a step.
        self.missing = []
        step = 0
        previous = ons[0][0]
        for frame, key, _ in ons:
            gap = round((frame - previous) / step_frames)
            for skipped in range(1, gap):
                if not disturbed(previous + skipped * step_frames):
                    self.missing.append(step + skipped)
            step += gap
            previous = frame
            clock = clock_at.get(first_index + CLOCKS_PER_SIXTEENTH * step)
            if disturbed(frame) or clock is None or disturbed(clock):
                self.left_out += 1
                continue
            self.offsets.append((frame - clock) / FRAMES_PER_MS)
            self.frames.append(frame)
            self.keys[step] = key
        self.steps = step + 1
        self.phase_shifts = self._take_out_lost_clocks(ons, xrun_frames)

    def _take_out_lost_clocks(self, ons, xrun_frames):
        """A clock lost at our input in an xrun delays every later step by
        one clock: the engine counts the clocks it got. Such whole-clock
        shifts are taken out of the offsets after the first xrun (never
        before it); returns how many steps were moved."""
        if not self.offsets:
            return 0
        clock_ms = self.clock_frames / FRAMES_PER_MS
        first_xrun = min(xrun_frames, default=None)
        before = [o for f, o in zip(self.frames, self.offsets)
                  if first_xrun is None or f < first_xrun]
        base = sorted(before or self.offsets)[len(before or self.offsets) // 2]
        moved = 0
        for i, frame in enumerate(self.frames):
            if first_xrun is None or frame < first_xrun:
                continue
            clocks_behind = round((self.offsets[i] - base) / clock_ms)
            if clocks_behind:
                self.offsets[i] -= clocks_behind * clock_ms
                moved += 1
        return moved

    def grid(self, frame, origin):
        return round((frame - origin) / self.clock_frames)


def drift_ms(offsets, seconds):
    """Change of the mean offset over the run, from a least-squares line."""
    n = len(offsets)
    xs = [i * seconds / n for i in range(n)]
    mean_x = sum(xs) / n
    mean_y = sum(offsets) / n
    slope = (sum((x - mean_x) * (y - mean_y) for x, y in zip(xs, offsets)) /
             sum((x - mean_x) ** 2 for x in xs))
    return slope * seconds


# A loaded machine may start the clients' first cycles late; the keys
# played first are waited for, not assumed to be through in a set time.
THRU_LIMIT_S = 5


def wait_for_note_ons(rig, count, limit_s):
    """What the recorder got until `count` note-ons came, or the limit."""
    events = []
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        events += rig.recorder.take()
        if len(jackrig.note_ons(events, CHANNEL)) >= count:
            break
        time.sleep(0.05)
    return events


def run_lock(rig, seconds):
    """Start, play C-E-G, hold it for `seconds`, Stop. Returns the events
    of our output and of the clock port."""
    rig.transport.transport_start()
    time.sleep(0.5)
    rig.chord([60, 64, 67])
    time.sleep(seconds)
    rig.transport.transport_stop()
    time.sleep(0.5)
    rig.chord([60, 64, 67], on=False)
    time.sleep(0.2)
    return rig.recorder.take(), rig.recorder.take("clock")


class ExternalSyncWithJackMidiClock(unittest.TestCase):
    INTERVAL_MS = 6

    def setUp(self):
        self.rig = ClockRig(self.INTERVAL_MS)
        self.addCleanup(self.rig.close)

    def test_start_plays_stop_silences_and_steps_stay_locked_to_clocks(self):
        rig = self.rig
        # Stopped: keys pass through with MIDI Thru, nothing arpeggiates.
        rig.chord([60, 64, 67])
        stopped = wait_for_note_ons(rig, 3, THRU_LIMIT_S)
        time.sleep(0.6)  # an arpeggio would have stepped by now
        rig.chord([60, 64, 67], on=False)
        time.sleep(0.2)
        stopped += rig.recorder.take()
        self.assertEqual(
            len(jackrig.note_ons(stopped, CHANNEL)), 3,
            "recorded %s; clock port %s; recorder %s" % (
                stopped, rig.recorder.take("clock"), rig.recorder.status()))
        self.assertEqual(jackrig.sounding_after(stopped), [])

        xruns_before = rig.host.status("xruns")
        events, clock_events = run_lock(rig, LOCK_SECONDS)
        xruns = rig.host.status("xruns") - xruns_before
        kinds = [data[0] for _, data in clock_events]
        self.assertIn(MIDI_START, kinds)
        self.assertIn(MIDI_STOP, kinds)
        clocks = [f for f, data in clock_events if data[0] == MIDI_CLOCK]
        stop_frame = [f for f, data in clock_events if data[0] == MIDI_STOP][0]

        ons = jackrig.note_ons(events, CHANNEL)
        # On the synchronous server a late cycle is late, never skipped:
        # the frames run on, and the steps must stay on the clocks' frames
        # through its xruns. Only cycles the recorder never got (none are
        # expected here) leave steps out.
        xrun_frames = [got for _, got in rig.recorder.gaps]
        judged = StepsAgainstClocks(ons, clocks, xrun_frames,
                                    rig.server.period)
        # A step every sixth clock from the first step to the Stop, counted
        # from the clocks the recorder got: a clock that jack_midi_clock
        # never sent (its cycle lost in an xrun) grants no step. Each xrun
        # may also have cost our input a clock that the recorder got.
        clocks_in_lock = len([f for f in clocks
                              if ons[0][0] - judged.clock_frames // 2 <= f <
                              stop_frame])
        self.assertGreaterEqual(
            judged.steps, (clocks_in_lock - len(xrun_frames)) //
            CLOCKS_PER_SIXTEENTH - 1)
        self.assertEqual(judged.missing, [], "steps missing clear of xruns")
        for step, key in judged.keys.items():
            if step + 1 in judged.keys:
                self.assertEqual(
                    judged.keys[step + 1],
                    [64, 67, 60][[60, 64, 67].index(key)],
                    "step %d follows %d out of order" % (step + 1, key))
        # Enough of the run must be clear of skipped cycles to judge it.
        self.assertGreater(len(judged.offsets), judged.steps // 3,
                           "%d skipped cycles left too little to judge" %
                           len(xrun_frames))

        offsets = judged.offsets
        spread = max(offsets) - min(offsets)
        print("\ninterval %d ms: offset min %.2f max %.2f spread %.2f ms, "
              "drift %.3f ms over %d s, server realtime %s, xruns %d "
              "(host) %d (recorder), %d skipped cycles, %d of %d steps left out "
              "near them, %d behind by clocks lost in one" %
              (self.INTERVAL_MS, min(offsets), max(offsets), spread,
               drift_ms(offsets, LOCK_SECONDS), LOCK_SECONDS,
               rig.server.realtime, xruns, len(rig.recorder.xrun_frames),
               len(xrun_frames), judged.left_out, judged.steps, judged.phase_shifts))
        # Each step at the frame of the clock that granted it plus one
        # constant: within the rounding of the tick's time to a frame.
        self.assertLessEqual(spread, CONSTANT_WITHIN_MS)
        self.assertLess(abs(drift_ms(offsets, LOCK_SECONDS)),
                        CONSTANT_WITHIN_MS)

        # Stop: no step after the Stop has been through, nothing sounding.
        latest_reaction = stop_frame + 50 * FRAMES_PER_MS
        self.assertEqual([on for on in ons if on[0] > latest_reaction], [])
        left = jackrig.sounding_after(events)
        if left and xrun_frames:
            # A recorder that lost a cycle in an xrun misses the note-offs
            # of it: then what our port knows it sent must be silent.
            print("recorder missed the note-offs of %s in an xrun" % left)
            self.assertEqual(rig.host.status("sounding"), 0)
        else:
            self.assertEqual(left, [])


if __name__ == "__main__":
    unittest.main()
