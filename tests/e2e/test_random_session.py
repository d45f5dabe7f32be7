"""A randomized session on JACK: keys, the sustain pedal, the external clock
with Start, Continue, Stop and Song Position, panel channel changes, MIDI
Setup > OK reopening the output, the window's Stop. At quiet moments and at
the end, what our output ports count as sounding and what an independent
recorder counts must agree, and the end is silent. Once more with every
thread of the host on one core (taskset -c 0): it must finish, so no
real-time thread may starve on a lock.

TARVEL_SESSION_SEED replays a session; the seed is in every failure."""

import os
import random
import time
import unittest

import jackrig
import test_sounding
import windowrig

OPERATIONS = 220
QUIET_CHECKS = 3
OBJECTS = 2  # channels 1 and 2 arpeggiate, 3 and 4 pass through
CHANNELS = 4
QUIET_S = 0.3
MIDI_CONTINUE, MIDI_STOP, SONG_POSITION = 0xFB, 0xFC, 0xF2
# A server cycle that runs late (an xrun, on a machine busy with other
# work) may skip the recorder while our port sent: the recorder then
# misses what that cycle carried. A long period makes that rare; a check
# across an xrun compares nothing.
PERIOD = 1024


class RandomSession:
    def __init__(self, test, prefix=()):
        self.test = test
        self.seed = int(os.environ.get("TARVEL_SESSION_SEED",
                                       random.randrange(1 << 30)))
        print("\nsession seed %d%s" % (self.seed,
                                       " under " + " ".join(prefix)
                                       if prefix else ""))
        self.random = random.Random(self.seed)
        self.session = test_sounding.Session(test, objects=OBJECTS,
                                             external=True, prefix=prefix,
                                             period=PERIOD)
        self.clock = windowrig.Clock(self.session.feeder).start()
        test.addCleanup(self.clock.stop)
        self.held = set()  # (channel, key) down on the keyboard
        self.events = []
        self.compared = 0
        self.recorder_whole = True
        self.xruns = self.session.host.status("xruns")

    def play(self, *data):
        self.session.feeder.play(*data)

    def step(self):
        r = self.random
        host = self.session.host
        choice = r.random()
        if choice < 0.35:
            channel = r.randrange(CHANNELS)
            key = r.randrange(36, 85)
            if (channel, key) not in self.held:
                self.held.add((channel, key))
                self.play(0x90 | channel, key, r.randrange(1, 128))
        elif choice < 0.6 and self.held:
            channel, key = r.choice(sorted(self.held))
            self.held.discard((channel, key))
            # Either kind of note-off a keyboard sends.
            if r.random() < 0.5:
                self.play(0x80 | channel, key, 64)
            else:
                self.play(0x90 | channel, key, 0)
        elif choice < 0.68:
            self.play(0xB0 | r.randrange(CHANNELS), 64, r.choice([0, 127]))
        elif choice < 0.74:
            self.play(r.choice([windowrig.MIDI_START, MIDI_CONTINUE]))
        elif choice < 0.79:
            self.play(MIDI_STOP)
        elif choice < 0.84:
            position = r.randrange(0, 1 << 10)
            self.play(SONG_POSITION, position & 0x7F, position >> 7)
        elif choice < 0.9:
            host.command("channel %d %d" % (r.randrange(OBJECTS),
                                            r.randrange(-1, CHANNELS)))
        elif choice < 0.95:
            host.command("reopen")
        else:
            host.command("stop")
        time.sleep(r.uniform(0, 0.05))

    def quiet_check(self, what):
        """Stops the arpeggios; then both sides must count the same notes:
        the keys held on pass-through channels."""
        self.play(MIDI_STOP)
        self.session.host.command("stop")
        time.sleep(QUIET_S)
        status = test_sounding.figures(self.session.host.command("status"))
        self.events += self.session.recorder.take()
        if status["xruns"] != self.xruns and self.recorder_whole:
            print("%s: %d xruns; the recorder may have missed a cycle, "
                  "its count is compared no more" %
                  (what, status["xruns"] - self.xruns))
            self.recorder_whole = False
        if not self.recorder_whole:
            return status
        balance = jackrig.KeyBalance().add_all(self.events)
        message = "%s, seed %d" % (what, self.seed)
        self.test.assertEqual(status["sounding"], balance.sounding_total(),
                              message)
        self.test.assertEqual(balance.idle_note_offs, [], message)
        self.compared += 1
        return status

    def run(self):
        for i in range(OPERATIONS):
            self.step()
            if (i + 1) % (OPERATIONS // QUIET_CHECKS) == 0:
                self.quiet_check("after step %d" % i)
        for channel, key in sorted(self.held):
            self.play(0x80 | channel, key, 0)
        self.held.clear()
        for channel in range(CHANNELS):
            self.play(0xB0 | channel, 64, 0)
        status = self.quiet_check("at the end")
        message = "seed %d" % self.seed
        # Every key was let go (unless an xrun lost the feeder's cycle).
        if self.recorder_whole:
            self.test.assertEqual(status["sounding"], 0, message)
        self.clock.stop()
        figures = self.session.quit_host()
        self.events += self.session.recorder.take()
        print("session: %d note-ons, %d resolved, %d note-offs suppressed, "
              "%d of %d counts compared" %
              (len(jackrig.note_ons(self.events)), figures["resolved"],
               figures["suppressed"], self.compared, QUIET_CHECKS + 1))
        self.test.assertGreater(len(jackrig.note_ons(self.events)), 20,
                                message)
        if not self.recorder_whole:
            if self.compared == 0:
                self.test.skipTest("xruns from the first check on: the "
                                   "recorder's count is incomplete")
            return
        balance = jackrig.KeyBalance().add_all(self.events)
        self.test.assertEqual(balance.sounding(), [], message)
        self.test.assertEqual(balance.idle_note_offs, [], message)


class RandomSessionOnJack(unittest.TestCase):
    def test_a_random_session_ends_silent_on_both_sides(self):
        RandomSession(self).run()

    def test_the_same_on_one_core(self):
        RandomSession(self, prefix=("taskset", "-c", "0")).run()


if __name__ == "__main__":
    unittest.main()
