"""No note is left sounding on any way out of the engine host on JACK:
quitting while four arpeggiators play, MIDI Setup > OK while they play, the
JACK server dying under it. A separate recorder client keeps its own
balance of what sounds; it must end silent, and no note-off may have gone
out for a key that was not sounding."""

import os
import time
import unittest

import jackrig

HOST = os.environ.get("TARVEL_ENGINE_HOST", "tarvel_engine_host")
OBJECTS = 4
CHORDS = [[60, 64, 67], [62, 65, 69], [48, 55, 52], [72, 76, 79, 83]]
THRU_CHANNEL = 9  # no object takes it: it passes through
# The engine host's "bye" comes once the ports are closed; the last
# cycles of the server may still be on their way to the recorder.
SETTLE_S = 0.1
# The longest a step's note sounds (a sixteenth at 120 BPM), in frames.
NOTE_FRAMES = 48000 // 8


def figures(line):
    """The numbers of a host line: {"resolved": 4, ...}."""
    out = {}
    for word in line.split():
        if "=" in word:
            name, value = word.split("=", 1)
            out[name] = int(value)
    return out


class Session:
    """A server of our own, the host, the feeder and the recorder."""

    def __init__(self, test, objects=OBJECTS, external=False, prefix=(),
                 period=256, synchronous=True,
                 recorder=jackrig.CycleRecorder):
        self.test = test
        # Synchronous servers and the C recorder: what the recorder lacks
        # is ours to answer for, never a cycle it missed.
        self.server = jackrig.JackServer(period=period,
                                         synchronous=synchronous).start()
        self.host = self.feeder = self.recorder = None
        self.objects = objects
        # Note-offs of notes struck before the recorder listened.
        self.let_off = []
        self.external = external
        self.prefix = prefix
        test.addCleanup(self.close)
        self.feeder = jackrig.Feeder(self.server.name)
        self.recorder = recorder(self.server.name)
        self.start_host()

    def start_host(self):
        self.host = jackrig.EngineHost(HOST, self.server.name,
                                       objects=self.objects,
                                       external=self.external,
                                       prefix=self.prefix)
        self.feeder.connect()
        self.recorder.connect(jackrig.OUR_OUT)

    def play_chords(self):
        for channel, keys in enumerate(CHORDS[:self.objects]):
            for key in keys:
                self.feeder.play(0x90 | channel, key, 100)
        # Held on the keyboard, sounding through MIDI Thru.
        self.feeder.play(0x90 | THRU_CHANNEL, 40, 90)

    def quit_host(self):
        """Quits the host; returns the figures of its last line."""
        self.test.assertEqual(self.host.quit(), 0)
        line = self.host.expect("bye", 2)
        time.sleep(SETTLE_S)
        return figures(line)

    def check_silent(self, events, what):
        balance = jackrig.KeyBalance().add_all(events)
        balance.idle_note_offs = [e for e in balance.idle_note_offs
                                  if e not in self.let_off]
        self.test.assertEqual(balance.sounding(), [], what + ": left sounding")
        self.test.assertEqual(balance.idle_note_offs, [],
                              what + ": note-offs of keys not sounding")
        return balance

    def connect_recorder_counting_missed(self):
        """Connects the recorder to our output while we play: the notes our
        port struck before the connection took hold are not in the
        recording, and their note-offs will look idle. Returns the frame
        from which the recording is whole and how many notes sounded at
        our port around the connection (at most that many such
        note-offs)."""
        before = self.host.status("sounding")
        self.recorder.connect(jackrig.OUR_OUT)
        connected = self.recorder.frame_now()
        return connected, max(before, self.host.status("sounding"))

    def check_silent_unless_a_cycle_was_lost(self, events, what,
                                             listening=None):
        """As check_silent; but a recorder that lost a cycle (the server
        skipped it) misses what our port sent in it (a note-off, then a
        note-on of that key looks restruck, or a note-on, whose note-off
        then looks idle): then what our port knows it sent must be silent
        instead. listening: connect_recorder_counting_missed()'s answer;
        note-offs of notes struck before it are let off."""
        balance = jackrig.KeyBalance().add_all(events)
        if listening:
            connected, sounding = listening
            early = [e for e in balance.idle_note_offs
                     if e[0] < connected + NOTE_FRAMES]
            self.test.assertLessEqual(
                len(early), sounding, "%s: %d note-offs of keys not "
                "sounding, %d notes sounded when the recorder connected" %
                (what, len(early), sounding))
            if early:
                print("\n%s: %d note-offs of notes struck before the "
                      "recorder connected" % (what, len(early)))
            self.let_off += early
            balance.idle_note_offs = [e for e in balance.idle_note_offs
                                      if e not in early]
        unbalanced = (balance.sounding() or balance.idle_note_offs or
                      balance.restruck)
        if unbalanced and self.recorder.gaps:
            print("\n%s: the recorder missed %d stretches of cycles "
                  "(sounding %s, idle note-offs %d, restruck %d)" %
                  (what, len(self.recorder.gaps), balance.sounding(),
                   len(balance.idle_note_offs), len(balance.restruck)))
            self.test.assertEqual(self.host.status("sounding"), 0,
                                  what + ": left sounding at our port")
            return True
        self.test.assertEqual(balance.sounding(), [], what + ": left sounding")
        self.test.assertEqual(balance.idle_note_offs, [],
                              what + ": note-offs of keys not sounding")
        self.test.assertEqual(balance.restruck, [], what + ": restruck")
        return False

    def play_then_kill_server(self, restart_after_s):
        """Plays, kills the server as a crash would, and starts a new one
        under the same name with a recorder on it (not yet connected)."""
        self.host.command("start")
        time.sleep(0.1)
        self.play_chords()
        time.sleep(0.6)
        played = self.recorder.take()
        for client in (self.feeder, self.recorder):
            client.close()
        self.feeder = self.recorder = None
        self.server.kill()
        time.sleep(restart_after_s)
        self.server = jackrig.JackServer(synchronous=True).start()
        self.recorder = jackrig.CycleRecorder(self.server.name)
        return played

    def release_chords(self):
        """The keys still down on the keyboard go up: the next host starts
        afresh."""
        for channel, keys in enumerate(CHORDS[:self.objects]):
            for key in keys:
                self.feeder.play(0x80 | channel, key, 0)
        self.feeder.play(0x80 | THRU_CHANNEL, 40, 0)
        time.sleep(0.05)

    def close(self):
        jackrig.close_all(self.host, (self.feeder, self.recorder), self.server)


