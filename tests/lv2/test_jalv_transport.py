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


@unittest.skipUnless(shutil.which("jalv") and shutil.which("jackd"),
                     "jalv or jackd is not installed "
                     "(scripts/install-deps test installs them)")
class JalvTransport(unittest.TestCase):
    def setUp(self):
        self.server = jackrig.JackServer(period=PERIOD, rate=RATE,
                                         synchronous=True).start()
        self.addCleanup(self.server.stop)
        self.timebase = jackrig.TimebaseMaster(self.server.name, BPM, RATE,
                                               PERIOD)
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
