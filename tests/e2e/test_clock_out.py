"""MIDI clock out of the engine host (Send MIDI Clock, following JACK
transport at the window's tempo) on a synchronous dummy server of the
test's own, recorded by the C recorder beside jack_midi_clock following the
same transport: the same interval measurement for both; Start and Stop with
the transport; and a second engine host following our clock as External
sync plays its steps at a constant offset from our clocks."""

import os
import shutil
import subprocess
import time
import unittest

import jackrig
from test_external_sync import StepsAgainstClocks

HOST = os.environ.get("TARVEL_ENGINE_HOST", "")
RATE = 48000
PERIOD = 256
TEMPO = 125
FRAMES_PER_CLOCK = RATE * 60.0 / TEMPO / 24  # 960 frames
SECOND_IN = "Tarvel MIDI Arpeggiator 2:in"
SECOND_OUT = "Tarvel MIDI Arpeggiator 2:out"


def clocks_of(events):
    return [f for f, d in events if d == b"\xf8"]


def interval_spread(clocks):
    """Largest minus smallest interval between successive clocks."""
    gaps = [b - a for a, b in zip(clocks, clocks[1:])]
    return max(gaps) - min(gaps), gaps


@unittest.skipUnless(HOST and shutil.which("jackd") and
                     shutil.which("jack_midi_clock"),
                     "the engine host, jackd or jack_midi_clock is missing")
class ClockOut(unittest.TestCase):
    def setUp(self):
        self.server = jackrig.JackServer(period=PERIOD, rate=RATE,
                                         synchronous=True).start()
        self.addCleanup(self.server.stop)
        self.transport = jackrig.open_client("tarvel-transport-control",
                                             self.server.name)
        self.addCleanup(self.transport.close)
        self.transport.transport_stop()
        self.transport.transport_frame = 0
        self.host = jackrig.EngineHost(HOST, self.server.name, tempo=TEMPO)
        self.addCleanup(lambda: self.host.process.poll() is None and
                        self.host.quit())
        self.host.command("sync 0 1")
        self.host.command("sync 3 1")

    def start_midi_clock(self):
        clock = subprocess.Popen(
            jackrig.ENDS_WITH_TEST +
            ["jack_midi_clock", "-b", str(TEMPO), "-B"],
            env=dict(os.environ, JACK_DEFAULT_SERVER=self.server.name),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def end():
            clock.terminate()
            clock.wait(5)
        self.addCleanup(end)
        limit = time.monotonic() + 10
        while time.monotonic() < limit:
            ports = [p.name for p in self.transport.get_ports(
                is_midi=True, is_output=True)
                if p.name.startswith("jack_midi_clock")]
            if ports:
                return ports[0]
            time.sleep(0.05)
        self.skipTest("jack_midi_clock showed no port")

    def test_clocks_at_their_frames_beside_jack_midi_clock_and_start_stop(self):
        theirs = self.start_midi_clock()
        recorder = jackrig.CycleRecorder(self.server.name,
                                         ports=("ours", "theirs"))
        self.addCleanup(recorder.close)
        recorder.connect(jackrig.OUR_OUT, "ours")
        try:
            recorder.connect(theirs, "theirs")
        except jackrig.RigError:
            time.sleep(0.5)
            recorder.connect(theirs, "theirs")
        time.sleep(0.2)
        self.transport.transport_start()
        time.sleep(4.0)
        self.transport.transport_stop()
        time.sleep(0.3)
        ours = recorder.take("ours")
        their_events = recorder.take("theirs")
        status = recorder.status()
        self.assertEqual(status["lost"], 0)
        if status["xruns"]:
            # The spread is judged without xruns: a cycle the server ran
            # late moves every client's clock alike, ours too.
            self.skipTest("%d xruns on a loaded machine: no spread to judge" %
                          status["xruns"])

        statuses = [d[0] for f, d in ours]
        self.assertEqual(statuses[0], 0xFA, "Start before the first clock")
        self.assertEqual(statuses[-1], 0xFC, "Stop at the end")
        our_clocks = clocks_of(ours)
        their_clocks = clocks_of(their_events)
        self.assertGreater(len(our_clocks), 150)
        spread, gaps = interval_spread(our_clocks)
        their_spread, _ = interval_spread(their_clocks)
        mean = sum(gaps) / len(gaps)
        print("\nclock out: %d clocks, interval %.2f frames (expected %.2f), "
              "spread %d frames; jack_midi_clock: %d clocks, spread %d" %
              (len(our_clocks), mean, FRAMES_PER_CLOCK, spread,
               len(their_clocks), their_spread))
        self.assertLessEqual(spread, 1)
        self.assertAlmostEqual(mean, FRAMES_PER_CLOCK, delta=0.05)

    def test_a_second_engine_follows_our_clock_at_a_constant_offset(self):
        second = jackrig.EngineHost(HOST, self.server.name, tempo=60,
                                    external=True)
        self.addCleanup(lambda: second.process.poll() is None and
                        second.quit())
        second.command("channel 0 0")
        self.host.command("channel 0 -1")
        feeder = jackrig.Feeder(self.server.name)
        self.addCleanup(feeder.close)
        feeder.connect(SECOND_IN)
        recorder = jackrig.CycleRecorder(self.server.name,
                                         ports=("ours", "second"))
        self.addCleanup(recorder.close)
        recorder.connect(jackrig.OUR_OUT, "ours")
        recorder.connect(SECOND_OUT, "second")
        jackrig.connect_ports(self.transport, jackrig.OUR_OUT, SECOND_IN)
        self.transport.transport_start()
        time.sleep(0.5)
        for key in (60, 64, 67):
            feeder.play(0x90, key, 100)
        time.sleep(4.0)
        self.transport.transport_stop()
        time.sleep(0.5)
        ours = recorder.take("ours")
        steps = jackrig.note_ons(recorder.take("second"))
        status = recorder.status()
        self.assertEqual(status["lost"], 0)
        clocks = clocks_of(ours)
        self.assertGreater(len(steps), 20)
        judged = StepsAgainstClocks(steps, clocks, [], PERIOD)
        offsets = judged.offsets
        self.assertGreater(len(offsets), 20)
        print("\nsecond engine on our clock: %d steps, offset %.3f..%.3f ms" %
              (len(offsets), min(offsets), max(offsets)))
        self.assertLessEqual(max(offsets) - min(offsets), 1000.0 / RATE + 1e-9)
        self.assertEqual(judged.missing, [])
        self.assertEqual(
            jackrig.sounding_after(recorder.take("second")), [])


if __name__ == "__main__":
    unittest.main()
