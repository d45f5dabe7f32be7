"""The real window program on the test's JACK server: a setup file that
points it at our virtual ports and follows the external clock (so that it
plays without a click), a clock source, and, for the menu tests, an X
server of its own with xdotool for the keyboard."""

import os
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time

import jackrig

MIDI_CLOCK, MIDI_START = 0xF8, 0xFA
START_LIMIT_S = 15.0
EXIT_LIMIT_S = 10.0

# The setup file's layout: magic, four object records of 15 values of 4
# bytes, the globals, reserved zeros.
SETUP_MAGIC = 0x05E8CECB
SETUP_BYTES = 459
RESERVED_BYTES = 184
# Rhythm flags from "4" to "32", channel, pattern, length, octaves, the two
# restart flags, crescendo, transpose.
SIXTEENTHS_ONLY = [0, 0, 0, 0, 1, 0, 0]


def port_names_text(port_name):
    """The ports file beside the setup file: the program finds its ports
    by these names, whatever their index in the lists is."""
    return "out=%s\nin=%s\nsync=%s\n" % ((port_name,) * 3)


def setup_bytes(channels, out_index, in_index, tempo_x100=12000):
    """A setup file whose objects play on `channels` (the others off),
    following the external clock of the input port."""
    data = struct.pack("<I", SETUP_MAGIC)
    for k in range(4):
        channel = channels[k] if k < len(channels) else -1
        values = SIXTEENTHS_ONLY + [channel, 0, 0, 0, 0, 0, 0, 0]
        data += struct.pack("<15i", *values)
    data += struct.pack("<hhhb", out_index, in_index, in_index, 1)
    data += struct.pack("<i", 6)  # timer interval, ms
    data += struct.pack("<hhhhhh", tempo_x100, 1, 0, 0, 0, 0)
    data += struct.pack("<ii", 0, 0)  # window position: none
    data += bytes(RESERVED_BYTES)
    assert len(data) == SETUP_BYTES
    return data


class Clock:
    """MIDI Start, then clocks at the tempo, into our input."""

    def __init__(self, feeder, bpm=120):
        self.feeder = feeder
        self.interval = 60.0 / bpm / 24
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self.feeder.play(MIDI_START)
        self.thread.start()
        return self

    def _run(self):
        due = time.monotonic()
        while self.running:
            self.feeder.play(MIDI_CLOCK)
            due += self.interval
            time.sleep(max(0.0, due - time.monotonic()))

    def stop(self):
        self.running = False
        if self.thread.is_alive():
            self.thread.join(1)


class XServer:
    """Xvfb on a free display, stopped at the end."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            jackrig.ENDS_WITH_TEST + ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp"], pass_fds=(write,),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            self.display = ":" + pipe.readline().strip()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class WindowProgram:
    """tarvelmain from a copy of its folder, with a setup file of ours."""

    def __init__(self, program, server_name, setup, x_display=None,
                 port_names=None, env=None, sync_choices=None):
        """port_names: the text of a ports file to put beside the setup
        file (see port_names_text), or None for none. server_name None:
        the default server. env: more of the program's environment, over
        the rig's (a PipeWire's, a runtime folder shared by copies).
        sync_choices: the text of a sync file to put beside the setup file
        (the Options menu's choices), or None for none."""
        self.work = tempfile.mkdtemp(prefix="tarvel-window-")
        folder = os.path.dirname(program)
        for name in os.listdir(folder):
            if name == "tarvelmain" or name.endswith(".so"):
                shutil.copy(os.path.join(folder, name), self.work)
        self.setup_path = os.path.join(self.work, "arpeggio.set")
        with open(self.setup_path, "wb") as f:
            f.write(setup)
        if port_names is not None:
            with open(os.path.join(self.work, "arpeggio.ports"), "w") as f:
                f.write(port_names)
        if sync_choices is not None:
            with open(os.path.join(self.work, "arpeggio.sync"), "w") as f:
                f.write(sync_choices)
        extra = env or {}
        env = dict(os.environ,
                   XDG_CONFIG_HOME=os.path.join(self.work, "config"),
                   XDG_RUNTIME_DIR=os.path.join(self.work, "run"))
        os.mkdir(env["XDG_RUNTIME_DIR"], 0o700)
        if server_name:
            env["JACK_DEFAULT_SERVER"] = server_name
        env.update(extra)
        if x_display:
            env.update(QT_QPA_PLATFORM="xcb", DISPLAY=x_display)
        else:
            env["QT_QPA_PLATFORM"] = "offscreen"
        self.env = env
        self.log = open(os.path.join(self.work, "log"), "w+")
        self.process = subprocess.Popen(
            jackrig.ENDS_WITH_TEST +
            [os.path.join(self.work, "tarvelmain"), "--backend", "jack",
             "--setup", self.setup_path], env=env, stdout=self.log,
            stderr=subprocess.STDOUT)

    def wait_for_port(self, server_name, port=jackrig.OUR_IN):
        probe = jackrig.open_client("tarvel-window-probe-%d" % os.getpid(),
                                    server_name)
        try:
            end = time.monotonic() + START_LIMIT_S
            while time.monotonic() < end:
                if self.process.poll() is not None:
                    raise jackrig.RigError("tarvelmain ended: " + self.output())
                if probe.get_ports(port):
                    return
                time.sleep(0.05)
            clients = sorted({p.name.split(":")[0] for p in probe.get_ports()})
            raise jackrig.RigError(
                "tarvelmain opened no port %s in %.0f s; the server's "
                "clients: %s; its output:\n%s" %
                (port, START_LIMIT_S, clients, self.output()))
        finally:
            probe.close()

    def wait_until_running(self, feeder, recorder):
        """Until a clock sent to our input comes back through MIDI Thru:
        then the engine runs with both ports open, and the program's
        answer to SIGTERM is in place (it comes before the window)."""
        end = time.monotonic() + START_LIMIT_S
        while time.monotonic() < end:
            feeder.play(MIDI_CLOCK)
            time.sleep(0.05)
            if any(data == bytes([MIDI_CLOCK]) for _, data in recorder.take()):
                return
            if self.process.poll() is not None:
                raise jackrig.RigError("tarvelmain ended: " + self.output())
        raise jackrig.RigError("tarvelmain does not answer: " + self.output())

    def output(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()

    def signal(self, number=signal.SIGTERM):
        self.process.send_signal(number)

    def wait(self, limit_s=EXIT_LIMIT_S):
        """The exit code; kills a program that hangs (and says so)."""
        try:
            return self.process.wait(limit_s)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise jackrig.RigError("tarvelmain hung at exit")

    def keys(self, *keys, pause_s=0.4):
        """Types keys into the program's focused window, one at a time."""
        for key in keys:
            subprocess.run(["xdotool", "key", "--clearmodifiers", key],
                           env=self.env, check=True, timeout=10)
            time.sleep(pause_s)

    def focus_main_window(self, title="Tarvel MIDI Arpeggiator"):
        end = time.monotonic() + START_LIMIT_S
        while time.monotonic() < end:
            found = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", title],
                env=self.env, capture_output=True, text=True, timeout=10)
            windows = found.stdout.split()
            if windows:
                subprocess.run(["xdotool", "windowfocus", "--sync",
                                windows[0]], env=self.env, timeout=10)
                time.sleep(0.3)
                return
            time.sleep(0.1)
        raise jackrig.RigError("no main window on the display")

    def close(self):
        """As the rig ends: a program still running is killed."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)
