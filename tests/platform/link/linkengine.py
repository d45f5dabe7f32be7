"""Two engine hosts (tests/e2e/engine_host.cpp) in one Link session, on one
synchronous JACK server of the test's own, fed one chord and recorded by
the C recorder, which sees every cycle: each step's frame, and how far the
steps of one lie from the other's. Run inside the test's own network
namespace (scripts/netns-run). Shared by the tests and the benchmark."""

import os
import time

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
