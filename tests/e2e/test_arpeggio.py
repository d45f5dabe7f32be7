"""The engine end to end on a JACK server: a chord played into our virtual
input comes back from our virtual output as an arpeggio."""

import os
import time
import unittest

import jackrig

HOST = os.environ.get("TARVEL_ENGINE_HOST", "tarvel_engine_host")
RATE = 48000
SIXTEENTH_FRAMES = RATE * 60 // 120 // 4  # 120 BPM
# Steps must keep the grid to well under a millisecond on a realtime
# server; the benchmark measures how much better. A server without realtime
# scheduling lets its frame clock stray from real time by a few hundred
# frames now and then, so the tests then allow more.
REALTIME_TOLERANCE_FRAMES = RATE // 1000
NON_REALTIME_TOLERANCE_FRAMES = 3 * RATE // 1000
CHANNEL = 0
FOREIGN_CHANNEL = 5


class Rig:
    def __init__(self, interval_ms=6):
        self.server = jackrig.JackServer(rate=RATE).start()
        self.base_tolerance = (REALTIME_TOLERANCE_FRAMES
                               if self.server.realtime
                               else NON_REALTIME_TOLERANCE_FRAMES)
        try:
            self.host = jackrig.EngineHost(HOST, self.server.name,
                                           interval_ms=interval_ms)
            self.feeder = jackrig.Feeder(self.server.name)
            # The C recorder keeps every cycle it is given and tells those
            # the server skipped, however busy the machine.
            self.recorder = jackrig.CycleRecorder(
                self.server.name, path=jackrig.recorder_path(HOST))
            self.feeder.connect()
            self.recorder.connect(jackrig.OUR_OUT)
            self.xruns_at_start = self.host.status("xruns")
        except Exception:
            self.server.stop()
            raise

    @property
    def tolerance(self):
        """An xrun (a busy machine running other tests) moves JACK's frame
        clock against real time by up to a period; the steps follow real
        time. Only then a period more is allowed."""
        if self.host.status("xruns") == self.xruns_at_start:
            return self.base_tolerance
        return self.base_tolerance + self.server.period

    def account(self):
        """What the host, the feeder and the recorder saw, for a failure
        to tell a loss of the rig's from ours."""
        return "host: %s; feeder played %d messages; recorder: %s, gaps %s" % (
            self.host.command("status"), len(self.feeder.played_frames),
            self.recorder.status(), self.recorder.gaps)

    def chord(self, keys, velocity=100):
        for key in keys:
            self.feeder.play(0x90 | CHANNEL, key, velocity)

    def release(self, keys):
        for key in keys:
            self.feeder.play(0x80 | CHANNEL, key, 0)

    def close(self):
        # Clients before the server, and wait for it to exit.
        try:
            if self.host.process.poll() is None:
                self.host.quit()
        finally:
            for client in (self.feeder, self.recorder):
                if client is not None:
                    try:
                        client.close()
                    except Exception:
                        pass
            self.server.stop()


