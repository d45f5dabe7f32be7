"""Link peers for the tests, run inside the test's own network namespace
(scripts/netns-run): LinkHut, Ableton's terminal peer, driven through a
pseudo-terminal on a JACK server of the test's own (it plays its clicks
there), and our own session as tests/platform/link/link_peer.cpp."""

import os
import pty
import queue
import re
import subprocess
import threading
import time

import jackrig

LINKHUT = "LinkHut"
LINK_PEER = os.environ.get("TARVEL_LINK_PEER", "tarvel_link_peer")
# How long a change may take to travel between peers on the loopback.
TRAVEL_LIMIT_S = 5.0
OLDER_SESSION_S = 0.6
KEY_GAP_S = 0.012
# From 20 to 999 BPM is nearly a thousand key presses.
TEMPO_KEYS_LIMIT_S = 30.0
# LinkHut's status line: enabled | num peers | quantum | start stop sync |
# tempo | beats | metro, redrawn in place every 10 ms.
STATUS = re.compile(
    r"(yes|no)\s*\|\s*(\d+)\s*\|\s*(\d+)\s*\|\s*(yes|no)\s*\[(playing|stopped)\]"
    r"\s*\|\s*([\d.]+)\s*\|\s*(-?[\d.]+)")


def eventually(condition, limit_s=TRAVEL_LIMIT_S):
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    return condition()


class LinkHut:
    """LinkHut on a pseudo-terminal: keys in, its status line out."""

    def __init__(self, server):
        env = dict(os.environ, JACK_DEFAULT_SERVER=server,
                   JACK_NO_START_SERVER="1")
        self.master, slave = pty.openpty()
        self.process = subprocess.Popen(
            jackrig.ENDS_WITH_TEST + [LINKHUT], stdin=slave, stdout=slave,
            stderr=slave, env=env, close_fds=True)
        os.close(slave)
        self.latest = None
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if not eventually(lambda: self.status(), 10):
            raise jackrig.RigError("LinkHut printed no status line")

    def _read(self):
        pending = ""
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            pending += data.decode(errors="replace")
            parts = re.split(r"[\r\n]", pending)
            pending = parts.pop()
            for part in parts:
                match = STATUS.search(part)
                if match:
                    with self.lock:
                        self.latest = match.groups()

    def status(self):
        """(enabled, peers, start_stop_sync, playing, tempo, beats)."""
        with self.lock:
            if self.latest is None:
                return None
            enabled, peers, _, sync, playing, tempo, beats = self.latest
        return dict(enabled=enabled == "yes", peers=int(peers),
                    sync=sync == "yes", playing=playing == "playing",
                    tempo=float(tempo), beats=float(beats))

    def press(self, keys):
        # LinkHut takes at most one key each time it redraws (10 ms).
        for key in keys:
            os.write(self.master, key.encode())
            time.sleep(KEY_GAP_S)

    def enable(self):
        """Joins, and waits until the session it makes is the older one
        when we join it (Link keeps the older of two sessions, and goes by
        their ids when they began within half a second)."""
        if not self.status()["enabled"]:
            self.press("a")
        eventually(lambda: self.status()["enabled"])
        time.sleep(OLDER_SESSION_S)

    def start_stop_sync(self):
        if not self.status()["sync"]:
            self.press("s")
        eventually(lambda: self.status()["sync"])

    def set_tempo(self, bpm):
        """w and e move the tempo by 1 BPM; Link holds it within 20..999."""
        end = time.monotonic() + TEMPO_KEYS_LIMIT_S
        while time.monotonic() < end:
            # LinkHut drops a key now and then while it redraws: press on
            # from where it stands.
            steps = int(round(bpm - self.status()["tempo"]))
            if steps == 0:
                return True
            self.press(("e" if steps > 0 else "w") * abs(steps))
            time.sleep(0.1)
        return False

    def close(self):
        if self.process.poll() is None:
            try:
                os.write(self.master, b"q")
                self.process.wait(3)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        os.close(self.master)


class LinkPeer:
    """Our session, driven on stdin; see link_peer.cpp."""

    def __init__(self):
        self.process = subprocess.Popen(
            jackrig.ENDS_WITH_TEST + [LINK_PEER], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self._expect("ready")

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())
        self.lines.put(None)

    def _expect(self, prefix, limit_s=5):
        line = self.lines.get(timeout=limit_s)
        if line is None or not line.startswith(prefix):
            raise jackrig.RigError("link peer said %r, not %s" % (line, prefix))
        return line

    def command(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()
        if text == "state":
            line = self._expect("state")
            values = dict(w.split("=") for w in line.split()[1:])
            return {k: float(v) for k, v in values.items()}
        return self._expect("ok " + text)

    def state(self):
        return self.command("state")

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.write("quit\n")
            self.process.stdin.flush()
            self.process.wait(5)
