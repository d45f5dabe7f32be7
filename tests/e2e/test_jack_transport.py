"""The engine host following JACK transport on a synchronous dummy server
of the test's own, recorded by the C recorder: with a timebase master of
the test's (bar, beat and tick from a tempo map it keeps, tempo changes,
relocations) each step lies on the master's beat grid at its frame, and
stopping, relocating, a tempo jump and the master quitting leave nothing
sounding; with jack_transport and no master, roll, stop and relocate are
followed at the window's tempo; as tempo master, the host gives the
transport its tempo and beats."""

import os
import shutil
import subprocess
import time
import unittest

import jackrig

HOST = os.environ.get("TARVEL_ENGINE_HOST", "")
RATE = 48000
PERIOD = 256
STEP_BEATS = 0.25  # sixteenths, on the grid with Quantize on
CHORD = (60, 64, 67)
FOLLOW = "sync 0 1"
TEMPO_MASTER = "sync 1 1"


class TransportWatcher:
    """Keeps (cycle's first frame, transport frame, rolling) of every
    cycle, and stands in for a transport control."""

    def __init__(self, server):
        self.client = jackrig.open_client("tarvel-watcher", server)
        self.period = PERIOD
        self.cycles = []
        self.client.set_process_callback(self._process)
        self.client.activate()

    def _process(self, frames):
        state, pos = self.client.transport_query()
        self.cycles.append((self.client.last_frame_time, pos["frame"],
                            state == jackrig.jack.ROLLING))

    transport_frame = jackrig.TimebaseMaster.transport_frame

    def close(self):
        if self.client is not None:
            self.client.deactivate()
            self.client.close()
            self.client = None


def grid_errors(master, note_frames):
    """Per note-on: how far, in frames, it lies from the nearest step of
    the master's beat grid."""
    errors = []
    for frame in note_frames:
        at = master.transport_frame(frame)
        if at is None:
            errors.append(None)
            continue
        beats = master.map.beats(at)
        nearest = round(beats / STEP_BEATS) * STEP_BEATS
        errors.append(abs(at - master.map.frame(nearest)))
    return errors


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


@unittest.skipUnless(HOST and shutil.which("jackd"),
                     "the engine host or jackd is missing")
