"""tarvelmain under an NSM session manager (a small one of the test's
own), on JACK: it announces itself with the save capability, takes the
session's folder for its setup file and the client id for its JACK client,
answers each save with OK or an error, and on the manager's SIGTERM ends
with code 0, nothing left sounding and no save of its own."""

import os
import shutil
import signal
import tempfile
import time
import unittest

import jackrig
import nsmrig
import windowrig

PROGRAM = os.environ.get("TARVEL_MAIN", "tarvelmain")
CLIENT_ID = "nTARV"
CHORDS = [[60, 64, 67], [62, 65, 69]]
OUT_INDEX = 2  # as in test_window_exit: our virtual port or the recorder
IN_INDEX = 1
SETUP_BYTES = 459


def wait_until_it_catches_sigterm(pid, limit_s=10.0):
    """Until the program has its SIGTERM handler, that is, a quit signal
    ends it cleanly."""
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("SigCgt:"):
                    if (int(line.split()[1], 16) >> (signal.SIGTERM - 1)) & 1:
                        return
        time.sleep(0.05)
    raise jackrig.RigError("tarvelmain never took SIGTERM")


class SessionTest(unittest.TestCase):
    def setUp(self):
        self.server = jackrig.JackServer().start()
        self.addCleanup(self.server.stop)
        self.nsm = nsmrig.FakeNsmServer()
        self.addCleanup(self.nsm.close)
        self.root = tempfile.mkdtemp(prefix="tarvel-session-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.folder = os.path.join(self.root, "Tarvel." + CLIENT_ID)
        self.setup = os.path.join(self.folder, "arpeggio.set")

    def start_program(self):
        os.environ["NSM_URL"] = self.nsm.url
        try:
            # --setup names a file the session must win over.
            program = windowrig.WindowProgram(
                PROGRAM, self.server.name,
                windowrig.setup_bytes([0], OUT_INDEX, IN_INDEX))
        finally:
            del os.environ["NSM_URL"]
        self.addCleanup(program.close)
        return program

    def test_announce_open_save_and_quit(self):
        # The session already holds the program's settings from a last run.
        os.makedirs(self.folder)
        with open(self.setup, "wb") as f:
            f.write(windowrig.setup_bytes(list(range(len(CHORDS))), OUT_INDEX,
                                          IN_INDEX))
        with open(os.path.join(self.folder, "arpeggio.ports"), "w") as f:
            f.write(windowrig.port_names_text("Tarvel MIDI Arpeggiator"))
        program = self.start_program()

        name, capabilities, executable, major, minor, pid = \
            self.nsm.expect("/nsm/server/announce")
        self.assertEqual(name, "Tarvel MIDI Arpeggiator")
        self.assertIn(":save:", capabilities)
        self.assertEqual(executable, "tarvelmain")
        self.assertEqual((major, minor), (1, 2))
        self.assertEqual(pid, program.process.pid)

        self.nsm.send("/reply", "/nsm/server/announce", "Welcome", "fake-nsm",
                      ":server-control:")
        self.nsm.send("/nsm/client/open", self.folder, "Test Session",
                      CLIENT_ID)
        self.assertEqual(self.nsm.expect("/reply"), ["/nsm/client/open", "OK"])
        program.wait_for_port(self.server.name, CLIENT_ID + ":in")
        probe = jackrig.open_client("tarvel-session-probe", self.server.name)
        self.assertEqual(probe.get_ports(jackrig.OUR_IN), [])
        probe.close()

        # A save writes the setup file into the session's folder.
        os.remove(self.setup)
        self.nsm.send("/nsm/client/save")
        self.assertEqual(self.nsm.expect("/reply"), ["/nsm/client/save", "OK"])
        self.assertEqual(os.path.getsize(self.setup), SETUP_BYTES)

        # A save that cannot write says so to the manager.
        os.remove(self.setup)
        os.mkdir(self.setup)
        self.nsm.send("/nsm/client/save")
        path, code, message = self.nsm.expect("/error")
        self.assertEqual(path, "/nsm/client/save")
        self.assertLess(code, 0)
        self.assertIn("Couldn't save Setup file!", message)
        os.rmdir(self.setup)

        # The manager's quit while every object plays: clean, silent, and
        # the session's last save stays the save.
        feeder = jackrig.Feeder(self.server.name)
        self.addCleanup(feeder.close)
        recorder = jackrig.Recorder(self.server.name)
        self.addCleanup(recorder.close)
        feeder.connect(CLIENT_ID + ":in")
        recorder.connect(CLIENT_ID + ":out")
        program.wait_until_running(feeder, recorder)
        recorder.take()
        clock = windowrig.Clock(feeder).start()
        self.addCleanup(clock.stop)
        time.sleep(0.2)
        for channel, keys in enumerate(CHORDS):
            for key in keys:
                feeder.play(0x90 | channel, key, 100)
        time.sleep(1.0)
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait(), 0, program.output())
        clock.stop()
        time.sleep(0.2)
        events = recorder.take()
        for channel in range(len(CHORDS)):
            self.assertGreaterEqual(len(jackrig.note_ons(events, channel)), 3,
                                    "object %d did not play" % channel)
        balance = jackrig.KeyBalance().add_all(events)
        self.assertEqual(balance.sounding(), [], "left sounding")
        self.assertFalse(os.path.exists(self.setup),
                         "the quit saved over the session")

    def test_the_sync_choices_are_saved_and_loaded_with_the_session(self):
        # The session holds the Options menu's sync choices from a last
        # run, and a key of a later program.
        os.makedirs(self.folder)
        with open(self.setup, "wb") as f:
            f.write(windowrig.setup_bytes([0], OUT_INDEX, IN_INDEX))
        sync = os.path.join(self.folder, "arpeggio.sync")
        with open(sync, "w") as f:
            f.write("tempo_master=on\nsend_midi_clock=on\nlater_key=kept\n")
        program = self.start_program()
        self.nsm.expect("/nsm/server/announce")
        self.nsm.send("/reply", "/nsm/server/announce", "Welcome", "fake-nsm",
                      ":server-control:")
        self.nsm.send("/nsm/client/open", self.folder, "Test Session",
                      CLIENT_ID)
        self.assertEqual(self.nsm.expect("/reply"), ["/nsm/client/open", "OK"])
        chosen = ("follow_jack_transport=off\ntempo_master=on\n"
                  "ableton_link=off\nsend_midi_clock=on\n")

        self.nsm.send("/nsm/client/save")
        self.assertEqual(self.nsm.expect("/reply"), ["/nsm/client/save", "OK"])
        with open(sync) as f:
            self.assertEqual(f.read(), chosen + "later_key=kept\n")

        # Written from what the program holds, not copied from the file.
        os.remove(sync)
        self.nsm.send("/nsm/client/save")
        self.assertEqual(self.nsm.expect("/reply"), ["/nsm/client/save", "OK"])
        with open(sync) as f:
            self.assertEqual(f.read(), chosen)

        wait_until_it_catches_sigterm(program.process.pid)
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait(), 0, program.output())

    def test_a_manager_that_never_opens_leaves_the_program_on_its_own(self):
        program = self.start_program()
        self.nsm.expect("/nsm/server/announce")
        self.nsm.send("/error", "/nsm/server/announce", -4, "Not now")
        program.wait_for_port(self.server.name, jackrig.OUR_IN)
        wait_until_it_catches_sigterm(program.process.pid)
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait(), 0, program.output())
        self.assertIn("did not open a session", program.output())
        self.assertEqual(os.path.getsize(program.setup_path), SETUP_BYTES)


if __name__ == "__main__":
    unittest.main()
