"""Input on JACK that the engine's 255-message queue cannot take at once:
a panic of 2,000 note-offs in one cycle arrives whole and leaves nothing
sounding; malformed messages never reach the engine or MIDI Thru."""

import os
import sys
import time
import unittest

import jackrig

HOST = os.environ.get("TARVEL_ENGINE_HOST", "tarvel_engine_host")
RATE = 48000
# A long period, so that the feeder writes the whole panic in one cycle.
PERIOD = 1024
CHANNEL = 0  # object 0's
HELD = [60, 64, 67]
PANIC_KEYS = 125  # on each of the 16 channels: 2,000 note-offs
SETTLE_LIMIT_S = 5.0


def panic():
    return [bytes([0x80 | channel, key, 0])
            for channel in range(16) for key in range(PANIC_KEYS)]


class InputOnJack(unittest.TestCase):
    def setUp(self):
        self.server = jackrig.JackServer(period=PERIOD, rate=RATE).start()
        self.addCleanup(self.server.stop)
        self.host = jackrig.EngineHost(HOST, self.server.name)
        self.addCleanup(self._quit_host)
        self.feeder = jackrig.Feeder(self.server.name)
        self.addCleanup(self.feeder.close)
        self.recorder = jackrig.Recorder(self.server.name)
        self.addCleanup(self.recorder.close)
        self.feeder.connect()
        self.recorder.connect(jackrig.OUR_OUT)

    def _quit_host(self):
        if self.host.process.poll() is None:
            self.assertEqual(self.host.quit(), 0)

    def record_until(self, done, limit_s=SETTLE_LIMIT_S):
        """Everything recorded until done(events) holds or the limit."""
        events = []
        end = time.monotonic() + limit_s
        while time.monotonic() < end:
            events += self.recorder.take()
            if done(events):
                break
            time.sleep(0.05)
        time.sleep(0.2)  # whatever follows at once
        return events + self.recorder.take()

    def sound_foreign_notes(self, channels):
        for channel in channels:
            for key in (36, 48, 72):
                self.feeder.play(0x90 | channel, key, 90)

    def note_offs_after(self, events, frame):
        return {(d[0] & 0x0F, d[1]) for f, d in events
                if f >= frame and jackrig.is_note_off(d)}

    def run_panic(self, expected_offs):
        start = self.recorder.frame_now()
        self.feeder.play_in_one_cycle(panic())
        events = self.record_until(
            lambda ev: expected_offs <= self.note_offs_after(ev, start))
        return start, events

    def report(self, what):
        held = self.host.status("held")
        peak = self.host.status("held_peak")
        dropped = self.host.status("dropped")
        print("\n%s: held %d, most held at once %d, dropped %d" %
              (what, held, peak, dropped), file=sys.stderr)
        return held, peak, dropped

    def test_a_panic_while_playing_ends_every_note_and_passes_every_off(self):
        self.host.command("start")
        time.sleep(0.2)
        for key in HELD:
            self.feeder.play(0x90 | CHANNEL, key, 100)
        self.sound_foreign_notes(range(1, 16))
        time.sleep(1.0)
        before = self.recorder.take()
        self.assertTrue(jackrig.note_ons(before, CHANNEL))
        self.assertTrue(jackrig.sounding_after(before))

        # Keys the object does not hold pass on its channel too.
        expected = {(c, k) for c in range(16) for k in range(PANIC_KEYS)
                    if not (c == CHANNEL and k in HELD)}
        start, events = self.run_panic(expected)
        missing = expected - self.note_offs_after(events, start)
        self.assertEqual(missing, set(), "%d missing, %s" %
                         (len(missing), sorted(missing)[:20]))
        self.host.command("stop")
        events += self.record_until(lambda ev: False, 0.3)
        self.assertEqual(jackrig.sounding_after(before + events), [])
        # Nothing plays after the panic: the object holds no key.
        late = [e for e in jackrig.note_ons(events, CHANNEL)
                if e[0] > start + RATE // 10]
        self.assertEqual(late, [])
        held, peak, dropped = self.report("panic while playing")
        self.assertEqual(dropped, 0)
        self.assertGreater(held, 0)

    def test_a_panic_while_stopped_passes_every_off(self):
        self.sound_foreign_notes(range(16))
        time.sleep(0.3)
        before = self.recorder.take()
        self.assertEqual(len(jackrig.sounding_after(before)), 16 * 3)
        expected = {(c, k) for c in range(16) for k in range(PANIC_KEYS)}
        start, events = self.run_panic(expected)
        self.assertEqual(expected - self.note_offs_after(events, start),
                         set())
        self.assertEqual(jackrig.sounding_after(before + events), [])
        held, peak, dropped = self.report("panic while stopped")
        self.assertEqual(dropped, 0)
        self.assertGreater(held, 0)

    def test_malformed_input_reaches_neither_the_engine_nor_midi_thru(self):
        self.host.command("start")
        time.sleep(0.2)
        malformed = [
            [0x90 | CHANNEL, 0xC8, 100],  # key byte 0xC8, object's channel
            [0x95, 0xC8, 100],            # the same on a foreign channel
            [0x90 | CHANNEL, 60, 0x80],   # velocity byte 0x80
            [0xC5, 0x90],                 # program byte 0x90
            [0x85, 60],                   # note-off cut short
            [0x95, 60, 100, 0],           # a fourth byte
            [0x3C],                       # a stray data byte
        ]
        for data in malformed:
            self.feeder.play(*data)
        time.sleep(0.1)
        self.feeder.play(0x95, 70, 90)  # a well-formed one, passed
        self.feeder.play(0x85, 70, 0)
        events = self.record_until(
            lambda ev: any(jackrig.is_note_off(d) and d[0] == 0x85
                           for _, d in ev))
        time.sleep(0.5)
        events += self.recorder.take()
        self.assertEqual([d for _, d in events],
                         [bytes([0x95, 70, 90]), bytes([0x85, 70, 0])])
        self.assertEqual(self.host.status("malformed"), len(malformed))


if __name__ == "__main__":
    unittest.main()
