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
FOREIGN_KEYS = (36, 48, 72)  # sounded through MIDI Thru before the panic
QUEUE_ROOM = 255  # the engine's input queue takes this many at once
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
            for key in FOREIGN_KEYS:
                self.feeder.play(0x90 | channel, key, 90)

    def note_offs_after(self, events, frame):
        return [(d[0] & 0x0F, d[1]) for f, d in events
                if f >= frame and jackrig.is_note_off(d)]

    def run_panic(self, sounding):
        """Plays the panic; returns its frame, what was recorded and how
        many of its note-offs went out or were left out by the ports for a
        key that did not sound."""
        suppressed = self.host.status("suppressed")
        start = self.recorder.frame_now()
        self.feeder.play_in_one_cycle(panic())
        events = self.record_until(
            lambda ev: set(sounding) <= set(self.note_offs_after(ev, start)))
        time.sleep(0.3)
        events += self.recorder.take()
        offs = self.note_offs_after(events, start)
        missing = set(sounding) - set(offs)
        if missing and self.recorder.xrun_frames:
            # The recorder lost a cycle of the burst in an xrun: what our
            # port knows it sent must be silent instead, and the count of
            # what passed cannot be judged from the recording.
            print("\nthe recorder lost a cycle in one of %d xruns "
                  "(%d keys not seen ending)" %
                  (len(self.recorder.xrun_frames), len(missing)),
                  file=sys.stderr)
            self.assertEqual(self.host.status("sounding"), 0)
            return start, None, None
        self.assertFalse(missing, "%d sounding keys not ended, %s" %
                         (len(missing), sorted(missing)[:10]))
        passed = len(offs) + self.host.status("suppressed") - suppressed
        return start, events, passed

    def report(self, what):
        held = self.host.status("held")
        peak = self.host.status("held_peak")
        dropped = self.host.status("dropped")
        print("\n%s: held %d, most held at once %d, dropped %d" %
              (what, held, peak, dropped), file=sys.stderr)
        self.assertEqual(dropped, 0)
        # How much of the burst waited in the hold depends on how fast the
        # engine's timer drained the queue while it arrived (on an idle fast
        # machine only a few hundred); it never holds what the queue took.
        self.assertLessEqual(peak, len(panic()) - QUEUE_ROOM)
        self.assertGreaterEqual(held, peak)

    def test_a_panic_while_playing_ends_every_note_and_passes_every_off(self):
        self.host.command("start")
        time.sleep(0.2)
        for key in HELD:
            self.feeder.play(0x90 | CHANNEL, key, 100)
        self.sound_foreign_notes(range(1, 16))
        time.sleep(1.0)
        before = self.recorder.take()
        self.assertTrue(jackrig.note_ons(before, CHANNEL))
        sounding = jackrig.sounding_after(before)
        self.assertGreaterEqual(len(sounding), 15 * len(FOREIGN_KEYS))

        start, events, passed = self.run_panic(
            [s for s in sounding if s[0] != CHANNEL])
        if passed is None:
            self.host.command("stop")
            self.report("panic while playing")
            return
        # Every note-off of a key the object does not hold went to the
        # output; the object answers the three it holds with what sounds.
        self.assertGreaterEqual(passed, len(panic()) - len(HELD))
        self.assertLessEqual(passed, len(panic()))
        self.host.command("stop")
        events += self.record_until(lambda ev: False, 0.3)
        self.assertEqual(jackrig.sounding_after(before + events), [])
        # Nothing plays after the panic: the object holds no key.
        late = [e for e in jackrig.note_ons(events, CHANNEL)
                if e[0] > start + RATE // 10]
        self.assertEqual(late, [])
        self.report("panic while playing")

    def test_a_panic_while_stopped_passes_every_off(self):
        self.sound_foreign_notes(range(16))
        time.sleep(0.3)
        before = self.recorder.take()
        sounding = jackrig.sounding_after(before)
        self.assertEqual(len(sounding), 16 * len(FOREIGN_KEYS))
        _, events, passed = self.run_panic(sounding)
        if passed is not None:
            # While stopped every message passes straight to the output.
            self.assertEqual(passed, len(panic()))
            self.assertEqual(jackrig.sounding_after(before + events), [])
        self.report("panic while stopped")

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


# A short period, so that the constant latency an external clock asks for
# (8 ms) would be several cycles.
THRU_PERIOD = 64
THRU_KEYS = range(60, 72)
# A message fed in one cycle reaches us in that cycle or, by the order of
# the clients in the graph, the next; the engine passes it on at its clock
# of that cycle, which reads the cycle's end plus the 4 ms look-ahead, to
# the millisecond.
LOOK_AHEAD_FRAMES = 4 * RATE // 1000
THRU_LAG_FRAMES = 2 * THRU_PERIOD + LOOK_AHEAD_FRAMES + RATE // 1000


class ThruOnJack(unittest.TestCase):
    # On a synchronous server with the C recorder no cycle is lost, however
    # loaded the machine: every key must come back, and a key whose lag
    # cannot be judged (an xrun near it moves the frame clock against real
    # time) is played again, up to this many times over.
    KEY_ROUNDS = 4
    ARRIVAL_LIMIT_S = 2.0

    def play_and_wait(self, feeder, recorder, data):
        """Plays one message; returns the frame it was fed at and the
        frame it came back at (None when it never came)."""
        feeder.play(*data)
        end = time.monotonic() + self.ARRIVAL_LIMIT_S
        while time.monotonic() < end:
            time.sleep(0.01)
            if len(feeder.played_frames) == self.fed_count + 1:
                break
        self.fed_count = len(feeder.played_frames)
        fed = feeder.played_frames[-1]
        while time.monotonic() < end:
            got = [f for f, d in recorder.take() if d == bytes(data)]
            if got:
                return fed, got[0]
            time.sleep(0.01)
        return fed, None

    def test_midi_thru_goes_out_in_the_cycle_its_message_came_in(self):
        _, host, feeder, recorder = jackrig.played_and_recorded(
            self, HOST, THRU_PERIOD, synchronous=True, cycle_recorder=True)
        self.fed_count = 0
        lags = []
        left_out = 0
        for key in list(THRU_KEYS) * self.KEY_ROUNDS:
            if len(lags) >= len(THRU_KEYS):
                break
            for data in ((0x95, key, 90), (0x85, key, 0)):
                fed, came = self.play_and_wait(feeder, recorder, data)
                # The recorder keeps every cycle: a message that did not
                # come back was lost by us.
                self.assertIsNotNone(
                    came, "%s fed at frame %d never came back (recorder: "
                    "%s; lost by the program)" % (list(data), fed,
                                                 recorder.status()))
                if any(abs(x - fed) < 4 * THRU_PERIOD
                       for x in recorder.xrun_frames):
                    left_out += 1
                else:
                    lags.append(came - fed)
        print("\nThru lags %d to %d frames, %d messages near xruns left "
              "out" % (min(lags, default=0), max(lags, default=0), left_out),
              file=sys.stderr)
        self.assertGreaterEqual(
            len(lags), len(THRU_KEYS),
            "%d of %d messages near xruns: %s" %
            (left_out, left_out + len(lags), lags))
        for lag in lags:
            self.assertGreaterEqual(lag, 0)
            self.assertLessEqual(lag, THRU_LAG_FRAMES, lags)
        self.assertEqual(host.quit(), 0)


# A steady stream as a busy MIDI cable carries it (3,000 messages a second,
# about its limit), on all 16 channels, note pairs and sustain pedal
# presses; the object plays on channel 0, the other 15 pass through MIDI
# Thru. Synchronous server and the C recorder: a cycle is never lost to
# the machine's load, only by us.
FLOOD_RATE = 3000
FLOOD_SECONDS = 5.0
FLOOD_PERIODS = (64, 256)
PEDAL_EVERY = 16  # a pedal press (down, later up) per this many messages
SUSTAIN = 64


def flood_message(n):
    """The nth message of the flood: channels in turn; on each channel a
    note-on, its note-off, and now and then the pedal down or up, so that
    every note-off ends a sounding key (none is left out as ending
    nothing)."""
    channel = n % 16
    step = n // 16
    if step % PEDAL_EVERY == PEDAL_EVERY - 1:
        down = (step // PEDAL_EVERY) % 2 == 0
        return bytes([0xB0 | channel, SUSTAIN, 127 if down else 0])
    key = 36 + (step // 2) % 48
    if step % 2 == 0:
        return bytes([0x90 | channel, key, 64 + step % 60])
    return bytes([0x80 | channel, key, 0])


class Flooder:
    """Plays FLOOD_RATE messages a second into our input, spread over each
    cycle's frames; keeps every message it wrote, in order."""

    def __init__(self, server, rate, name="tarvel-flooder"):
        self.client = jackrig.open_client(name, server)
        self.port = self.client.midi_outports.register("flood")
        self.rate = rate
        self.limit = 0
        self.owed = 0.0
        self.sent = []
        self.client.set_process_callback(self._process)
        self.client.activate()

    def _process(self, frames):
        self.port.clear_buffer()
        if len(self.sent) >= self.limit:
            return
        self.owed += self.rate * frames / RATE
        n = min(int(self.owed), self.limit - len(self.sent))
        self.owed -= n
        for i in range(n):
            data = flood_message(len(self.sent))
            self.port.write_midi_event(i * frames // n, data)
            self.sent.append(data)

    def play(self, count):
        self.limit = count

    def done(self):
        return len(self.sent) >= self.limit

    def close(self):
        self.client.deactivate()
        self.client.close()


def thru_by_channel(messages):
    out = {}
    for data in messages:
        if data[0] & 0x0F != CHANNEL:
            out.setdefault(data[0] & 0x0F, []).append(bytes(data))
    return out


def first_difference(sent, got):
    for i, (a, b) in enumerate(zip(sent, got)):
        if a != b:
            return i
    return min(len(sent), len(got))


class ThruUnderFlood(unittest.TestCase):
    def run_flood(self, period):
        server = jackrig.JackServer(period=period, rate=RATE,
                                    synchronous=True).start()
        self.addCleanup(server.stop)
        host = jackrig.EngineHost(HOST, server.name)
        self.addCleanup(lambda: host.process.poll() is None and host.quit())
        flooder = Flooder(server.name, FLOOD_RATE)
        self.addCleanup(flooder.close)
        recorder = jackrig.CycleRecorder(server.name)
        self.addCleanup(recorder.close)
        flooder.client.connect(flooder.port, jackrig.OUR_IN)
        recorder.connect(jackrig.OUR_OUT)
        host.command("start")
        time.sleep(0.3)
        recorder.take()
        count = int(FLOOD_RATE * FLOOD_SECONDS)
        flooder.play(count)
        end = time.monotonic() + FLOOD_SECONDS * 4 + 10
        while not flooder.done() and time.monotonic() < end:
            time.sleep(0.1)
        self.assertTrue(flooder.done(), "the flooder played %d of %d" %
                        (len(flooder.sent), count))
        time.sleep(0.5)  # the last cycles' Thru
        events = recorder.take()
        got = thru_by_channel(d for _, d in events)
        sent = thru_by_channel(flooder.sent)
        status = host.command("status")
        figures = recorder.status()
        missing = {c: len(sent[c]) - len(got.get(c, [])) for c in sent}
        lost = sum(max(0, m) for m in missing.values())
        print("\nperiod %d: %d Thru messages sent, %d lost; recorder %s; "
              "host %s" % (period, sum(map(len, sent.values())), lost,
                           figures, status), file=sys.stderr)
        # On a synchronous server the recorder gets every cycle; had it
        # missed one or run out of room, the loss would be its own.
        self.assertEqual((figures["gaps"], figures["lost"]), (0, 0),
                         "the recorder lost cycles or events: %s" % figures)
        for channel in sorted(sent):
            theirs = got.get(channel, [])
            at = first_difference(sent[channel], theirs)
            self.assertTrue(
                sent[channel] == theirs,
                "channel %d: %d sent, %d recorded, first difference at "
                "message %d (sent %s, recorded %s); lost by the program, "
                "not the recorder; host %s" %
                (channel + 1, len(sent[channel]), len(theirs), at,
                 sent[channel][at:at + 3], theirs[at:at + 3], status))
        self.assertEqual(host.status("dropped"), 0)
        host.command("stop")
        self.assertEqual(host.quit(), 0)

    def test_nothing_passed_through_is_lost_at_a_cables_rate(self):
        for period in FLOOD_PERIODS:
            with self.subTest(period=period):
                try:
                    self.run_flood(period)
                finally:
                    self.doCleanups()  # this period's server gives way


if __name__ == "__main__":
    unittest.main()