class ArpeggioOnJack(unittest.TestCase):
    def setUp(self):
        self.rig = Rig()
        self.addCleanup(self.rig.close)

    def check_steps(self, ons, expected_keys):
        keys = [key for _, key, _ in ons]
        self.assertEqual(keys[:len(expected_keys)], expected_keys)
        tolerance = self.rig.tolerance
        for earlier, later in zip(ons, ons[1:]):
            self.assertAlmostEqual(later[0] - earlier[0], SIXTEENTH_FRAMES,
                                   delta=tolerance)

    def test_a_chord_comes_back_as_its_arpeggio_and_stops_silent(self):
        rig = self.rig
        rig.host.command("start")
        time.sleep(0.2)
        # Played in another order than the pattern's: Up sorts them.
        rig.chord([64, 60, 67])
        time.sleep(2.0)
        rig.feeder.play(0x90 | FOREIGN_CHANNEL, 72, 90)
        time.sleep(0.1)
        rig.feeder.play(0x80 | FOREIGN_CHANNEL, 72, 0)
        time.sleep(0.3)
        rig.release([64, 60, 67])
        time.sleep(0.3)
        rig.host.command("stop")
        time.sleep(0.3)
        events = rig.recorder.take()

        ons = jackrig.note_ons(events, CHANNEL)
        self.assertGreaterEqual(len(ons), 15, rig.account())
        self.check_steps(ons, [60, 64, 67] * 5)

        # Every step is switched off before the next one starts.
        for (frame, key, _), (next_frame, _, _) in zip(ons, ons[1:]):
            offs = [f for f, d in events
                    if jackrig.is_note_off(d) and d[0] & 0x0F == CHANNEL and
                    d[1] == key and frame < f <= next_frame]
            self.assertTrue(offs, "step at %d, key %d not ended" % (frame, key))

        # A channel that no object takes passes through with MIDI Thru.
        thru = [d for _, d in events if d[0] & 0x0F == FOREIGN_CHANNEL]
        self.assertIn(bytes([0x90 | FOREIGN_CHANNEL, 72, 90]), thru)
        self.assertIn(bytes([0x80 | FOREIGN_CHANNEL, 72, 0]), thru)

        self.assertEqual(jackrig.sounding_after(events), [])

    def test_stop_while_keys_are_held_silences_everything(self):
        rig = self.rig
        rig.host.command("start")
        time.sleep(0.2)
        rig.chord([60, 64, 67])
        time.sleep(1.0)
        rig.host.command("stop")
        time.sleep(0.5)
        events = rig.recorder.take()
        self.assertGreaterEqual(len(jackrig.note_ons(events, CHANNEL)), 5,
                                rig.account())
        self.assertEqual(jackrig.sounding_after(events), [])
        # Nothing more plays while stopped, though the keys are still down.
        time.sleep(0.5)
        self.assertEqual(jackrig.note_ons(rig.recorder.take(), CHANNEL), [])
        rig.release([60, 64, 67])

    # The MIDI Setup dialog kills the timer and starts it with the new
    # interval while the arpeggio plays: the engine catches up from its own
    # clock, so no step is lost or doubled. The output latency follows the
    # interval: a longer one makes one step late once; a shorter one waits
    # for a pause, so the steps keep their grid.
    def test_changing_the_timer_interval_while_playing_keeps_every_step(self):
        rig = self.rig
        rig.host.command("start")
        time.sleep(0.2)
        rig.chord([60, 64, 67])
        for interval in (1, 20, 6, 3):
            time.sleep(0.7)
            rig.host.command("interval %d" % interval)
        time.sleep(0.7)
        rig.host.command("stop")
        time.sleep(0.3)
        events = rig.recorder.take()
        ons = jackrig.note_ons(events, CHANNEL)
        self.assertGreaterEqual(len(ons), 25, rig.account())
        keys = [key for _, key, _ in ons]
        self.assertEqual(keys, ([60, 64, 67] * 20)[:len(keys)])
        late = []
        tolerance = rig.tolerance
        for earlier, later in zip(ons, ons[1:]):
            error = later[0] - earlier[0] - SIXTEENTH_FRAMES
            if abs(error) > tolerance:
                late.append(error)
        self.assertLessEqual(len(late), 1, late)
        for error in late:  # the change from 6 to 20 ms
            self.assertGreater(error, 0)
            self.assertLessEqual(error, (20 - 6 + 1) * RATE // 1000)
        self.assertEqual(jackrig.sounding_after(events), [])


class JackServerDeath(unittest.TestCase):
    def test_the_host_keeps_running_and_exits_cleanly(self):
        rig = Rig()
        self.addCleanup(rig.close)
        rig.host.command("start")
        time.sleep(0.2)
        rig.chord([60, 64, 67])
        time.sleep(0.5)
        self.assertTrue(jackrig.note_ons(rig.recorder.take(), CHANNEL))
        for client in (rig.feeder, rig.recorder):
            client.close()
        rig.feeder = rig.recorder = None
        rig.server.kill()
        time.sleep(1.0)
        # Still running: the timer goes on, sends are dropped.
        self.assertIn("status", rig.host.command("status"))
        rig.host.command("interval 1")
        time.sleep(0.2)
        self.assertEqual(rig.host.quit(), 0)


if __name__ == "__main__":
    unittest.main()