class Oversleeper:
    """A client that oversleeps in every other process call: on a
    synchronous server each such cycle ends late (an xrun), and the frames
    then run slower than the wall clock."""

    def __init__(self, server, sleep_s):
        self.client = jackrig.open_client("tarvel-oversleeper", server)
        self.calls = 0

        def process(frames):
            self.calls += 1
            if self.calls % 2 == 0:
                time.sleep(sleep_s)

        self.client.set_process_callback(process)
        self.client.activate()

    def close(self):
        self.client.deactivate()
        self.client.close()


class NothingLeftSounding(unittest.TestCase):
    # The exit flush sends its note-offs at once, behind the notes queued
    # for the output latency; the close must deliver all of them. Quit at
    # several moments of the arpeggio's step.
    def test_quitting_while_four_arpeggiators_play(self):
        session = Session(self)
        totals = {"resolved": 0, "suppressed": 0}
        drains_us = []
        for round, play_s in enumerate([0.8, 0.93, 1.07]):
            if round:
                session.start_host()
            session.host.command("start")
            time.sleep(0.1)
            session.play_chords()
            time.sleep(play_s)
            figures_at_exit = session.quit_host()
            events = session.recorder.take()
            for channel in range(OBJECTS):
                self.assertGreaterEqual(
                    len(jackrig.note_ons(events, channel)), 4,
                    "object %d did not play" % channel)
            session.check_silent(events, "round %d" % round)
            drains_us.append(figures_at_exit["drain_us"])
            for name in totals:
                totals[name] += figures_at_exit[name]
            session.release_chords()
        # The held Thru note, at least, was ended by the close itself.
        self.assertGreaterEqual(totals["resolved"], 3)
        print("\nquit while playing: resolved %(resolved)d, "
              "suppressed %(suppressed)d note-offs over 3 exits" % totals +
              "; the close waited %s us" % drains_us)

    # Period 64 and a client that oversleeps (some 250 xruns a second): the
    # frame clock falls behind the wall clock, and what the exit queues
    # falls due on it long after the close's limit on the wall. The exit's
    # note-offs go out all the same, in the next cycle. The server is
    # synchronous and the recorder one in C, so that it gets every cycle.
    def test_quitting_while_cycles_run_late(self):
        session = Session(self, period=64, synchronous=True,
                          recorder=jackrig.CycleRecorder)
        oversleeper = Oversleeper(session.server.name, 0.002)
        self.addCleanup(oversleeper.close)
        drains_us, xruns = [], []
        for round, play_s in enumerate([0.8, 0.87, 0.93, 1.0, 1.07]):
            if round:
                session.start_host()
            session.host.command("start")
            time.sleep(0.1)
            session.play_chords()
            time.sleep(play_s)
            xruns.append(session.host.status("xruns"))
            figures_at_exit = session.quit_host()
            events = session.recorder.take()
            seen = session.recorder.status()
            self.assertEqual((seen["gaps"], seen["lost"]), (0, 0),
                             "the recorder lost cycles or events: %s" % seen)
            session.check_silent(events, "round %d" % round)
            drains_us.append(figures_at_exit["drain_us"])
            session.release_chords()
        print("\nquit while cycles run late: %s xruns; the close waited %s us"
              % (xruns, drains_us))

    def test_midi_setup_ok_while_playing(self):
        session = Session(self)
        session.host.command("start")
        time.sleep(0.1)
        session.play_chords()
        time.sleep(0.5)
        for pause_s in [0.31, 0.17, 0.42, 0.05, 0.26]:
            session.host.command("reopen")
            time.sleep(pause_s)
        session.host.command("stop")
        # The first close ended the held Thru note; its key's release now
        # ends nothing. A note struck after the reopens sounds on both
        # sides.
        session.feeder.play(0x80 | THRU_CHANNEL, 40, 0)
        session.feeder.play(0x90 | THRU_CHANNEL, 41, 90)
        time.sleep(0.2)
        figures_now = figures(session.host.command("status"))
        events = session.recorder.take()
        balance = jackrig.KeyBalance().add_all(events)
        self.assertEqual(balance.sounding(), [(THRU_CHANNEL, 41)])
        self.assertEqual(figures_now["sounding"], 1)
        self.assertEqual(balance.idle_note_offs, [])
        # Each close ended its notes: a later note-on never finds its key
        # still sounding.
        self.assertEqual(balance.restruck, [])
        for channel in range(OBJECTS):
            self.assertGreaterEqual(len(jackrig.note_ons(events, channel)), 8)
        figures_at_exit = session.quit_host()
        session.check_silent(events + session.recorder.take(), "exit")
        print("\nMIDI Setup OK x5: resolved %d, suppressed %d note-offs" %
              (figures_at_exit["resolved"], figures_at_exit["suppressed"]))


