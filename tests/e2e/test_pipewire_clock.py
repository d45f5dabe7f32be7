"""Under PipeWire's JACK every driver keeps its own frame position, and a
client's frame time is that of whichever driver runs its graph. When the
driver changes (a device starts, a sink is linked), every client's frame
time leaps by whatever lies between the two positions: that is no time
lost, and the engine must not catch up with it. The engine host plays an
arpeggio on a PipeWire of the test's own while a driver of a higher
priority comes and goes (the graph moves to it, then back to the first,
whose frames lie seconds ahead); the recorder on the same graph must get
one step at a time, as many as the wall time allows."""

import collections
import os
import subprocess
import sys
import time
import unittest
from unittest import mock

import pwrig

# PipeWire's libjack must be this process's before the jack module loads.
try:
    pwrig.load_libjack()
    CANNOT_RUN = None
except unittest.SkipTest as why:
    CANNOT_RUN = str(why)

import jackrig  # noqa: E402  (after the library above)

HOST = os.environ.get("TARVEL_ENGINE_HOST", "tarvel_engine_host")
RATE = 48000
PERIOD = 256
CHANNEL = 0
STEPS_PER_S = 120 / 60 * 4  # 120 BPM sixteenths
# A driver above PipeWire's own (its Dummy-Driver has 20000) takes over
# every node that runs without a device, ours too.
DRIVER_NAME = "tarvel-test-driver"
DRIVER = ("{ factory.name=support.node.driver node.name=%s node.driver=true "
          "priority.driver=30000 object.linger=true }" % DRIVER_NAME)
BEFORE_S = 2.5  # on the first driver: the second one's frames begin at 0
ON_SECOND_S = 0.5
AFTER_S = 1.0
# The leap back to the first driver: its frames stood BEFORE_S ahead.
LEAP_FRAMES = RATE
# Steps the first and the last moment may add to what the wall time holds.
STEP_SLACK = 2
HEARD_WITHIN_S = 5.0


class FrameLeapsOnPipeWire(unittest.TestCase):
    def setUp(self):
        if CANNOT_RUN:
            self.skipTest(CANNOT_RUN)
        self.pipewire = pwrig.PipeWire(quantum=PERIOD, rate=RATE).start()
        self.addCleanup(self.pipewire.stop)
        # The host and the C recorder are children: they take PipeWire's
        # libjack and runtime folder from the environment.
        environment = mock.patch.dict(os.environ, self.pipewire.env())
        environment.start()
        self.addCleanup(environment.stop)
        self.pipewire.use_in_this_process()

    def pw_cli(self, *args):
        subprocess.run(["pw-cli"] + list(args), env=self.pipewire.env(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=10, check=True)

    @staticmethod
    def play_until_heard(feeder, recorder):
        """Plays C-E-G until the recorder hears the first step: PipeWire
        makes the feeder's link some cycles after it was asked for, and on
        a loaded machine a chord played at once can go nowhere. What was
        heard counts with the rest."""
        deadline = time.monotonic() + HEARD_WITHIN_S
        while True:
            for key in (60, 64, 67):
                feeder.play(0x90 | CHANNEL, key, 100)
            until = min(deadline, time.monotonic() + 0.5)
            while time.monotonic() < until:
                time.sleep(0.05)
                events = recorder.take()
                if jackrig.note_ons(events, CHANNEL):
                    return events
            if time.monotonic() >= deadline:
                raise jackrig.RigError(
                    "the recorder heard no step in %.0f s: the feeder's "
                    "or the recorder's link never ran" % HEARD_WITHIN_S)

    def test_a_change_of_driver_plays_no_skipped_steps(self):
        server = pwrig.SERVER_NAME
        host = jackrig.EngineHost(HOST, server)
        self.addCleanup(lambda: host.process.poll() is None and host.quit())
        feeder = jackrig.Feeder(server)
        self.addCleanup(feeder.close)
        recorder = jackrig.CycleRecorder(server)
        self.addCleanup(recorder.close)
        feeder.connect()
        recorder.connect(jackrig.OUR_OUT)

        host.command("start")
        time.sleep(0.2)
        events = self.play_until_heard(feeder, recorder)
        started = time.monotonic()
        time.sleep(BEFORE_S)
        self.pw_cli("create-node", "spa-node-factory", DRIVER)
        time.sleep(ON_SECOND_S)
        self.pw_cli("destroy", DRIVER_NAME)
        time.sleep(AFTER_S)
        host.command("stop")
        played_s = time.monotonic() - started
        time.sleep(0.3)
        events += recorder.take()

        leaps = [got - expected for expected, got in recorder.gaps
                 if got - expected >= LEAP_FRAMES]
        self.assertTrue(leaps, "the graph's driver did not change: no leap "
                        "of the frame time in %s" % recorder.gaps)
        ons = jackrig.note_ons(events, CHANNEL)
        on_one_frame = collections.Counter(frame for frame, _, _ in ons)
        most = max(on_one_frame.values())
        allowed = int(played_s * STEPS_PER_S) + STEP_SLACK
        print("\nframe time leapt by %s frames; %d steps in %.2f s (at most "
              "%d), at most %d note-ons on one frame" %
              (leaps, len(ons), played_s, allowed, most), file=sys.stderr)
        self.assertEqual(most, 1, "steps sent at once: %s" % sorted(
            (f, n) for f, n in on_one_frame.items() if n > 1))
        self.assertLessEqual(len(ons), allowed)
        self.assertGreaterEqual(len(ons), played_s * STEPS_PER_S -
                                2 * STEP_SLACK, "it did not play on")


if __name__ == "__main__":
    unittest.main()
