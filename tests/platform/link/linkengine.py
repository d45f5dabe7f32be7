"""Two engine hosts (tests/e2e/engine_host.cpp) in one Link session, on one
synchronous JACK server of the test's own, fed one chord and recorded by
the C recorder, which sees every cycle: each step's frame, and how far the
steps of one lie from the other's. Run inside the test's own network
namespace (scripts/netns-run). Shared by the tests and the benchmark."""

import ctypes
import os
import threading
import time

import jack

import jackrig
from linkrig import eventually

HOST = os.environ.get("TARVEL_ENGINE_HOST", "tarvel_engine_host")
RATE = 48000
PERIOD = 256
NAMES = ("TarvelA", "TarvelB")
CHORD = (60, 64, 67)
CHANNEL = 0
OLDER_SESSION_S = 0.6
# The engine host's sync choices (engine/sync_exports.h): 2 is Ableton Link.
LINK_ON = "sync 2 1"
LINK_OFF = "sync 2 0"


class TwoTarvels:
    def __init__(self, tempo_a=120, tempo_b=100):
        self.server = jackrig.JackServer(period=PERIOD, rate=RATE,
                                         synchronous=True).start()
        self.hosts = []
        self.feeder = self.recorder = None
        try:
            for name, tempo in zip(NAMES, (tempo_a, tempo_b)):
                self.hosts.append(jackrig.EngineHost(
                    HOST, self.server.name, tempo=tempo,
                    extra=["--client-name", name]))
            self.feeder = jackrig.Feeder(self.server.name)
            self.recorder = jackrig.CycleRecorder(self.server.name,
                                                  ports=NAMES)
            for name in NAMES:
                self.feeder.connect(name + ":in")
                self.recorder.connect(name + ":out", name)
        except Exception:
            self.close()
            raise

    @property
    def a(self):
        return self.hosts[0]

    @property
    def b(self):
        return self.hosts[1]

    def lead(self, host):
        """What leads the host's tempo (sync_exports.h's SyncLead)."""
        line = host.command("lead")
        return {k: int(v) for k, v in
                (w.split("=") for w in line.split()[2:])}

    def join_a_then_b(self):
        """A makes the session (it is the older), B joins it."""
        self.a.command(LINK_ON)
        time.sleep(OLDER_SESSION_S)
        self.b.command(LINK_ON)

    def play_chord(self):
        for key in CHORD:
            self.feeder.play(0x90 | CHANNEL, key, 100)

    def release_chord(self):
        for key in CHORD:
            self.feeder.play(0x80 | CHANNEL, key, 0)

    def take(self):
        return {name: self.recorder.take(name) for name in NAMES}

    def close(self):
        for host in self.hosts:
            if host.process.poll() is None:
                host.quit()
        for client in (self.feeder, self.recorder):
            if client:
                client.close()
        self.server.stop()


# Steps fall on the ticks that are multiples of 8 (one MIDI clock, 1/24
# quarter); which of them an object steps on follows when the chord came
# to it, so two Tarvels fed one chord may step a clock apart.
CLOCKS_PER_QUARTER = 24


# After an xrun, each host's frame clock ties itself to the wall clock
# afresh at the first cycle, as late as the machine woke it, and keeps that
# tie for up to 256 cycles (platform/jack/frame_clock.h, kAnchorCycles):
# Link runs on the wall clock, so until the next tie the host's steps may
# lie off the session's beat by that cycle's lateness. Steps there are
# judged apart.
DISTURBED_FRAMES = 260 * PERIOD


def disturbed(frame, xrun_frames):
    return any(0 <= frame - x <= DISTURBED_FRAMES for x in xrun_frames)


def step_offsets_ms(ons_a, ons_b, bpm, xrun_frames=()):
    """For each of B's steps, how far in ms it lies from the session's
    grid of clocks as A's nearest step marks it; steps near an xrun left
    out."""
    clock_ms = 60000.0 / bpm / CLOCKS_PER_QUARTER
    frames_a = [f for f, _, _ in ons_a]
    offsets = []
    for frame, _, _ in ons_b:
        if disturbed(frame, xrun_frames):
            continue
        nearest = min(frames_a, key=lambda f: abs(f - frame))
        apart = (frame - nearest) * 1000.0 / RATE
        offsets.append(apart - round(apart / clock_ms) * clock_ms)
    return offsets


def percentile(values, p):
    ordered = sorted(abs(v) for v in values)
    return ordered[min(len(ordered) - 1, int(p / 100.0 * len(ordered)))]


# LinkHut's clicks: one begins where its output first rises above this
# after at least a click's length of silence.
CLICK_LEVEL = 0.05
SILENT_FRAMES = 2400


