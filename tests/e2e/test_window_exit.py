"""The window program, tarvelmain, while four arpeggiators play on JACK:
ended by SIGTERM, by File > Exit > OK, by another program destroying its
window, or reopening its ports with MIDI Setup > OK; and, under a session
manager, a value typed and followed by Tab reaches the session's save. A separate recorder keeps the balance of what sounds: nothing
may be left sounding, and no note-off may go out for a key that was not
sounding."""

import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

import jackrig
import nsmrig
import windowrig

PROGRAM = os.environ.get("TARVEL_MAIN", "tarvelmain")
CHORDS = [[60, 64, 67], [62, 65, 69], [48, 55, 52], [72, 76, 79, 83]]
THRU_CHANNEL = 9
# The ports file names our virtual ports for output, input and sync; the
# indexes stand in the setup file only because it has room for them.
OUT_INDEX = 2
IN_INDEX = 1
PLAY_S = 1.2


class WindowSession:
    def __init__(self, test, x_display=None):
        self.test = test
        self.clock = self.program = None
        # A synchronous server and the C recorder: a note left sounding at
        # the end is ours, never a cycle the recorder missed.
        self.server = jackrig.JackServer(synchronous=True).start()
        test.addCleanup(self.close)
        self.feeder = jackrig.Feeder(self.server.name)
        self.recorder = jackrig.CycleRecorder(
            self.server.name, path=jackrig.recorder_path(PROGRAM))
        setup = windowrig.setup_bytes(list(range(len(CHORDS))), OUT_INDEX,
                                      IN_INDEX)
        self.program = windowrig.WindowProgram(
            PROGRAM, self.server.name, setup, x_display,
            port_names=windowrig.port_names_text("Tarvel MIDI Arpeggiator"))
        self.program.wait_for_port(self.server.name)
        self.feeder.connect()
        self.recorder.connect(jackrig.OUR_OUT)
        self.program.wait_until_running(self.feeder, self.recorder)

    def play(self):
        self.clock = windowrig.Clock(self.feeder).start()
        time.sleep(0.2)
        for channel, keys in enumerate(CHORDS):
            for key in keys:
                self.feeder.play(0x90 | channel, key, 100)
        self.feeder.play(0x90 | THRU_CHANNEL, 40, 90)
        time.sleep(PLAY_S)

    def check_played_and_silent(self, events, what):
        for channel in range(len(CHORDS)):
            self.test.assertGreaterEqual(
                len(jackrig.note_ons(events, channel)), 3,
                "%s: object %d did not play" % (what, channel))
        balance = jackrig.KeyBalance().add_all(events)
        self.test.assertEqual(balance.sounding(), [], what + ": left sounding")
        self.test.assertEqual(balance.idle_note_offs, [],
                              what + ": note-offs of keys not sounding")
        return balance

    def check_exit(self, what):
        self.test.assertEqual(self.program.wait(), 0, self.program.output())
        time.sleep(0.1)
        self.clock.stop()
        self.check_played_and_silent(self.recorder.take(), what)

    def close(self):
        if self.clock:
            self.clock.stop()
        try:
            if self.program:
                self.program.close()
        finally:
            jackrig.close_all(None, (self.feeder, self.recorder), self.server)


def main_window_id(program, title="Tarvel MIDI Arpeggiator"):
    """The X window of the program's main window, once it is shown."""
    end = time.monotonic() + windowrig.START_LIMIT_S
    while time.monotonic() < end:
        found = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
            env=program.env, capture_output=True, text=True, timeout=10)
        if found.stdout.split():
            return found.stdout.split()[0]
        time.sleep(0.1)
    raise jackrig.RigError("no main window on the display")


class WindowProgramOnJack(unittest.TestCase):
    def test_sigterm_while_four_arpeggiators_play(self):
        session = WindowSession(self)
        session.play()
        session.program.signal(signal.SIGTERM)
        session.check_exit("SIGTERM")


