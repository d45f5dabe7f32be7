"""The window program, tarvelmain, when its JACK server goes away: it ends
cleanly afterwards (exit code 0, whatever MIDI Out is), and after a new
server and MIDI Setup > OK the synthesizer plays again. The synthesizer's
JACK client exists only while it is the chosen output."""

import array
import os
import signal
import threading
import time
import unittest

import jack

import jackrig
import windowrig

PROGRAM = os.environ.get("TARVEL_MAIN", "tarvelmain")
OUR_CLIENT = "Tarvel MIDI Arpeggiator"
SYNTH_CLIENT = OUR_CLIENT + " Synth"
SYNTH_NAME = "Built-in GM Synthesizer"
# MIDI Out by name (the ports file): our own port, the synthesizer, none.
OUTPUTS = {"port": OUR_CLIENT, "synth": SYNTH_NAME, "none": None}
THRU_CHANNEL = 3  # no arpeggiator plays on it: its notes pass through
SETTLE_S = 1.0
CLIENT_LIMIT_S = 10.0
SOUND_PEAK = 0.01  # a note at velocity 100 is far above
NOTE_TRIES = 6
# The test's own clients of a server that died: never closed, never freed
# (libjack 2 frees them itself when this process next opens a client, and
# a close after that would touch freed memory).
LOST_CLIENTS = []


def start_program(server, output, x_display=None):
    setup = windowrig.setup_bytes([0], 2, 1)
    names = "in=%s\nsync=%s\n" % (OUR_CLIENT, OUR_CLIENT)
    if OUTPUTS[output]:
        names = "out=%s\n" % OUTPUTS[output] + names
    else:
        # "No device": entry 0 of the list, which the ports file cannot
        # name.
        setup = windowrig.setup_bytes([0], 0, 1)
    program = windowrig.WindowProgram(PROGRAM, server.name, setup, x_display,
                                      port_names=names)
    try:
        program.wait_for_port(server.name)
    except BaseException:
        program.close()
        raise
    return program


def client_names(server):
    probe = jackrig.open_client("tarvel-loss-probe-%d" % os.getpid(),
                                server.name)
    try:
        return {port.name.split(":")[0] for port in probe.get_ports()}
    finally:
        probe.close()


def wait_for_client(server, name, present=True, limit_s=CLIENT_LIMIT_S):
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        if (name in client_names(server)) == present:
            return True
        time.sleep(0.1)
    return False


class Listener:
    """Two audio inputs of the test's own: the loudest sample since the
    test last asked."""

    def __init__(self, server_name):
        self.client = jackrig.open_client("tarvel-loss-listener", server_name)
        self.ports = [self.client.inports.register(n) for n in ("l", "r")]
        self.peak = 0.0
        self.lock = threading.Lock()
        self.client.set_process_callback(self._process)
        self.client.activate()

    def _process(self, frames):
        peak = 0.0
        for port in self.ports:
            samples = array.array("f", bytes(port.get_buffer()))
            peak = max(peak, max(samples), -min(samples))
        with self.lock:
            self.peak = max(self.peak, peak)

    def listen_to_synth(self):
        outputs = self.client.get_ports("^%s:" % SYNTH_CLIENT, is_audio=True,
                                        is_output=True)
        for source, target in zip(outputs, self.ports):
            self.client.connect(source, target)
        return [port.name for port in outputs]

    def playback_links(self):
        """For each synthesizer output, the system ports it feeds."""
        links = {}
        for port in self.client.get_ports("^%s:" % SYNTH_CLIENT,
                                          is_audio=True, is_output=True):
            links[port.name] = sorted(
                p.name for p in self.client.get_all_connections(port)
                if p.name.startswith("system:playback_"))
        return links

    def peak_over(self, seconds):
        with self.lock:
            self.peak = 0.0
        time.sleep(seconds)
        with self.lock:
            return self.peak

    def close(self):
        self.client.deactivate()
        self.client.close()