class ClickRecorder:
    """The frame of each of LinkHut's clicks, from its first audio port.
    On a synchronous server a late cycle of ours delays the server rather
    than being lost."""

    def __init__(self, server, source="LinkHut:out_1"):
        self.client = jackrig.open_client("tarvel-clicks", server)
        self.port = self.client.inports.register("in")
        self.onsets = []
        self.quiet = SILENT_FRAMES
        self.lock = threading.Lock()
        self.client.set_process_callback(self._process)
        self.client.activate()
        jackrig.connect_ports(self.client, source, self.port)

    def _process(self, frames):
        start = self.client.last_frame_time
        samples = memoryview(self.port.get_buffer()).cast("f")
        for i, sample in enumerate(samples):
            if abs(sample) > CLICK_LEVEL:
                if self.quiet >= SILENT_FRAMES:
                    with self.lock:
                        self.onsets.append(start + i)
                self.quiet = 0
            else:
                self.quiet += 1

    def take(self):
        with self.lock:
            taken, self.onsets = self.onsets, []
        return taken

    def close(self):
        self.client.deactivate()
        self.client.close()


class LatentSink:
    """A client whose MIDI input leads to the server's playback through an
    audio output: JACK gives the port that feeds it the playback latency of
    one period (on a synchronous server), as a synthesizer would."""

    def __init__(self, server):
        self.client = jackrig.open_client("tarvel-latent-sink", server)
        self.midi_in = self.client.midi_inports.register("in")
        self.audio_out = self.client.outports.register("out")
        self.client.set_process_callback(lambda frames: None)
        self.client.activate()
        jackrig.connect_ports(self.client, self.audio_out,
                              "system:playback_1")

    def feed_from(self, port):
        jackrig.connect_ports(self.client, port, self.midi_in)

    def close(self):
        self.client.deactivate()
        self.client.close()


class _LatencyRange(ctypes.Structure):
    _fields_ = [("min", ctypes.c_uint32), ("max", ctypes.c_uint32)]


_PLAYBACK_LATENCY = 1  # JackPlaybackLatency


def playback_latency_frames(client, port_name):
    """The playback latency JACK gives a port (its longest), in frames:
    how long after its frame what the port carries is heard."""
    lib = ctypes.CDLL("libjack.so.0")
    lib.jack_port_by_name.restype = ctypes.c_void_p
    lib.jack_port_by_name.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.jack_port_get_latency_range.argtypes = [
        ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(_LatencyRange)]
    pointer = int(jack._ffi.cast("uintptr_t", client._ptr))
    port = lib.jack_port_by_name(pointer, port_name.encode())
    if not port:
        raise jackrig.RigError("no port %s" % port_name)
    latency = _LatencyRange()
    lib.jack_port_get_latency_range(port, _PLAYBACK_LATENCY,
                                    ctypes.byref(latency))
    return latency.max


def grid_offsets_ms(step_frames, grid_frames, bpm):
    """Each step against the nearest grid mark, modulo one MIDI clock
    (steps fall on the clocks, the grid on some of them)."""
    clock_ms = 60000.0 / bpm / CLOCKS_PER_QUARTER
    out = []
    for frame in step_frames:
        nearest = min(grid_frames, key=lambda f: abs(f - frame))
        apart = (frame - nearest) * 1000.0 / RATE
        out.append(apart - round(apart / clock_ms) * clock_ms)
    return out


LINKHUT_SETTLE_S = 4.0


def steps_against_linkhut(rig, seconds, latent=False, bpm=120, enough=0,
                          rounds=1):
    """Tarvel A alone with LinkHut, which makes the session and plays: A
    joins and plays along. Each of A's steps against LinkHut's clicks as
    both are heard (each at its frame plus its port's playback latency),
    steps near an xrun left out; played for seconds, and again up to
    rounds times until enough steps are judged. latent: A's output feeds a
    LatentSink too, so that A must play ahead by its latency. Returns the
    offsets, the clicks counted and the latencies in frames."""
    from linkrig import LinkHut
    hut = clicks = sink = None
    try:
        hut = LinkHut(rig.server.name)
        clicks = ClickRecorder(rig.server.name)
        if latent:
            sink = LatentSink(rig.server.name)
            sink.feed_from(NAMES[0] + ":out")
        hut.enable()
        hut.start_stop_sync()
        hut.press(" ")
        rig.a.command(LINK_ON)
        # Joined a session that plays: A plays along from its Start.
        eventually(lambda: rig.lead(rig.a)["leader"] == 3)
        rig.a.command("start")
        eventually(lambda: rig.lead(rig.a)["rolling"] == 1)
        rig.play_chord()
        # LinkHut ties its frames to the wall clock through a regression
        # over its last 512 callbacks, which a new client in the graph
        # moves: a few seconds for it to settle.
        time.sleep(LINKHUT_SETTLE_S)
        ours = playback_latency_frames(clicks.client, NAMES[0] + ":out")
        theirs = playback_latency_frames(clicks.client, "LinkHut:out_1")
        rig.take()
        clicks.take()
        offsets = []
        click_count = 0
        for _ in range(rounds):
            time.sleep(seconds)
            events = rig.take()
            onsets = [f + theirs for f in clicks.take()]
            click_count += len(onsets)
            ons = [f + ours for f, _, _ in
                   jackrig.note_ons(events[NAMES[0]], CHANNEL)]
            xruns = list(rig.recorder.xrun_frames)
            offsets += grid_offsets_ms(
                [f for f in ons if not disturbed(f, xruns)], onsets, bpm)
            if len(offsets) >= enough:
                break
        return offsets, click_count, ours, theirs
    finally:
        for part in (sink, clicks, hut):
            if part:
                part.close()
