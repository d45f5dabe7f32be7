"""A JACK server of the test's own, the engine host on it, and the two
clients that feed our input and record our output, time-stamped to the
frame. Shared by the end-to-end tests and the timing benchmark.

Feeding and recording are separate clients: one client owning both ports
would close a cycle through our ports, and JACK would then deliver our
output one period late.
"""

import bisect
import os
import queue
import random
import re
import shutil
import signal
import subprocess
import threading
import time

import jack

# TARVEL_TEST_JACK_SERVER keeps two checkouts testing on one machine apart.
SERVER_NAME = os.environ.get("TARVEL_TEST_JACK_SERVER") or "tarvel-test"
OUR_IN = "Tarvel MIDI Arpeggiator:in"
OUR_OUT = "Tarvel MIDI Arpeggiator:out"
START_LIMIT_S = 10.0
STOP_LIMIT_S = 5.0
# Run before every command a test starts: the child gets SIGTERM when the
# test dies (killed at its time limit), so no server or program outlives it.
ENDS_WITH_TEST = ["setpriv", "--pdeathsig", "TERM", "--"]
# Other test runs on the machine use the same server name, one at a time.
WAIT_FOR_NAME_S = 600.0
# A server that is still coming up holds the name but does not answer yet.
EXITS_AT_ONCE_LIMIT = 40


class RigError(Exception):
    pass


def open_client(name, server):
    return jack.Client(name, use_exact_name=True, no_start_server=True,
                       servername=server)


# A server that a loaded machine keeps from answering in time refuses a
# connection now and then; a port that is not there is refused for good.
CONNECT_LIMIT_S = 5.0


def connect_ports(client, source, destination):
    end = time.monotonic() + CONNECT_LIMIT_S
    while True:
        try:
            client.connect(source, destination)
            return
        except jack.JackError as error:
            names = [getattr(p, "name", p) for p in (source, destination)]
            missing = [n for n in names
                       if not client.get_ports("^%s$" % re.escape(n))]
            if missing or time.monotonic() > end:
                raise RigError("%s -> %s refused (%s)%s" % (
                    names[0], names[1], error,
                    "; no port %s" % missing if missing else ""))
            time.sleep(0.1)