class JackServerDeath(unittest.TestCase):
    # The server dies while notes sound; a new one starts under the same
    # name. The host must exit cleanly, and nothing of the old session may
    # reach the new server: no note-offs the engine still owes, no notes.
    def test_killed_server_then_reopen_and_quit_leaves_nothing_stale(self):
        session = Session(self)
        self.assertTrue(jackrig.note_ons(session.play_then_kill_server(0.5)))
        time.sleep(0.3)
        # MIDI Setup > OK: the output opens on the new server; the engine's
        # objects still hold their chords and go on playing there.
        session.host.command("reopen")
        listening = session.connect_recorder_counting_missed()
        time.sleep(0.6)
        session.host.command("stop")
        time.sleep(0.2)
        events = session.recorder.take()
        self.assertTrue(jackrig.note_ons(events), "nothing played anew")
        lost = session.check_silent_unless_a_cycle_was_lost(
            events, "after the restart", listening)
        figures_at_exit = session.quit_host()
        at_exit = session.recorder.take()
        if lost:
            # Silent at our port before the quit: the exit plays nothing.
            self.assertEqual(jackrig.note_ons(at_exit), [], "exit")
        else:
            session.check_silent(events + at_exit, "exit")
        print("\nserver death: resolved %d, suppressed %d note-offs" %
              (figures_at_exit["resolved"], figures_at_exit["suppressed"]))

    def test_killed_server_then_quit_sends_nothing_to_a_new_one(self):
        session = Session(self)
        self.assertTrue(jackrig.note_ons(session.play_then_kill_server(0.3)))
        started = time.monotonic()
        session.quit_host()
        self.assertLess(time.monotonic() - started, 5.0)
        self.assertEqual(session.recorder.take(), [])


if __name__ == "__main__":
    unittest.main()
