"""Our Link session beside LinkHut, Ableton's own peer, in the test's
network namespace: the cases of Ableton's test plan for Link-enabled
programs that concern the session (tempo, beat time, start/stop). The
engine's steps against LinkHut's clicks are the engine tests' concern."""

import time
import unittest

import jackrig
from linkrig import LinkHut, LinkPeer, eventually

QUANTUM = 4.0
# A peer that joins our session measures our clock and sends our timeline
# back as it measured it, rebased to its present; Link takes the timeline
# with the later beat origin, so ours moves by that peer's measuring error,
# a few ms on a loaded machine (up to 13 ms seen). A beat jump of ours (a
# restart, a lost phase) is a beat or a bar.
JOIN_BEAT_TOLERANCE = 0.05
REJOIN_BEAT_TOLERANCE = 0.01
# LinkHut shows its beats to two decimals, read through a terminal: a
# beat within this of ours is the same beat.
SHOWN_BEAT_TOLERANCE = 0.05


# A tempo that crossed the network comes through each peer's measure of the
# other's clock.
TEMPO_TOLERANCE = 1e-3


def tempo_is(bpm, wanted):
    return abs(bpm - wanted) < TEMPO_TOLERANCE


def phase_distance(a, b):
    d = abs(a % QUANTUM - b % QUANTUM)
    return min(d, QUANTUM - d)


class LinkHutSession(unittest.TestCase):
    def setUp(self):
        self.server = jackrig.JackServer(realtime=False).start()
        self.hut = None
        self.peers = []

    def tearDown(self):
        for peer in self.peers:
            peer.close()
        if self.hut:
            self.hut.close()
        self.server.stop()

    def open_hut(self):
        self.hut = LinkHut(self.server.name)
        return self.hut

    def open_peer(self):
        peer = LinkPeer()
        self.peers.append(peer)
        return peer

    def assert_peers_meet(self, peer):
        self.assertTrue(eventually(lambda: peer.state()["peers"] == 1 and
                                   self.hut.status()["peers"] == 1),
                        "LinkHut %s, ours %s" % (self.hut.status(), peer.state()))

    def test_tempo_changes_travel_both_ways_and_keep_the_beat(self):
        # TEMPO-1
        hut = self.open_hut()
        hut.press(" ")
        hut.enable()
        peer = self.open_peer()
        peer.command("join 120 0")
        self.assert_peers_meet(peer)
        peer.command("tempo 133")
        self.assertTrue(eventually(lambda: tempo_is(hut.status()["tempo"], 133)),
                        hut.status())
        peer.command("play")
        hut.set_tempo(141)
        self.assertTrue(eventually(lambda: tempo_is(peer.state()["tempo"], 141)),
                        peer.state())
        ours = peer.state()
        theirs = hut.status()
        # Read a few ms apart: the beats that passed between the two.
        self.assertLess(phase_distance(ours["beat"], theirs["beats"]),
                        SHOWN_BEAT_TOLERANCE + 141 / 60 * 0.03,
                        (ours, theirs))

    def test_joining_takes_the_sessions_tempo_and_leaves_it_alone(self):
        # TEMPO-2 and TEMPO-3: the session's 130 stays, whatever our 100.
        hut = self.open_hut()
        hut.press(" ")
        hut.enable()
        self.assertTrue(hut.set_tempo(130))
        peer = self.open_peer()
        peer.command("join 100 0")
        self.assert_peers_meet(peer)
        self.assertTrue(eventually(lambda: tempo_is(peer.state()["tempo"], 130)),
                        peer.state())
        time.sleep(0.5)
        self.assertEqual(hut.status()["tempo"], 130.0)

    def test_tempos_outside_our_range_keep_us_in_time(self):
        # TEMPO-4: 20 and 999 BPM, Link's whole range, beyond the window's
        # 25 to 250: we follow the session's beats all the same.
        hut = self.open_hut()
        hut.press(" ")
        hut.enable()
        peer = self.open_peer()
        peer.command("join 120 0")
        self.assert_peers_meet(peer)
        for session in (20, 999, 120):
            self.assertTrue(hut.set_tempo(session), hut.status())
            self.assertTrue(eventually(lambda: tempo_is(peer.state()["tempo"], session)),
                            (session, peer.state()))

    def test_alone_joining_and_leaving_change_neither_tempo_nor_beat(self):
        # TEMPO-5 and BEATTIME-1.
        peer = self.open_peer()
        before = time.monotonic()
        peer.command("join 97 10.5 1")
        self.assertEqual(peer.state()["peers"], 0)
        for command in ("leave", "tempo 103", "join 103 0"):
            state = peer.state()
            # Joining again where our beat stood at the last reading, as
            # the engine does from its own timeline: the beat that passed
            # before the command came is lost, a few ms at most.
            delta = 1e-3
            if command.startswith("join"):
                command = "join 103 %f 1" % state["beat"]
                delta = REJOIN_BEAT_TOLERANCE
            peer.command(command)
            after = peer.state()
            rate = after["tempo"] / 60e6
            expected = state["beat"] + (after["at"] - state["at"]) * rate
            self.assertAlmostEqual(after["beat"], expected, delta=delta,
                                   msg=command)
        self.assertTrue(tempo_is(peer.state()["tempo"], 103))
        self.assertGreater(time.monotonic(), before)

    def test_a_peer_joining_makes_no_beat_jump(self):
        # BEATTIME-2.
        peer = self.open_peer()
        peer.command("join 120 0")
        peer.command("play")
        first = peer.state()
        hut = self.open_hut()
        hut.enable()
        self.assert_peers_meet(peer)
        time.sleep(0.3)
        last = peer.state()
        expected = first["beat"] + (last["at"] - first["at"]) * 120 / 60e6
        self.assertAlmostEqual(last["beat"], expected, delta=JOIN_BEAT_TOLERANCE)
        self.assertEqual(hut.status()["tempo"], 120.0)

    def test_start_and_stop_are_heard_and_told(self):
        # STARTSTOPSTATE-1 and STARTSTOPSTATE-2.
        hut = self.open_hut()
        hut.enable()
        hut.start_stop_sync()
        peer = self.open_peer()
        peer.command("join 120 0")
        self.assert_peers_meet(peer)
        hut.press(" ")
        self.assertTrue(eventually(lambda: peer.state()["playing"] == 1))
        hut.press(" ")
        self.assertTrue(eventually(lambda: peer.state()["playing"] == 0))
        hut.press(" ")
        self.assertTrue(eventually(lambda: peer.state()["playing"] == 1))
        peer.command("stop")
        self.assertTrue(eventually(lambda: not hut.status()["playing"]))
        peer.command("play")
        self.assertTrue(eventually(lambda: hut.status()["playing"]))


if __name__ == "__main__":
    unittest.main()
