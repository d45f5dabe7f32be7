"""PipeWire of the test's own, with PipeWire's JACK library: a private
runtime folder and D-Bus, pipewire and wireplumber on the packages' own
configuration (never the host's or the user's), stopped at the end.

The program under test and the test's own helpers reach it as JACK
clients: children through command() and env() (as `pw-jack` runs them),
the test process itself after load_libjack(), which must come before
anything imports the jack module:

    import pwrig
    pwrig.load_libjack()
    import jackrig        # its clients now talk to PipeWire

Where PipeWire cannot start (a package missing, no D-Bus), start() raises
unittest.SkipTest with one line that says why.
"""

import ctypes
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ENDS_WITH_TEST = ["setpriv", "--pdeathsig", "TERM", "--"]
START_LIMIT_S = 15.0
STOP_LIMIT_S = 5.0
# Where pipewire-jack puts its libjack (what `pw-jack` adds to the path).
LIBJACK_FOLDERS = "/usr/lib/*/pipewire-0.3/jack"
# The packages' own configuration: a host's /etc or a user's ~/.config
# would make the test depend on the machine it runs on.
PIPEWIRE_CONFIG = "/usr/share/pipewire"
WIREPLUMBER_CONFIG = "/usr/share/wireplumber"
# PipeWire's JACK serves one graph; clients that name no server, or
# "default", reach it.
SERVER_NAME = "default"
TOOLS = ("pipewire", "wireplumber", "dbus-daemon", "pw-metadata")

# A JACK client that connects and waits for a cycle: PipeWire answers and
# its graph runs.
PROBE = """
import sys, threading, jack
cycled = threading.Event()
client = jack.Client("tarvel-pw-probe", no_start_server=True)
client.set_process_callback(lambda frames: cycled.set())
client.activate()
ok = cycled.wait(2)
print(client.blocksize, client.samplerate)
client.deactivate()
client.close()
sys.exit(0 if ok else 3)
"""


def libjack_folder():
    """PipeWire's libjack folder, or None where pipewire-jack is missing."""
    for folder in sorted(glob.glob(LIBJACK_FOLDERS)):
        if os.path.exists(os.path.join(folder, "libjack.so.0")):
            return folder
    return None


def missing():
    """Why PipeWire cannot run here, or None when everything is there."""
    absent = [tool for tool in TOOLS if not shutil.which(tool)]
    if libjack_folder() is None:
        absent.append("pipewire-jack's libjack")
    if absent:
        return ("PipeWire cannot start here (missing: %s; install pipewire "
                "pipewire-jack wireplumber)" % ", ".join(absent))
    return None


def load_libjack():
    """Makes this process's JACK clients PipeWire's: loads its libjack
    before the jack module loads one of its own (the module then finds
    it loaded under its name). Raises SkipTest where it is missing."""
    why = missing()
    if why:
        raise unittest.SkipTest(why)
    if "jack" in sys.modules:
        raise RuntimeError("load_libjack() must come before 'import jack'")
    ctypes.CDLL(os.path.join(libjack_folder(), "libjack.so.0"),
                mode=ctypes.RTLD_GLOBAL)


