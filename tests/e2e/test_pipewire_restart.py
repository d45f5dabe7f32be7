"""tarvelmain on PipeWire's JACK with the synthesizer as MIDI Out, when
PipeWire restarts: after MIDI Setup > OK the synthesizer's client is back
and sounds, and the program still ends cleanly."""

import os
import signal
import time
import unittest

import pwrig

pwrig.load_libjack()

import jackrig  # noqa: E402  (after PipeWire's libjack is loaded)
import test_server_loss  # noqa: E402
import windowrig  # noqa: E402

PROGRAM = os.environ.get("TARVEL_MAIN", "tarvelmain")
BASE = test_server_loss.OUR_CLIENT


class PipeWireRig(test_server_loss.Rig):
    """The server-loss rig on a PipeWire of the test's own (without a
    sound card, so without playback ports)."""

    playback = False

    def __init__(self, test, x_display):
        self.test = test
        self.clients = []
        self.pipewire = pwrig.PipeWire(quantum=256).start()
        self.pipewire.use_in_this_process()
        self.server = jackrig.JackServer(name=None)
        self.program = windowrig.WindowProgram(
            PROGRAM, None, windowrig.setup_bytes([0], 1, 1), x_display,
            port_names="out=%s\nin=%s\nsync=%s\n" %
            (test_server_loss.SYNTH_NAME, BASE, BASE),
            env=self.pipewire.env())
        self.program.wait_for_port(None)

    def close(self):
        clients, self.clients = self.clients, []
        try:
            self.program.close()
            for client in clients:
                try:
                    client.close()
                except Exception:
                    pass
        finally:
            self.pipewire.stop()


class SynthAfterPipeWireRestarts(test_server_loss.WithMidiSetup):
    def test_a_new_server_then_midi_setup_ok(self):
        with PipeWireRig(self, self.x.display) as rig:
            rig.check_sounds("before")
            for lost in rig.clients:
                lost.client.close = lambda *args: None
            test_server_loss.LOST_CLIENTS.extend(rig.clients)
            rig.clients = []
            rig.pipewire.restart(signal.SIGKILL)
            time.sleep(test_server_loss.SETTLE_S)
            self.midi_setup(rig)
            rig.check_sounds("after PipeWire restarted")
            rig.check_clean_exit("after PipeWire restarted")

    test_choosing_another_output_stops_the_synth = None


if __name__ == "__main__":
    unittest.main()
