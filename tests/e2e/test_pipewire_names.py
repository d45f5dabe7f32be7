"""Two copies of tarvelmain on PipeWire's JACK (as `pw-jack` runs them),
which accepts a client name twice: each copy, and each copy's
synthesizer, still gets a name of its own ("Tarvel MIDI Arpeggiator",
"Tarvel MIDI Arpeggiator 2", and their "... Synth" clients)."""

import os
import signal
import tempfile
import shutil
import time
import unittest

import pwrig

pwrig.load_libjack()

import jackrig  # noqa: E402  (after PipeWire's libjack is loaded)
import windowrig  # noqa: E402

PROGRAM = os.environ.get("TARVEL_MAIN", "tarvelmain")
BASE = "Tarvel MIDI Arpeggiator"
NAMES = [BASE, BASE + " 2"]
SYNTH = " Synth"
START_LIMIT_S = 15.0


def ports_by_client(probe):
    clients = {}
    for port in probe.get_ports():
        client, _, name = port.name.partition(":")
        clients.setdefault(client, []).append(name)
    return clients


class CopiesOnPipeWire(unittest.TestCase):
    def setUp(self):
        self.pipewire = pwrig.PipeWire(quantum=256).start()
        self.addCleanup(self.pipewire.stop)
        self.pipewire.use_in_this_process()
        self.probe = jackrig.open_client("tarvel-names-probe", None)
        self.addCleanup(self.probe.close)
        # The copies share one runtime folder, and so their copy locks.
        locks = tempfile.mkdtemp(prefix="tarvel-copy-locks-")
        os.chmod(locks, 0o700)
        self.addCleanup(shutil.rmtree, locks, True)
        self.env = self.pipewire.env()
        self.env["XDG_RUNTIME_DIR"] = locks
        self.programs = []

    def start_copy(self):
        setup = windowrig.setup_bytes([0], 1, 1)
        program = windowrig.WindowProgram(
            PROGRAM, None, setup, env=self.env,
            port_names="out=Built-in GM Synthesizer\nin=%s\nsync=%s\n" %
            (BASE, BASE))
        self.addCleanup(program.close)
        self.programs.append(program)
        return program

    def wait_for_clients(self, names):
        end = time.monotonic() + START_LIMIT_S
        clients = {}
        while time.monotonic() < end:
            clients = ports_by_client(self.probe)
            if all(name in clients for name in names):
                return clients
            for program in self.programs:
                if program.process.poll() is not None:
                    self.fail("a copy ended: " + program.output())
            time.sleep(0.1)
        self.fail("clients %s, not %s" % (sorted(clients), names))

    def test_each_copy_and_its_synthesizer_get_a_name_of_their_own(self):
        self.start_copy()
        self.wait_for_clients([BASE, BASE + SYNTH])
        self.start_copy()
        clients = self.wait_for_clients(
            NAMES + [name + SYNTH for name in NAMES])
        for name in NAMES:
            self.assertEqual(sorted(clients[name]), ["in", "out"],
                             "the ports under %r" % name)
            self.assertEqual(sorted(clients[name + SYNTH]),
                             ["left", "right"],
                             "the ports under %r" % (name + SYNTH))
        for program in self.programs:
            program.signal(signal.SIGTERM)
        for program in self.programs:
            self.assertEqual(program.wait(), 0, program.output())


if __name__ == "__main__":
    unittest.main()
