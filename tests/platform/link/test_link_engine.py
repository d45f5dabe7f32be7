"""Two Tarvels in one Link session, each an engine host on one JACK
server: tempo both ways through the window's tempo edit, every step of one
within 1 ms of the other's on the session's beat grid (beyond Ableton's
AUDIOENGINE-1 and its 3 ms), start and stop shared, and nothing left
sounding when a peer leaves or at a Stop; Link switched off while playing
plays on at our own tempo from the session's beat, the steps on their grid. And one Tarvel beside LinkHut: its steps heard on LinkHut's
clicks, whatever playback latency our port has."""

import time
import unittest

import jackrig
import linkengine
from linkrig import eventually

# Every step within this of the other Tarvel's.
STEP_TOLERANCE_MS = 1.0
# Against LinkHut, as heard: the dummy server's frames have no clock of
# their own but its wake-ups, and LinkHut ties them to the wall clock
# through its own regression over its last 512 callbacks, we through the
# earliest of our cycles' wake-ups: on an idle machine the two agree to
# 0.2 ms, on a loaded one they part by up to several ms for a while (the
# steps near one click alike; a median of 2.2 ms seen once). A fault of the
# mapping or of the latency is a constant 5 to 10 ms on every step. The
# benchmark gives every step's figure.
HEARD_MEDIAN_TOLERANCE_MS = 2.5
PLAY_S = 3.0
ROUNDS = 3
ENOUGH_STEPS = 16
QUIET_S = 0.3
SETTLE_S = 0.3
# The arpeggio's 16th steps, and how far the interval of two may lie from
# the step of the tempo that leads (a frame and the 2 ms engine step's
# rounding of a due time, on the frames of one JACK server).
STEP_MS_AT_120 = 125.0
GRID_TOLERANCE_MS = 0.5
SESSION_STEPS_S = 0.8
STEPS_BEFORE = 3
STEP_FRAMES_AT_120 = 6000
OWN_STEPS_S = 1.5