class JackServer:
    """jackd with the dummy driver, stopped (and reaped) at the end."""

    def __init__(self, period=256, rate=48000, realtime=True,
                 name=SERVER_NAME, synchronous=False):
        """realtime: ask for a realtime server (-R); whether the system
        granted it is in .realtime after start(). synchronous: the server
        waits for every client's cycle (-S), so that a client held up by a
        loaded machine delays the cycle rather than misses it."""
        self.name = name
        self.period = period
        self.rate = rate
        self.synchronous = synchronous
        self.want_realtime = realtime
        self.realtime = False
        self.process = None
        self.exits_at_once = 0

    def start(self):
        """Starts jackd under the fixed name. Another test run on this
        machine may hold the name; then this waits for its turn."""
        end = time.monotonic() + WAIT_FOR_NAME_S
        while True:
            while self._answers():
                if time.monotonic() > end:
                    raise RigError("a JACK server named %s keeps running" %
                                   self.name)
                time.sleep(0.2)
            if self._start_once():
                return self
            if time.monotonic() > end:
                raise RigError("jackd did not start")

    def _start_once(self):
        mode = ["-R" if self.want_realtime else "--no-realtime"]
        if self.synchronous:
            mode.append("-S")
        self.process = subprocess.Popen(
            ENDS_WITH_TEST + ["jackd"] + mode + ["-n", self.name, "-d",
             "dummy", "-r", str(self.rate), "-p", str(self.period)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        limit = time.monotonic() + START_LIMIT_S
        while time.monotonic() < limit:
            if self.process.poll() is not None:
                self.process = None
                if not self._answers():
                    # Not another run's server: this system refuses a
                    # realtime one (go on without), or jackd cannot run.
                    if not self.want_realtime:
                        # Another run's server may just have let the name
                        # go; a few more tries before giving up.
                        self.exits_at_once += 1
                        if self.exits_at_once > EXITS_AT_ONCE_LIMIT:
                            raise RigError("jackd exits at once")
                        time.sleep(random.uniform(0.2, 0.8))
                    self.want_realtime = False
                # Else lost the name to a server started at the same moment.
                return False
            if self._answers():
                # The server that answers may be another run's, started at
                # the same moment; ours then exits at once.
                time.sleep(0.3)
                if self.process.poll() is not None:
                    self.process = None
                    return False
                return True
            time.sleep(0.05)
        self.kill()
        raise RigError("jackd did not answer")

    def _answers(self):
        try:
            # Runs of other work trees probe the same server name: a
            # shared probe name would make their probes refuse each other.
            client = open_client("tarvel-probe-%d" % os.getpid(), self.name)
        except jack.JackError:
            return False
        self.realtime = client.realtime
        client.close()
        return True

    def stop(self):
        if self.process is None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(STOP_LIMIT_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(STOP_LIMIT_S)
        self.process = None

    def kill(self):
        """As a crash would: at once, without a clean exit."""
        if self.process is None:
            return
        self.process.kill()
        self.process.wait(STOP_LIMIT_S)
        self.process = None


class EngineHost:
    """tests/e2e/engine_host.cpp: the engine on our JACK back-end."""

    def __init__(self, host_path, server, interval_ms=6, external=False,
                 tempo=120, objects=1, prefix=(), extra=()):
        """prefix: a command that runs the host (taskset, ...); extra:
        more of the host's options."""
        args = ENDS_WITH_TEST + list(prefix) + [host_path, server, "--interval",
                               str(interval_ms), "--tempo", str(tempo),
                               "--objects", str(objects)]
        if external:
            args.append("--external")
        args += list(extra)
        self.process = subprocess.Popen(
            args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        ready = self.expect("ready", 10)
        self.realtime = "realtime=1" in ready

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())
        self.lines.put(None)

    def expect(self, prefix, limit_s=5):
        end = time.monotonic() + limit_s
        while True:
            left = end - time.monotonic()
            if left <= 0:
                raise RigError("no '%s' from the host" % prefix)
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise RigError("the host ended before '%s'" % prefix)
            if line.startswith(prefix):
                return line
            if line.startswith("error"):
                raise RigError(line)

    def command(self, text, limit_s=5):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()
        word = text.split()[0]
        if word == "status":
            return self.expect("status", limit_s)
        return self.expect("ok " + text, limit_s)

    def status(self, name):
        """One number of the host's status line (xruns, late, ...)."""
        for word in self.command("status").split():
            if word.startswith(name + "="):
                return int(word.split("=", 1)[1])
        raise RigError("no %s in the host's status" % name)

    def pid(self):
        return self.process.pid

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.process.pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return (int(fields[11]) + int(fields[12])) / ticks

    def quit(self, limit_s=10):
        """Returns the host's exit code; kills it if it hangs."""
        ask_to_quit(self.process)
        try:
            return self.process.wait(limit_s)
        except subprocess.TimeoutExpired:
            stacks = thread_stacks(self.process.pid)
            self.process.kill()
            self.process.wait()
            raise RigError("the host hung at exit; its threads:\n" + stacks)
        finally:
            close_pipes(self.process)


def ask_to_quit(process):
    """Sends "quit" to a child of ours that reads its commands on stdin,
    unless it has ended already."""
    if process.poll() is None:
        try:
            process.stdin.write("quit\n")
            process.stdin.flush()
        except (BrokenPipeError, ValueError):
            pass


def close_pipes(process):
    for stream in (process.stdin, process.stdout):
        try:
            stream.close()
        except (BrokenPipeError, OSError):
            pass


def thread_stacks(pid):
    """The stack of every thread of a hung process, for the failure
    message (gdb, where installed)."""
    if not shutil.which("gdb"):
        return "(no gdb to show them)"
    try:
        return subprocess.run(
            ["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"],
            capture_output=True, text=True, timeout=60).stdout
    except subprocess.TimeoutExpired:
        return "(gdb did not answer)"


def close_all(program, clients, server):
    """Ends a test's rig in the order JACK needs: the program under test
    (its quit(); None when there is none), the clients, then the server."""
    try:
        if program is not None:
            program.quit()
    finally:
        for client in clients:
            if client is not None:
                try:
                    client.close()
                except Exception:
                    pass
        server.stop()


class Feeder:
    """Plays MIDI into our input port, each message at the start of the
    next cycle."""

    def __init__(self, server, name="tarvel-feeder"):
        self.client = open_client(name, server)
        self.port = self.client.midi_outports.register("feed")
        self.pending = queue.Queue()
        self.played_frames = []  # absolute frame of each message played
        self.client.set_process_callback(self._process)
        self.client.activate()

    def _process(self, frames):
        self.port.clear_buffer()
        try:
            while True:
                item = self.pending.get_nowait()
                for data in item if isinstance(item, list) else [item]:
                    self.port.write_midi_event(0, data)
                    self.played_frames.append(self.client.last_frame_time)
        except queue.Empty:
            pass

    def connect(self, target=OUR_IN):
        connect_ports(self.client, self.port, target)

    def play(self, *data):
        self.pending.put(bytes(data))

    def play_in_one_cycle(self, messages):
        """All the messages (each a bytes or a sequence of ints) at the
        start of one cycle."""
        self.pending.put([bytes(m) for m in messages])

    def close(self):
        self.client.deactivate()
        self.client.close()


class RecordedEvents:
    """What both recorders keep: per port, each event that reached it as
    (absolute frame, bytes), and the frames at which the server reported
    an xrun (around them its frame clock jumps against real time, and a
    cycle may be lost); filled by a thread of the recorder's own."""

    def __init__(self, ports):
        self.events = {n: [] for n in ports}
        self.xrun_frames = []
        self.lock = threading.Lock()

    def _take_recorded(self, port):
        with self.lock:
            taken = self.events[port]
            self.events[port] = []
        return taken


class Recorder(RecordedEvents):
    """Records what reaches its input ports as (absolute frame, bytes),
    one list per port."""

    def __init__(self, server, ports=("record",), name="tarvel-recorder"):
        super().__init__(ports)
        self.client = open_client(name, server)
        self.ports = {n: self.client.midi_inports.register(n) for n in ports}
        self.client.set_process_callback(self._process)
        self.client.set_xrun_callback(self._xrun)
        self.client.activate()

    def _xrun(self, delayed_usecs):
        with self.lock:
            self.xrun_frames.append(self.client.frame_time)

    def _process(self, frames):
        start = self.client.last_frame_time
        with self.lock:
            for name, port in self.ports.items():
                for offset, data in port.incoming_midi_events():
                    self.events[name].append((start + offset, bytes(data)))

    def connect(self, source, port="record"):
        connect_ports(self.client, source, self.ports[port])

    def take(self, port="record"):
        return self._take_recorded(port)

    def frame_now(self):
        return self.client.frame_time

    def close(self):
        self.client.deactivate()
        self.client.close()


def recorder_path(host_path=None):
    """The C recorder (tests/e2e/midi_recorder.c): from the test's
    environment, or beside the engine host (host_path, or the test's)."""
    path = os.environ.get("TARVEL_MIDI_RECORDER")
    if path:
        return path
    host = host_path or os.environ.get("TARVEL_ENGINE_HOST", "")
    return os.path.join(os.path.dirname(host), "tarvel_midi_recorder")


class CycleRecorder(RecordedEvents):
    """The Recorder's interface over the C recorder, which keeps every
    event of every cycle the server gives it however loaded the machine.
    It also tells the cycles the server never gave it (.gaps, as
    (expected frame, frame it got), on an asynchronous server when a
    client was late) and any event it could not keep (status "lost"), so
    that a test tells the recorder's loss from ours."""

    def __init__(self, server, ports=("record",), name="tarvel-recorder",
                 path=None):
        self.names = list(ports)
        super().__init__(self.names)
        self.process = subprocess.Popen(
            ENDS_WITH_TEST + [path or recorder_path(), server, name] +
            self.names, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.gaps = []
        self.answers = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self._answer("ready")

    def _read(self):
        for line in self.process.stdout:
            kind, _, rest = line.strip().partition(" ")
            if kind == "e":
                words = rest.split()
                with self.lock:
                    self.events[self.names[int(words[0])]].append(
                        (int(words[1]), bytes(int(b, 16) for b in words[2:])))
            elif kind == "x":
                with self.lock:
                    self.xrun_frames.append(int(rest))
            elif kind == "g":
                expected, got = rest.split()
                with self.lock:
                    self.gaps.append((int(expected), int(got)))
            else:
                self.answers.put(line.strip())
        self.answers.put(None)

    def _answer(self, prefix, limit_s=10):
        try:
            line = self.answers.get(timeout=limit_s)
        except queue.Empty:
            raise RigError("no '%s' from the recorder" % prefix)
        if line is None or not line.startswith(prefix):
            raise RigError("the recorder said %r, not '%s' (exit %s)" %
                           (line, prefix, self.process.poll()))
        return line

    def _ask(self, text, prefix):
        try:
            self.process.stdin.write(text + "\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            pass  # it ended; its last words say why
        return self._answer(prefix)

    def connect(self, source, port="record"):
        self._ask("connect %s %s" % (source, port), "ok connect")

    def take(self, port="record"):
        """Everything recorded on the port in the cycles that ran so far."""
        self._ask("sync", "ok sync")
        return self._take_recorded(port)

    def frame_now(self):
        return int(self._ask("frame", "frame").split()[1])

    def status(self):
        """cycles, gap_frames, gaps, xruns and lost, as numbers."""
        words = self._ask("status", "status").split()[1:]
        return {k: int(v) for k, v in (w.split("=") for w in words)}

    def missed_between(self, first, last):
        """Whether the server gave the recorder no cycle for some frames
        between first and last (a late client on an asynchronous server):
        what was sent then never reached it, through nobody's fault of
        ours."""
        with self.lock:
            return any(min(expected, got) <= last and
                       max(expected, got) >= first
                       for expected, got in self.gaps)

    def close(self):
        ask_to_quit(self.process)
        try:
            self.process.wait(STOP_LIMIT_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.reader.join(STOP_LIMIT_S)
        close_pipes(self.process)


def played_and_recorded(test, host_path, period=256, synchronous=False,
                        cycle_recorder=False):
    """A server of the test's own with the engine host on it, a feeder
    into our input and a recorder of our output, all ended with the test:
    (server, host, feeder, recorder). synchronous: a server that waits for
    every client (-S); cycle_recorder: the C recorder (CycleRecorder)."""
    server = JackServer(period=period, synchronous=synchronous).start()
    test.addCleanup(server.stop)
    host = EngineHost(host_path, server.name)
    test.addCleanup(lambda: host.process.poll() is None and host.quit())
    feeder = Feeder(server.name)
    test.addCleanup(feeder.close)
    recorder = (CycleRecorder if cycle_recorder else Recorder)(server.name)
    test.addCleanup(recorder.close)
    feeder.connect()
    recorder.connect(OUR_OUT)
    return server, host, feeder, recorder


class TempoMap:
    """Beats by transport frame: segments (first frame, beat there, BPM)."""

    def __init__(self, bpm, rate=48000):
        self.rate = rate
        self.segments = [(0, 0.0, bpm)]

    def segment(self, frame):
        firsts = [s[0] for s in self.segments]
        return self.segments[max(0, bisect.bisect_right(firsts, frame) - 1)]

    def beats(self, frame):
        first, beat, bpm = self.segment(frame)
        return beat + (frame - first) / self.rate * bpm / 60.0

    def frame(self, beats):
        """The transport frame, fractional, at which the beats fall."""
        for first, beat, bpm in reversed(self.segments):
            if beats >= beat:
                return first + (beats - beat) * 60.0 / bpm * self.rate
        return 0.0

    def change(self, frame, bpm):
        self.segments = [s for s in self.segments if s[0] < frame]
        self.segments.append((frame, self.beats(frame), bpm))


class TimebaseMaster:
    """JACK's timebase master of a test: tells JACK the bar, beat and tick
    of every cycle from its tempo map (map) in 4/4, takes a new tempo from
    next_bpm at the next cycle, and keeps (cycle's first frame, transport
    frame, rolling) of each cycle. Its one callback does all of it, so that
    a loaded machine has as little Python as can be to run in the server's
    cycle. The ticks are fine, so that a follower's whole ticks lose
    nothing of the position."""

    BEATS_PER_BAR = 4
    TICKS_PER_BEAT = 1920000.0

    def __init__(self, server, bpm, rate=48000, period=256):
        self.period = period
        self.map = TempoMap(bpm, rate)
        self.next_bpm = None
        self.cycles = []
        self.client = open_client("tarvel-timebase", server)
        self.client.set_timebase_callback(self._timebase)
        self.client.activate()

    def _timebase(self, state, blocksize, pos, new_pos):
        # pos is the next cycle's.
        if self.next_bpm is not None:
            self.map.change(pos.frame, self.next_bpm)
            self.next_bpm = None
        self.cycles.append((self.client.last_frame_time + blocksize,
                            pos.frame, state == jack.ROLLING))
        beats = self.map.beats(pos.frame)
        bar, in_bar = divmod(beats, self.BEATS_PER_BAR)
        pos.valid = jack._lib.JackPositionBBT
        pos.bar = int(bar) + 1
        pos.beat = int(in_bar) + 1
        pos.tick = int((in_bar % 1.0) * self.TICKS_PER_BEAT)
        pos.bar_start_tick = bar * self.BEATS_PER_BAR * self.TICKS_PER_BEAT
        pos.beats_per_bar = self.BEATS_PER_BAR
        pos.beat_type = 4
        pos.ticks_per_beat = self.TICKS_PER_BEAT
        pos.beats_per_minute = self.map.segment(pos.frame)[2]

    def transport_frame(self, absolute):
        """The transport's frame at an absolute frame, while it rolled."""
        for first, frame, rolling in reversed(self.cycles):
            if first <= absolute < first + self.period:
                return frame + (absolute - first) if rolling else None
        return None

    def close(self):
        if self.client is not None:
            self.client.deactivate()
            self.client.close()
            self.client = None


def note_ons(events, channel=None):
    """(frame, key, velocity) of the note-ons with a velocity."""
    out = []
    for frame, data in events:
        if len(data) == 3 and data[0] & 0xF0 == 0x90 and data[2] > 0:
            if channel is None or data[0] & 0x0F == channel:
                out.append((frame, data[1], data[2]))
    return out


def is_note_off(data):
    return len(data) == 3 and (data[0] & 0xF0 == 0x80 or
                               (data[0] & 0xF0 == 0x90 and data[2] == 0))


class KeyBalance:
    """What sounds at the far end, as a synthesizer would see it: the
    balance of note-ons and note-offs per (channel, key); All Notes Off
    (controller 123) and All Sound Off (120) silence a whole channel.
    Note-offs that ended nothing are kept apart."""

    def __init__(self):
        self.count = {}
        self.idle_note_offs = []  # (frame, bytes) of note-offs of silent keys
        self.restruck = []  # (frame, bytes) of note-ons of sounding keys

    def add(self, frame, data):
        if len(data) != 3:
            return
        kind, channel = data[0] & 0xF0, data[0] & 0x0F
        key = (channel, data[1])
        if kind == 0x90 and data[2] > 0:
            if self.count.get(key, 0) > 0:
                self.restruck.append((frame, data))
            self.count[key] = self.count.get(key, 0) + 1
        elif is_note_off(data):
            if self.count.get(key, 0) > 0:
                self.count[key] -= 1
            else:
                self.idle_note_offs.append((frame, data))
        elif kind == 0xB0 and data[1] in (120, 123):
            for held in list(self.count):
                if held[0] == channel:
                    self.count[held] = 0

    def add_all(self, events):
        for frame, data in events:
            self.add(frame, data)
        return self

    def sounding(self):
        return sorted(k for k, v in self.count.items() if v > 0)

    def sounding_total(self):
        return sum(self.count.values())


def sounding_after(events):
    """(channel, key) pairs still sounding after all the events."""
    return KeyBalance().add_all(events).sounding()
