"""The plug-in in jalv, Debian's reference LV2 host, on a synchronous
dummy JACK server of the test's own, following JACK transport: a timebase
master of the test's gives the bar, beat and tempo; the recorder (the C
recorder of tests/e2e) sees the steps on the transport's grid at their
frames, and the relocation and the stop end every note."""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
import jackrig  # noqa: E402

URI = "urn:mossgrove:tarvel"
CLIENT = "tarvel-lv2"
RATE = 48000
PERIOD = 256
BPM = 120.0
BEATS_PER_BAR = 4
FRAMES_PER_BEAT = RATE * 60.0 / BPM
FRAMES_PER_STEP = FRAMES_PER_BEAT / 4  # sixteenths, a first start's
# Bar 9, beat 1: on the step grid.
RELOCATE_FRAME = int(8 * BEATS_PER_BAR * FRAMES_PER_BEAT)
# Fine BBT ticks, so that jalv's whole ticks lose nothing of the position.
TICKS_PER_BEAT = 1920000.0


class TimebaseMaster:
    """Tells JACK the bar, beat and tick of every cycle at a fixed tempo
    in 4/4, and keeps (cycle's first frame, transport frame, rolling) of
    each cycle. Its one callback does both, so that a loaded machine has
    as little Python as can be to run in the server's cycle."""

    def __init__(self, server):
        self.client = jackrig.open_client("tarvel-timebase", server)
        self.cycles = []
        self.client.set_timebase_callback(self._timebase)
        self.client.activate()

    def _timebase(self, state, blocksize, pos, new_pos):
        # pos is the next cycle's.
        self.cycles.append((self.client.last_frame_time + blocksize,
                            pos.frame, state == jackrig.jack.ROLLING))
        beats = pos.frame / FRAMES_PER_BEAT
        bar, in_bar = divmod(beats, BEATS_PER_BAR)
        pos.valid = jackrig.jack._lib.JackPositionBBT
        pos.bar = int(bar) + 1
        pos.beat = int(in_bar) + 1
        pos.tick = int((in_bar % 1.0) * TICKS_PER_BEAT)
        pos.bar_start_tick = bar * BEATS_PER_BAR * TICKS_PER_BEAT
        pos.beats_per_bar = BEATS_PER_BAR
        pos.beat_type = 4
        pos.ticks_per_beat = TICKS_PER_BEAT
        pos.beats_per_minute = BPM

    def transport_frame(self, absolute):
        """The transport's frame at an absolute frame, while it rolled."""
        for first, frame, rolling in reversed(self.cycles):
            if first <= absolute < first + PERIOD:
                return frame + (absolute - first) if rolling else None
        return None

    def close(self):
        self.client.deactivate()
        self.client.close()


@unittest.skipUnless(shutil.which("jalv") and shutil.which("jackd"),
                     "jalv or jackd is not installed "
                     "(scripts/install-deps test installs them)")
class JalvTransport(unittest.TestCase):
    def setUp(self):
        self.server = jackrig.JackServer(period=PERIOD, rate=RATE,
                                         synchronous=True).start()
        self.addCleanup(self.server.stop)
        self.timebase = TimebaseMaster(self.server.name)
        self.addCleanup(self.timebase.close)
        self.timebase.client.transport_stop()
        self.timebase.client.transport_frame = 0
        env = dict(os.environ, JACK_DEFAULT_SERVER=self.server.name,
                   LV2_PATH=os.environ["TARVEL_LV2_PATH"])
        self.jalv = subprocess.Popen(
            jackrig.ENDS_WITH_TEST +
            ["jalv", "-x", "-n", CLIENT, "-p", "-c", "midi_thru=0", "-c",
             "quantize=1", URI],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, text=True, env=env)
        self.addCleanup(self._end_jalv)
        limit = time.monotonic() + 10
        while not self.timebase.client.get_ports("^%s:out$" % CLIENT):
            if self.jalv.poll() is not None or time.monotonic() > limit:
                self.fail("jalv did not come up: %s" % self.jalv.stdout.read())
            time.sleep(0.05)
        self.recorder = jackrig.CycleRecorder(self.server.name)
        self.addCleanup(self.recorder.close)
        self.recorder.connect(CLIENT + ":out")
        self.feeder = jackrig.Feeder(self.server.name)
        self.addCleanup(self.feeder.close)
        self.feeder.connect(CLIENT + ":in")

    def _end_jalv(self):
        if self.jalv.poll() is None:
            self.jalv.terminate()
            try:
                self.jalv.wait(5)
            except subprocess.TimeoutExpired:
                self.jalv.kill()
                self.jalv.wait()
        self.jalv.stdout.close()
        self.jalv.stdin.close()

    def test_steps_on_the_transport_grid_and_relocate_and_stop_end_every_note(self):
        self.timebase.client.transport_start()
        time.sleep(0.3)
        for key in (60, 64, 67):
            self.feeder.play(0x90, key, 100)
        time.sleep(3.0)
        self.timebase.client.transport_frame = RELOCATE_FRAME
        time.sleep(0.3)
        # JACK's transport passes through Starting on a relocation, which
        # jalv passes on as speed 0: a Stop, which lets the held keys go.
        cycles = list(self.timebase.cycles)
        rolled = next((i for i, c in enumerate(cycles) if c[2]), None)
        if rolled is None:
            # Not the plug-in's doing: the rig's own Python client was not
            # given the server's cycles (a machine too loaded for it).
            self.skipTest("the timebase master saw no cycle of the rolling "
                          "transport (%d cycles in all)" % len(cycles))
        stood = [first for first, _, rolling in cycles[rolled:] if not rolling]
        self.assertTrue(stood, "the relocation did not pass through Starting")
        for key in (60, 64, 67):
            self.feeder.play(0x90, key, 0)
        for key in (62, 65, 69):
            self.feeder.play(0x90, key, 100)
        time.sleep(2.0)
        self.timebase.client.transport_stop()
        stop_frame = self.recorder.frame_now()
        time.sleep(1.0)
        events = self.recorder.take()
        self.assertEqual(self.recorder.status()["lost"], 0)
        latency = int(-(-3 * RATE // 1000)) + 1  # the plug-in's 3 ms

        before = after = 0
        first_after = None
        for index, (frame, data) in enumerate(events):
            if not (len(data) == 3 and data[0] & 0xF0 == 0x90 and data[2]):
                continue
            self.assertLess(frame, stop_frame + latency + PERIOD,
                            "a note began after the transport stopped")
            at = self.timebase.transport_frame(frame - latency)
            self.assertIsNotNone(at, "a note at frame %d, not rolling" % frame)
            off_grid = at % FRAMES_PER_STEP
            self.assertLessEqual(min(off_grid, FRAMES_PER_STEP - off_grid), 1.0,
                                 "note-on at transport frame %d" % at)
            if at >= RELOCATE_FRAME:
                after += 1
                if first_after is None:
                    first_after = index
            else:
                before += 1
        self.assertGreater(before, 20)
        self.assertGreater(after, 10)
        # The relocation ended what sounded before the first step there.
        self.assertEqual(
            jackrig.KeyBalance().add_all(events[:first_after]).sounding(), [])
        self.assertEqual(jackrig.sounding_after(events), [])


if __name__ == "__main__":
    unittest.main()