class WindowProgramMenus(unittest.TestCase):
    def setUp(self):
        self.x = windowrig.XServer()
        self.addCleanup(self.x.stop)

    def test_file_exit_ok_while_four_arpeggiators_play(self):
        session = WindowSession(self, self.x.display)
        session.program.focus_main_window()
        session.play()
        # File > Exit, then OK in "Do you want to quit?": Cancel is the
        # default there, so Tab to OK and press it.
        session.program.keys("alt+f", "e", "Tab", "space")
        session.check_exit("File > Exit > OK")

    def test_window_destroyed_from_outside_while_four_arpeggiators_play(self):
        """xdotool windowclose destroys the window (XDestroyWindow): the
        program saves, ends every note and quits as on closing."""
        session = WindowSession(self, self.x.display)
        window = main_window_id(session.program)
        # An old setup file, so that the save on the way out shows.
        old = time.time() - 3600
        os.utime(session.program.setup_path, (old, old))
        session.play()
        subprocess.run(["xdotool", "windowclose", window],
                       env=session.program.env, check=True, timeout=10)
        session.check_exit("window destroyed")
        self.assertGreater(os.path.getmtime(session.program.setup_path),
                           old + 60, "the setup was not saved")

    def test_midi_setup_ok_while_four_arpeggiators_play(self):
        session = WindowSession(self, self.x.display)
        session.program.focus_main_window()
        session.play()
        # MIDI > MIDI Setup..., then OK with the same choices: every port
        # closes and opens again while the arpeggios play on.
        session.program.keys("alt+m", "m", "Return", pause_s=0.6)
        time.sleep(0.8)
        # The close ended the note still held on the keyboard.
        before_release = session.recorder.take()
        self.assertIn(bytes([0x90 | THRU_CHANNEL, 40, 0]),
                      [data for _, data in before_release])
        session.feeder.play(0x80 | THRU_CHANNEL, 40, 0)
        for channel, keys in enumerate(CHORDS):
            for key in keys:
                session.feeder.play(0x80 | channel, key, 0)
        time.sleep(0.4)
        session.clock.stop()
        events = before_release + session.recorder.take()
        balance = session.check_played_and_silent(events, "MIDI Setup OK")
        self.assertEqual(balance.restruck, [])
        session.program.signal(signal.SIGTERM)
        self.assertEqual(session.program.wait(), 0)
        time.sleep(0.1)
        self.assertEqual(
            jackrig.KeyBalance().add_all(session.recorder.take()).sounding(),
            [])


# Where panel 1's Crescendo edit lies in the main window, in pixels from
# its top-left corner inside the frame (the layout's 51, 130 in dialog
# units of the Liberation Sans 8 pt layout font, below the menu bar). The
# tempo edit follows the same rule, but the setup here follows an external
# clock, which greys it.
CRESCENDO_EDIT_AT = (88, 220)
# In the setup file: the magic, then object 0's fifteen values, the
# crescendo the fourteenth.
CRESCENDO_OFFSET = 4 + 13 * 4


class TypedValueAndTheSessionsSave(unittest.TestCase):
    """Tab does not move the focus in the main window, so a value typed and
    followed by Tab is neither entered nor left: the session's save must
    still write it."""

    def test_a_typed_crescendo_followed_by_tab_is_saved(self):
        x = windowrig.XServer()
        self.addCleanup(x.stop)
        server = jackrig.JackServer().start()
        self.addCleanup(server.stop)
        nsm = nsmrig.FakeNsmServer()
        self.addCleanup(nsm.close)
        root = tempfile.mkdtemp(prefix="tarvel-typed-")
        self.addCleanup(shutil.rmtree, root, True)
        folder = os.path.join(root, "Tarvel.nTYPE")
        # The session holds settings whose ports open, so that no box asks
        # for MIDI Setup.
        os.makedirs(folder)
        with open(os.path.join(folder, "arpeggio.set"), "wb") as f:
            f.write(windowrig.setup_bytes([0], OUT_INDEX, IN_INDEX))
        with open(os.path.join(folder, "arpeggio.ports"), "w") as f:
            f.write(windowrig.port_names_text("Tarvel MIDI Arpeggiator"))
        os.environ["NSM_URL"] = nsm.url
        try:
            program = windowrig.WindowProgram(
                PROGRAM, server.name,
                windowrig.setup_bytes([0], OUT_INDEX, IN_INDEX), x.display)
        finally:
            del os.environ["NSM_URL"]
        self.addCleanup(program.close)
        nsm.expect("/nsm/server/announce")
        nsm.send("/reply", "/nsm/server/announce", "Welcome", "fake-nsm",
                 ":server-control:")
        nsm.send("/nsm/client/open", folder, "Test Session", "nTYPE")
        self.assertEqual(nsm.expect("/reply"), ["/nsm/client/open", "OK"])
        window = main_window_id(program)
        subprocess.run(["xdotool", "windowfocus", "--sync", window],
                       env=program.env, timeout=10)
        subprocess.run(["xdotool", "mousemove", "--window", window,
                        str(CRESCENDO_EDIT_AT[0]), str(CRESCENDO_EDIT_AT[1]),
                        "click", "1"],
                       env=program.env, check=True, timeout=10)
        time.sleep(0.3)
        program.keys("ctrl+a", "4", "2", "Tab", pause_s=0.2)
        nsm.send("/nsm/client/save")
        self.assertEqual(nsm.expect("/reply"), ["/nsm/client/save", "OK"])
        with open(os.path.join(folder, "arpeggio.set"), "rb") as f:
            data = f.read()
        self.assertEqual(struct.unpack_from("<i", data, CRESCENDO_OFFSET)[0],
                         42, "the typed crescendo was not saved")
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait(), 0, program.output())


if __name__ == "__main__":
    unittest.main()