class JackTransportFollow(unittest.TestCase):
    def setUp(self):
        self.server = jackrig.JackServer(period=PERIOD, rate=RATE,
                                         synchronous=True).start()
        self.addCleanup(self.server.stop)

    def start_host(self, *commands, tempo=120):
        host = jackrig.EngineHost(HOST, self.server.name, tempo=tempo,
                                  extra=["--quantize"])
        self.addCleanup(lambda: host.process.poll() is None and host.quit())
        host.command("channel 0 0")
        for command in commands:
            host.command(command)
        self.feeder = jackrig.Feeder(self.server.name)
        self.addCleanup(self.feeder.close)
        self.recorder = jackrig.CycleRecorder(self.server.name)
        self.addCleanup(self.recorder.close)
        self.feeder.connect()
        self.recorder.connect(jackrig.OUR_OUT)
        return host

    @staticmethod
    def end_transport_program(transport):
        if transport.poll() is None:
            transport.terminate()
            transport.wait(5)
        transport.stdin.close()

    def hold_chord(self, keys=CHORD):
        for key in keys:
            self.feeder.play(0x90, key, 100)

    def release_chord(self, keys=CHORD):
        for key in keys:
            self.feeder.play(0x90, key, 0)

    def recorded(self):
        events = self.recorder.take()
        self.assertEqual(self.recorder.status()["lost"], 0)
        return events

    def test_steps_lie_on_the_masters_grid_through_a_tempo_jump_and_a_relocate(self):
        master = jackrig.TimebaseMaster(self.server.name, 133.7, RATE,
                                        PERIOD)
        self.addCleanup(master.close)
        master.client.transport_stop()
        master.client.transport_frame = 0
        host = self.start_host(FOLLOW)
        master.client.transport_start()
        time.sleep(0.2)
        self.hold_chord()
        time.sleep(2.5)
        master.next_bpm = 97.3
        time.sleep(2.0)
        relocate_at = self.recorder.frame_now()
        # Bar 13, beat 2 and a bit: off the step grid.
        master.client.transport_frame = int(master.map.frame(48 + 1.37))
        time.sleep(2.0)
        master.client.transport_stop()
        stop_frame = self.recorder.frame_now()
        time.sleep(0.5)
        events = self.recorded()

        ons = [f for f, _, _ in jackrig.note_ons(events)]
        self.assertFalse([f for f in ons if f > stop_frame + 2 * PERIOD],
                         "a note began after the transport stopped")
        errors = grid_errors(master, ons)
        self.assertNotIn(None, errors, "a note while the transport stood")
        self.assertGreater(len(errors), 40)
        print("\ntransport follow: %d steps, p99 %.3f frames, max %.3f" %
              (len(errors), percentile(errors, 0.99), max(errors)))
        self.assertLessEqual(percentile(errors, 0.99), 0.5)
        # The relocation ended what sounded before the first step there,
        # which lies on the new place's grid (checked above) after it.
        first_after = next(i for i, (f, d) in enumerate(events)
                           if f > relocate_at and len(d) == 3 and
                           d[0] & 0xF0 == 0x90 and d[2] and
                           master.transport_frame(f) is not None and
                           master.transport_frame(f) >= master.map.frame(49))
        self.assertEqual(
            jackrig.KeyBalance().add_all(events[:first_after]).sounding(), [])
        self.assertEqual(jackrig.sounding_after(events), [])
        self.assertIn("leader=2", host.command("lead"))

    def test_the_master_quitting_and_the_stop_leave_nothing_sounding(self):
        master = jackrig.TimebaseMaster(self.server.name, 150.0, RATE,
                                        PERIOD)
        self.addCleanup(master.close)
        master.client.transport_stop()
        master.client.transport_frame = 0
        self.start_host(FOLLOW)
        master.client.transport_start()
        time.sleep(0.2)
        self.hold_chord()
        time.sleep(1.0)
        watcher = jackrig.open_client("tarvel-watcher", self.server.name)
        self.addCleanup(watcher.close)
        master.close()
        quit_frame = self.recorder.frame_now()
        time.sleep(1.0)
        # Rolling on without a master: the window's tempo, 120 BPM.
        watcher.transport_stop()
        stop_frame = self.recorder.frame_now()
        time.sleep(0.5)
        events = self.recorded()
        after_quit = [f for f, _, _ in jackrig.note_ons(events)
                      if quit_frame < f < stop_frame]
        self.assertGreater(len(after_quit), 3, "no steps once the master quit")
        gaps = [b - a for a, b in zip(after_quit, after_quit[1:])]
        # Sixteenths (or the chord's steps within one) at 120 BPM.
        self.assertTrue(all(g % 6000 <= 1 or g % 6000 >= 5999 for g in gaps),
                        gaps)
        self.assertEqual(jackrig.sounding_after(events), [])
        self.assertFalse([f for f, _, _ in jackrig.note_ons(events)
                          if f > stop_frame + 2 * PERIOD])

    @unittest.skipUnless(shutil.which("jack_transport"),
                         "jack_transport is not installed")
    def test_without_a_master_roll_stop_and_relocate_follow_jack_transport(self):
        watcher = TransportWatcher(self.server.name)
        self.addCleanup(watcher.close)
        watcher.client.transport_stop()
        watcher.client.transport_frame = 0
        self.start_host(FOLLOW)
        transport = subprocess.Popen(
            jackrig.ENDS_WITH_TEST + ["jack_transport"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, text=True,
            env=dict(os.environ, JACK_DEFAULT_SERVER=self.server.name))
        self.addCleanup(self.end_transport_program, transport)

        def tell(command):
            transport.stdin.write(command + "\n")
            transport.stdin.flush()

        tell("play")
        time.sleep(0.3)
        self.hold_chord()
        time.sleep(1.5)
        relocate_frame = self.recorder.frame_now()
        # 10.26 s in, in frames: between two sixteenths at 120 BPM.
        tell("locate %d" % int(10.26 * RATE))
        time.sleep(1.5)
        tell("stop")
        time.sleep(0.3)
        stop_frame = self.recorder.frame_now()
        time.sleep(0.3)
        tell("quit")
        events = self.recorded()
        ons = [f for f, _, _ in jackrig.note_ons(events)]
        self.assertFalse([f for f in ons if f > stop_frame + 2 * PERIOD])
        # Every step on the sixteenth grid of the frame position at the
        # window's 120 BPM (6000 frames), before and after the relocation.
        at = [watcher.transport_frame(f) for f in ons]
        self.assertNotIn(None, at, "a note while the transport stood")
        self.assertGreater(len([f for f in ons if f < relocate_frame]), 5)
        # jack_transport relocates a few cycles after it was told.
        after = [f for f, a in zip(ons, at) if a >= 10.26 * RATE]
        self.assertGreater(len(after), 5)
        self.assertGreater(min(after), relocate_frame)
        for frame in at:
            self.assertLessEqual(min(frame % 6000, 6000 - frame % 6000), 0.5,
                                 "a step at transport frame %d" % frame)
        self.assertEqual(jackrig.sounding_after(events), [])

    def test_the_windows_start_and_stop_roll_and_stop_the_transport(self):
        watcher = TransportWatcher(self.server.name)
        self.addCleanup(watcher.close)
        watcher.client.transport_stop()
        watcher.client.transport_frame = 0
        host = self.start_host(FOLLOW)
        time.sleep(0.3)
        stops, runs = [], []
        for _ in range(2):
            host.command("start")
            time.sleep(0.2)
            # Stop ends what is held, as ever.
            self.hold_chord()
            time.sleep(1.0)
            state, pos = watcher.client.transport_query()
            self.assertEqual(state, jackrig.jack.ROLLING,
                             "Start left the transport standing")
            runs.append(pos["frame"])
            host.command("stop")
            stops.append(self.recorder.frame_now())
            time.sleep(0.4)
            self.assertEqual(watcher.client.transport_query()[0],
                             jackrig.jack.STOPPED, "Stop left it rolling")
        events = self.recorded()
        ons = [f for f, _, _ in jackrig.note_ons(events)]
        # The second Start rolled on from where the first Stop left it.
        self.assertGreater(runs[1], runs[0] + RATE)
        for first, last in ((0, stops[0]), (stops[0], stops[1])):
            self.assertGreater(len([f for f in ons if first < f < last]), 5,
                               (first, last, ons))
        self.assertFalse([f for f in ons if f > stops[1] + 2 * PERIOD])
        # On the sixteenth grid of the frame position at 120 BPM.
        for frame in [watcher.transport_frame(f) for f in ons]:
            self.assertIsNotNone(frame, "a note while the transport stood")
            self.assertLessEqual(min(frame % 6000, 6000 - frame % 6000), 0.5,
                                 "a step at transport frame %d" % frame)
        self.assertEqual(
            jackrig.KeyBalance().add_all(
                [e for e in events if e[0] < stops[0] + 2 * PERIOD]).sounding(),
            [])
        self.assertEqual(jackrig.sounding_after(events), [])
        self.assertIn("rolling=0", host.command("lead"))

    def test_as_tempo_master_the_transport_carries_the_windows_tempo_and_beats(self):
        watcher = jackrig.open_client("tarvel-watcher", self.server.name)
        self.addCleanup(watcher.close)
        watcher.transport_stop()
        watcher.transport_frame = 0
        host = self.start_host(TEMPO_MASTER, FOLLOW, tempo=90)
        watcher.transport_start()
        time.sleep(0.3)
        self.hold_chord()
        time.sleep(1.5)
        state, pos = watcher.transport_query()
        self.assertEqual(state, jackrig.jack.ROLLING)
        self.assertAlmostEqual(pos["beats_per_minute"], 90.0)
        beats = (pos["bar"] - 1) * 4 + pos["beat"] - 1 + \
            pos["tick"] / pos["ticks_per_beat"]
        self.assertAlmostEqual(beats, pos["frame"] / RATE * 90 / 60, places=2)
        watcher.transport_stop()
        time.sleep(0.3)
        events = self.recorded()
        ons = [f for f, _, _ in jackrig.note_ons(events)]
        self.assertGreater(len(ons), 5)
        self.assertEqual(jackrig.sounding_after(events), [])
        self.assertIn("leader=2 tempo_x100=9000", host.command("lead"))


if __name__ == "__main__":
    unittest.main()