class Rig:
    """A server, the program on it, and the test's own clients, ended in
    JACK's order with the test."""

    # The server has playback ports, which the synthesizer must feed.
    playback = True

    def __init__(self, test, output, x_display=None):
        self.test = test
        self.clients = []
        self.program = None
        self.server = jackrig.JackServer().start()
        try:
            self.program = start_program(self.server, output, x_display)
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def client(self, make):
        made = make(self.server.name)
        self.clients.append(made)
        return made

    def lose_server(self, how):
        """The server ends (how: SIGTERM as a user stopping it, SIGKILL as
        a crash); the test's clients went with it."""
        for lost in self.clients:
            # Not even when Python frees the client at exit.
            lost.client.close = lambda *args: None
        LOST_CLIENTS.extend(self.clients)
        self.clients = []
        self.server.process.send_signal(how)
        self.server.process.wait(jackrig.STOP_LIMIT_S)
        self.server.process = None
        time.sleep(SETTLE_S)

    def new_server(self):
        self.server.start()

    def check_sounds(self, what):
        listener = self.client(Listener)
        self.test.assertTrue(wait_for_client(self.server, SYNTH_CLIENT),
                             what + ": no synthesizer client")
        # Its ports come first, the connections once it runs.
        end = time.monotonic() + CLIENT_LIMIT_S
        links = listener.playback_links()
        while (time.monotonic() < end and
               (len(links) != 2 or
                (self.playback and not all(links.values())))):
            time.sleep(0.1)
            links = listener.playback_links()
        self.test.assertEqual(len(links), 2, what + ": its ports: %s" % links)
        for port, targets in links.items():
            if self.playback:
                self.test.assertTrue(targets, "%s: %s feeds no playback "
                                     "port" % (what, port))
        listener.listen_to_synth()
        feeder = self.client(jackrig.Feeder)
        feeder.connect()
        # A few notes: the program may still be opening its ports.
        peak = 0.0
        for _ in range(NOTE_TRIES):
            feeder.play(0x90 | THRU_CHANNEL, 60, 100)
            peak = listener.peak_over(0.5)
            feeder.play(0x80 | THRU_CHANNEL, 60, 0)
            if peak > SOUND_PEAK:
                break
        self.test.assertGreater(peak, SOUND_PEAK,
                                what + ": the synthesizer is silent\n" +
                                self.program.output())
        time.sleep(0.2)

    def check_clean_exit(self, what):
        self.program.signal(signal.SIGTERM)
        code = self.program.wait()
        self.test.assertEqual(code, 0, "%s: exit %d\n%s" %
                              (what, code, self.program.output()))

    def close(self):
        clients, self.clients = self.clients, []
        try:
            if self.program:
                self.program.close()
        finally:
            jackrig.close_all(None, clients, self.server)


class ExitAfterTheServerWent(unittest.TestCase):
    def test_sigterm_after_the_server_ended(self):
        for output in ("port", "synth"):
            for how in (signal.SIGTERM, signal.SIGKILL):
                what = "MIDI Out %s, server ended by %s" % (output, how.name)
                with self.subTest(what), Rig(self, output) as rig:
                    if output == "synth":
                        self.assertTrue(wait_for_client(rig.server,
                                                        SYNTH_CLIENT))
                    time.sleep(SETTLE_S)
                    rig.lose_server(how)
                    rig.check_clean_exit(what)


class SynthOnlyWhileChosen(unittest.TestCase):
    def test_no_synth_client_unless_it_is_the_output(self):
        for output in ("port", "none"):
            with self.subTest(output), Rig(self, output) as rig:
                time.sleep(SETTLE_S)
                self.assertTrue(
                    wait_for_client(rig.server, SYNTH_CLIENT, present=False,
                                    limit_s=0.5),
                    "a synthesizer client with MIDI Out %s" % output)
                rig.check_clean_exit(output)
        with Rig(self, "synth") as rig:
            rig.check_sounds("chosen at the start")
            rig.check_clean_exit("synth")


class WithMidiSetup(unittest.TestCase):
    def setUp(self):
        self.x = windowrig.XServer()
        self.addCleanup(self.x.stop)

    def midi_setup(self, rig, first_letter=None):
        """MIDI > MIDI Setup..., MIDI Out chosen by the first letter of its
        entry (None: as it is), then OK."""
        rig.program.focus_main_window()
        rig.program.keys("alt+m", "m", pause_s=0.8)
        if first_letter:
            # From OK back to the MIDI Out list: the edit, Sync, MIDI In.
            rig.program.keys("shift+Tab", "shift+Tab", "shift+Tab",
                             "shift+Tab", first_letter, pause_s=0.3)
        rig.program.keys("Return", pause_s=0.8)

    def test_choosing_another_output_stops_the_synth(self):
        with Rig(self, "synth", self.x.display) as rig:
            self.assertTrue(wait_for_client(rig.server, SYNTH_CLIENT))
            self.midi_setup(rig, "t")  # "Tarvel MIDI Arpeggiator", our port
            self.assertTrue(
                wait_for_client(rig.server, SYNTH_CLIENT, present=False),
                "the synthesizer runs on after another port was chosen")
            self.midi_setup(rig, "b")  # "Built-in GM Synthesizer"
            rig.check_sounds("chosen again")
            rig.check_clean_exit("after choosing")

    def test_a_new_server_then_midi_setup_ok(self):
        for output in ("port", "synth"):
            for how in (signal.SIGTERM, signal.SIGKILL):
                what = "MIDI Out %s, server ended by %s, a new one" % (
                    output, how.name)
                with self.subTest(what), Rig(self, output,
                                             self.x.display) as rig:
                    if output == "synth":
                        rig.check_sounds(what + ", before")
                    else:
                        time.sleep(SETTLE_S)
                    rig.lose_server(how)
                    rig.new_server()
                    self.midi_setup(rig)
                    if output == "synth":
                        rig.check_sounds(what + ", after")
                    else:
                        self.assertTrue(
                            wait_for_client(rig.server, OUR_CLIENT),
                            what + ": our ports did not come back")
                    rig.check_clean_exit(what)


if __name__ == "__main__":
    unittest.main()
