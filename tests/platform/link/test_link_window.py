"""The window program, tarvelmain, offscreen on a JACK server of the test's
own, in the test's network namespace, with "Ableton Link" chosen in its sync
file (as the Options menu keeps it): a peer of ours sees it join with the
window's tempo, the peer's start starts it, its steps follow the tempo the
peer sets, and the peer's stop stops it with nothing left sounding."""

import os
import time
import unittest

import jackrig
import windowrig
from linkrig import LinkPeer, eventually

PROGRAM = os.environ.get("TARVEL_MAIN", "tarvelmain")
OUT_INDEX = 2
IN_INDEX = 1
CHORD = (60, 64, 67)
WINDOW_BPM = 100
SESSION_BPM = 133
# The setup file's Sync Source byte (after the port indexes): 0 Internal,
# so that the window's own tempo, then Link's, leads.
SYNC_SOURCE_OFFSET = 4 + 4 * 15 * 4 + 3 * 2
PLAY_S = 1.5
OLDER_SESSION_S = 1.0
# 16th steps at the session's tempo, to a frame and the engine's rounding.
STEP_TOLERANCE_MS = 0.5
TEMPO_TOLERANCE = 1e-3


def internal_sync_setup():
    setup = bytearray(windowrig.setup_bytes(
        [0], OUT_INDEX, IN_INDEX, tempo_x100=WINDOW_BPM * 100))
    setup[SYNC_SOURCE_OFFSET] = 0
    return bytes(setup)


class WindowInALinkSession(unittest.TestCase):
    def setUp(self):
        self.server = jackrig.JackServer(synchronous=True).start()
        self.addCleanup(self.server.stop)
        self.feeder = jackrig.Feeder(self.server.name)
        self.addCleanup(self.feeder.close)
        self.recorder = jackrig.CycleRecorder(
            self.server.name, path=jackrig.recorder_path(PROGRAM))
        self.addCleanup(self.recorder.close)
        self.program = windowrig.WindowProgram(
            PROGRAM, self.server.name, internal_sync_setup(),
            port_names=windowrig.port_names_text("Tarvel MIDI Arpeggiator"),
            sync_choices="ableton_link=on\n")
        self.addCleanup(self.program.close)
        self.program.wait_for_port(self.server.name)
        self.feeder.connect()
        self.recorder.connect(jackrig.OUR_OUT)
        self.program.wait_until_running(self.feeder, self.recorder)

    def test_the_window_joins_and_follows_the_sessions_tempo_and_play(self):
        # Link keeps the older of two sessions that meet.
        time.sleep(OLDER_SESSION_S)
        peer = LinkPeer()
        self.addCleanup(peer.close)
        peer.command("join 120 0")
        self.assertTrue(eventually(lambda: peer.state()["peers"] == 1),
                        peer.state())
        # We made the session first: it has the window's tempo.
        self.assertTrue(eventually(
            lambda: abs(peer.state()["tempo"] - WINDOW_BPM) < TEMPO_TOLERANCE),
            peer.state())
        peer.command("tempo %d" % SESSION_BPM)
        peer.command("play")
        time.sleep(0.5)
        for key in CHORD:
            self.feeder.play(0x90, key, 100)
        time.sleep(1.0)
        self.recorder.take()
        time.sleep(PLAY_S)
        frames = [f for f, _, _ in jackrig.note_ons(self.recorder.take(), 0)]
        self.assertGreater(len(frames), 8, (peer.state(), self.program.output()))
        step_ms = 60000.0 / SESSION_BPM / 4
        gaps = [(b - a) * 1000.0 / 48000 for a, b in zip(frames, frames[1:])]
        xruns = self.recorder.xrun_frames
        judged = [g for g, later in zip(gaps, frames[1:])
                  if not any(0 <= later - x <= 260 * 256 for x in xruns)]
        for gap in judged:
            self.assertLess(abs(gap - step_ms), STEP_TOLERANCE_MS, gaps)
        peer.command("stop")
        stopped = self.recorder.frame_now()
        time.sleep(0.5)
        events = self.recorder.take()
        self.assertEqual(jackrig.sounding_after(events), [])
        # The peer has sent its stop to the session when it answers; a step
        # already under way when it reaches us may still begin, none later.
        step_frames = step_ms * 48000 / 1000
        late = [f for f, _, _ in jackrig.note_ons(events, 0)
                if f > stopped + step_frames]
        self.assertEqual(late, [], (stopped, events))


if __name__ == "__main__":
    unittest.main()