class PipeWire:
    """D-Bus, pipewire and wireplumber in a runtime folder of their own."""

    def __init__(self, quantum=256, rate=48000):
        """quantum: the graph's period in frames, forced for every client
        (as a JACK server's -p); rate: its sample rate."""
        self.quantum = quantum
        self.rate = rate
        self.folder = None
        self.bus = None
        self.daemons = []  # pipewire, wireplumber: stopped the other way
        self.bus_address = None

    def env(self, base=None):
        """The environment of a JACK client on this PipeWire (what
        `pw-jack` and the session would set)."""
        env = dict(os.environ if base is None else base)
        env.pop("JACK_DEFAULT_SERVER", None)
        env.pop("PIPEWIRE_REMOTE", None)
        env.update(self._daemon_env())
        path = env.get("LD_LIBRARY_PATH")
        env["LD_LIBRARY_PATH"] = libjack_folder() + (":" + path if path else "")
        env["PIPEWIRE_QUANTUM"] = "%d/%d" % (self.quantum, self.rate)
        return env

    def command(self, args):
        """args as a child of the test: ended with it."""
        return ENDS_WITH_TEST + list(args)

    def use_in_this_process(self):
        """Points this process's JACK clients (after load_libjack()) at
        this PipeWire."""
        os.environ.update(self._daemon_env())
        os.environ["PIPEWIRE_QUANTUM"] = "%d/%d" % (self.quantum, self.rate)
        os.environ.pop("PIPEWIRE_REMOTE", None)

    def _daemon_env(self):
        return {
            "XDG_RUNTIME_DIR": os.path.join(self.folder, "run"),
            # A client finds the daemon's socket here whatever its own
            # XDG_RUNTIME_DIR says.
            "PIPEWIRE_RUNTIME_DIR": os.path.join(self.folder, "run"),
            "XDG_CONFIG_HOME": os.path.join(self.folder, "config"),
            "XDG_STATE_HOME": os.path.join(self.folder, "state"),
            "XDG_DATA_HOME": os.path.join(self.folder, "data"),
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "PIPEWIRE_CONFIG_DIR": PIPEWIRE_CONFIG,
            "WIREPLUMBER_CONFIG_DIR": WIREPLUMBER_CONFIG,
        }

    def start(self):
        why = missing()
        if why:
            raise unittest.SkipTest(why)
        self.folder = tempfile.mkdtemp(prefix="tarvel-pipewire-")
        for sub in ("run", "config", "state", "data"):
            os.mkdir(os.path.join(self.folder, sub), 0o700)
        try:
            self._start_bus()
            self._start_daemons()
        except BaseException:
            self.stop()
            raise
        return self

    def restart(self, how=signal.SIGTERM):
        """Ends pipewire and wireplumber (how: the signal; SIGKILL as a
        crash would) and starts them again, as a user restarting the sound
        server; the JACK clients of the old graph lose their server."""
        self._stop_daemons(how)
        self._start_daemons()

    def _start_daemons(self):
        self._start_daemon(["pipewire"], "pipewire")
        self._start_daemon(["wireplumber"], "wireplumber")
        self._force_quantum()
        self._wait_for_graph()

    def _start_bus(self):
        read, write = os.pipe()
        process = subprocess.Popen(
            ENDS_WITH_TEST + ["dbus-daemon", "--session", "--nofork",
                              "--nopidfile", "--print-address=%d" % write],
            pass_fds=(write,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write)
        self.bus = process
        with os.fdopen(read) as pipe:
            self.bus_address = pipe.readline().strip()
        if not self.bus_address:
            raise unittest.SkipTest("PipeWire cannot start here: "
                                    "dbus-daemon gave no bus address")

    def _start_daemon(self, args, name):
        log = open(os.path.join(self.folder, name + ".log"), "a")
        env = dict(os.environ)
        env.pop("PIPEWIRE_REMOTE", None)
        env.update(self._daemon_env())
        process = subprocess.Popen(ENDS_WITH_TEST + args, env=env,
                                   stdout=log, stderr=subprocess.STDOUT)
        log.close()
        self.daemons.append(process)
        time.sleep(0.2)
        if process.poll() is not None:
            raise unittest.SkipTest("PipeWire cannot start here: %s exited "
                                    "with %d (%s)" % (
                                        name, process.returncode,
                                        self.log_tail(name)))

    def _force_quantum(self):
        """The graph runs at our period and rate whatever a client asks."""
        end = time.monotonic() + START_LIMIT_S
        while True:
            done = all(subprocess.run(
                ["pw-metadata", "-n", "settings", "0", key, str(value)],
                env=self.env(), capture_output=True,
                timeout=10).returncode == 0
                for key, value in (("clock.force-rate", self.rate),
                                   ("clock.force-quantum", self.quantum)))
            if done:
                return
            if time.monotonic() > end:
                raise unittest.SkipTest("PipeWire cannot start here: it "
                                        "does not answer (%s)" %
                                        self.log_tail("pipewire"))
            time.sleep(0.1)

    def _wait_for_graph(self):
        end = time.monotonic() + START_LIMIT_S
        last = ""
        while time.monotonic() < end:
            for process in self.daemons:
                if process.poll() is not None:
                    raise unittest.SkipTest(
                        "PipeWire cannot start here: %s exited (%s)" %
                        (process.args[len(ENDS_WITH_TEST)],
                         self.log_tail("pipewire")))
            probe = subprocess.run(["/usr/bin/python3", "-c", PROBE],
                                   env=self.env(), capture_output=True,
                                   text=True, timeout=30)
            if probe.returncode == 0:
                return
            last = (probe.stdout + probe.stderr).strip().splitlines()
            last = last[-1] if last else "exit %d" % probe.returncode
            time.sleep(0.2)
        raise unittest.SkipTest("PipeWire cannot start here: no JACK client "
                                "runs through pw-jack (%s)" % last)

    def _stop_daemons(self, how):
        for process in reversed(self.daemons):
            end_process(process, how)
        self.daemons = []

    def log_tail(self, name):
        try:
            with open(os.path.join(self.folder, name + ".log")) as log:
                lines = log.read().strip().splitlines()
        except OSError:
            return "no log"
        return lines[-1] if lines else "no output"

    def stop(self):
        self._stop_daemons(signal.SIGTERM)
        if self.bus:
            end_process(self.bus, signal.SIGTERM)
            self.bus = None
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None


def end_process(process, how):
    if process.poll() is None:
        process.send_signal(how)
    try:
        process.wait(STOP_LIMIT_S)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(STOP_LIMIT_S)