class TwoTarvelsInOneSession(unittest.TestCase):
    def setUp(self):
        self.rig = linkengine.TwoTarvels(tempo_a=120, tempo_b=100)
        self.addCleanup(self.rig.close)

    def play_both(self):
        rig = self.rig
        rig.join_a_then_b()
        self.assertTrue(eventually(
            lambda: rig.lead(rig.b)["leader"] == 3 and
            rig.lead(rig.b)["tempo_x100"] == 12000), rig.lead(rig.b))
        # A's Start starts the session, and B with it.
        rig.a.command("start")
        self.assertTrue(eventually(lambda: rig.lead(rig.b)["rolling"] == 1),
                        rig.lead(rig.b))
        rig.play_chord()

    def judged_offsets(self, bpm):
        """B's steps against A's, those near an xrun left out, played
        until enough are judged (a loaded machine may xrun often)."""
        rig = self.rig
        a, b = linkengine.NAMES
        offsets = []
        for _ in range(ROUNDS):
            time.sleep(PLAY_S)
            events = rig.take()
            ons = {n: jackrig.note_ons(e, linkengine.CHANNEL)
                   for n, e in events.items()}
            self.assertGreater(len(ons[a]), PLAY_S * 8 - 8, ons[a][:4])
            self.assertGreater(len(ons[b]), PLAY_S * 8 - 8, ons[b][:4])
            offsets += linkengine.step_offsets_ms(
                ons[a], ons[b], bpm, rig.recorder.xrun_frames)
            if len(offsets) >= ENOUGH_STEPS:
                break
        if len(offsets) < ENOUGH_STEPS:
            self.skipTest("xruns left too few steps to judge (%d)" %
                          len(offsets))
        self.assertEqual(rig.recorder.status()["lost"], 0)
        return offsets

    def test_steps_of_two_tarvels_lie_within_1_ms_of_each_other(self):
        self.play_both()
        offsets = self.judged_offsets(120)
        worst = max(abs(o) for o in offsets)
        print("\n%d steps of B against A: worst %.3f ms, p99 %.3f ms" %
              (len(offsets), worst, linkengine.percentile(offsets, 99)))
        self.assertLess(worst, STEP_TOLERANCE_MS, offsets)

    def test_tempo_travels_both_ways_and_the_steps_stay_together(self):
        rig = self.rig
        self.play_both()
        rig.b.command("tempo 90")
        self.assertTrue(eventually(
            lambda: rig.lead(rig.a)["tempo_x100"] == 9000), rig.lead(rig.a))
        rig.a.command("tempo 140")
        self.assertTrue(eventually(
            lambda: rig.lead(rig.b)["tempo_x100"] == 14000), rig.lead(rig.b))
        # Steps already on their way when the other's tempo came lie off
        # by the news's travel: judged from a little later.
        time.sleep(SETTLE_S)
        rig.take()
        offsets = self.judged_offsets(140)
        self.assertLess(max(abs(o) for o in offsets), STEP_TOLERANCE_MS,
                        ["%.2f" % o for o in offsets])

    def test_nothing_sounds_after_a_peer_leaves_or_a_stop_once_link_is_off(self):
        rig = self.rig
        a, b = linkengine.NAMES
        self.play_both()
        time.sleep(1.0)
        # A leaves the program: it resolves what it played; B plays on.
        rig.a.quit()
        time.sleep(0.5)
        events = rig.take()
        self.assertEqual(jackrig.sounding_after(events[a]), [])
        self.assertTrue(jackrig.note_ons(events[b][-20:]), "B stopped")
        self.assertEqual(rig.lead(rig.b)["rolling"], 1)
        # Link switched off while B plays: B plays on by itself, and its
        # Stop then ends what sounds.
        rig.b.command(linkengine.LINK_OFF)
        time.sleep(QUIET_S)
        self.assertEqual(rig.lead(rig.b)["leader"], 0)
        on_its_own = rig.take()[b]
        self.assertGreater(len(jackrig.note_ons(on_its_own)), 1, on_its_own)
        rig.b.command("stop")
        time.sleep(QUIET_S)
        later = rig.take()[b]
        self.assertEqual(
            jackrig.sounding_after(events[b] + on_its_own + later), [])

    def test_switching_link_off_while_playing_keeps_the_steps_on_their_grid(self):
        # B follows the session at 120 BPM and plays on at its own 100 from
        # where the session's beat stood: each step comes a step of the one
        # tempo or the other after the last (the step that spans the switch
        # part of each), never sooner, never later. Steps near an xrun of
        # the server are not judged (see linkengine.disturbed): where xruns
        # leave too few, B joins again and the switch is tried again.
        rig = self.rig
        b = linkengine.NAMES[1]
        self.play_both()
        session_step, own_step = (STEP_MS_AT_120, STEP_MS_AT_120 * 120 / 100)
        for _ in range(ROUNDS):
            time.sleep(1.0)
            rig.take()
            time.sleep(SESSION_STEPS_S)
            switched = rig.recorder.frame_now()
            rig.b.command(linkengine.LINK_OFF)
            time.sleep(OWN_STEPS_S)
            events = rig.take()[b]
            xruns = list(rig.recorder.xrun_frames)
            frames = [f for f, _, _ in
                      jackrig.note_ons(events, linkengine.CHANNEL)]
            self.assertGreater(len(frames), 12, frames)
            # The steps from a few before the switch on, all of them
            # judged, or none.
            frames = [f for f in frames
                      if f >= switched - STEPS_BEFORE * STEP_FRAMES_AT_120]
            gaps = [(later - first) * 1000.0 / linkengine.RATE
                    for first, later in zip(frames, frames[1:])]
            print("\nsteps around Link switched off, ms apart:",
                  " ".join("%.2f" % g for g in gaps))
            if not any(linkengine.disturbed(f, xruns) for f in frames):
                break
            rig.b.command(linkengine.LINK_ON)
        else:
            self.skipTest("xruns around the switch in every round")
        for gap in gaps:
            self.assertGreater(gap, session_step - GRID_TOLERANCE_MS, gaps)
            self.assertLess(gap, own_step + GRID_TOLERANCE_MS, gaps)
        self.assertTrue(any(abs(g - own_step) < GRID_TOLERANCE_MS
                            for g in gaps[-3:]), gaps)

class BesideLinkHut(unittest.TestCase):
    def test_the_steps_are_heard_on_linkhuts_clicks(self):
        # LinkHut plays each click ahead of its beat by its port's playback
        # latency, so that it is heard on the beat; our steps must be heard
        # there too, straight into the recorder (no latency) and into a
        # client a period away from the sound (so played that much ahead).
        for latent in (False, True):
            with self.subTest(latent=latent):
                rig = linkengine.TwoTarvels(tempo_a=120, tempo_b=120)
                try:
                    offsets, clicks, ours, _ = \
                        linkengine.steps_against_linkhut(
                            rig, PLAY_S, latent, enough=ENOUGH_STEPS,
                            rounds=ROUNDS)
                finally:
                    rig.close()
                self.assertEqual(ours > 0, latent)
                self.assertGreater(clicks, PLAY_S * 2 - 2)
                if len(offsets) < ENOUGH_STEPS:
                    self.skipTest("xruns left too few steps to judge (%d)" %
                                  len(offsets))
                worst = max(abs(o) for o in offsets)
                median = linkengine.percentile(offsets, 50)
                print("\n%d steps against LinkHut (our latency %d frames): "
                      "median %.3f ms, worst %.3f ms" % (
                          len(offsets), ours, median, worst))
                shown = ["%.2f" % o for o in offsets]
                self.assertLess(median, HEARD_MEDIAN_TOLERANCE_MS, shown)


if __name__ == "__main__":
    unittest.main()
