"""Link phase error, in the test's own network namespace (run through
scripts/netns-run): two Tarvels (engine hosts) in one session on one
synchronous dummy JACK server, each step of one against the other's beat
grid; and one Tarvel against LinkHut's clicks, which LinkHut plays on its
JACK audio output at the session's beats. Writes a Markdown table.

  scripts/netns-run /usr/bin/python3 bench/link/link_bench.py \\
      --host BUILD/bin/tarvel_engine_host \\
      --recorder BUILD/bin/tarvel_midi_recorder [--seconds 20] [--out FILE]
"""

import argparse
import os
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path[:0] = [os.path.join(ROOT, "tests", "platform", "link"),
                os.path.join(ROOT, "tests", "e2e")]

import jackrig  # noqa: E402
import linkengine  # noqa: E402
from linkrig import LinkHut, eventually  # noqa: E402

# A click begins where LinkHut's output first rises above this after at
# least a click's length of silence.
CLICK_LEVEL = 0.05
SILENT_FRAMES = 2400
BPM = 120


class ClickRecorder:
    """The frame of each of LinkHut's clicks, from its first audio port.
    On a synchronous server a late cycle of ours delays the server rather
    than being lost."""

    def __init__(self, server):
        self.client = jackrig.open_client("tarvel-clicks", server)
        self.port = self.client.inports.register("in")
        self.onsets = []
        self.quiet = SILENT_FRAMES
        self.lock = threading.Lock()
        self.client.set_process_callback(self._process)
        self.client.activate()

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


def grid_offsets_ms(step_frames, grid_frames, bpm):
    """Each step against the nearest grid mark, modulo one MIDI clock
    (steps fall on the clocks, the grid on some of them)."""
    clock_ms = 60000.0 / bpm / linkengine.CLOCKS_PER_QUARTER
    out = []
    for frame in step_frames:
        nearest = min(grid_frames, key=lambda f: abs(f - frame))
        apart = (frame - nearest) * 1000.0 / linkengine.RATE
        out.append(apart - round(apart / clock_ms) * clock_ms)
    return out


def summary(offsets):
    values = [abs(o) for o in offsets]
    if not values:
        return "| 0 | - | - | - | - |"
    return "| %d | %.3f | %.3f | %.3f | %.3f |" % (
        len(values), statistics.mean(offsets), statistics.median(values),
        linkengine.percentile(values, 99), max(values))


def two_tarvels(seconds):
    rig = linkengine.TwoTarvels(tempo_a=BPM, tempo_b=100)
    try:
        rig.join_a_then_b()
        eventually(lambda: rig.lead(rig.b)["tempo_x100"] == BPM * 100)
        rig.a.command("start")
        eventually(lambda: rig.lead(rig.b)["rolling"] == 1)
        rig.play_chord()
        time.sleep(1.0)
        rig.take()
        time.sleep(seconds)
        events = rig.take()
        a, b = linkengine.NAMES
        ons_a = jackrig.note_ons(events[a], linkengine.CHANNEL)
        ons_b = jackrig.note_ons(events[b], linkengine.CHANNEL)
        xruns = list(rig.recorder.xrun_frames)
        clean = linkengine.step_offsets_ms(ons_a, ons_b, BPM, xruns)
        every = linkengine.step_offsets_ms(ons_a, ons_b, BPM)
        return clean, every, len(xruns)
    finally:
        rig.close()


def against_linkhut(seconds):
    """Tarvel A alone with LinkHut: LinkHut makes the session and plays,
    A joins and plays along."""
    rig = linkengine.TwoTarvels(tempo_a=BPM, tempo_b=BPM)
    hut = clicks = None
    try:
        hut = LinkHut(rig.server.name)
        clicks = ClickRecorder(rig.server.name)
        jackrig.connect_ports(clicks.client, "LinkHut:out_1",
                              "tarvel-clicks:in")
        hut.enable()
        hut.start_stop_sync()
        hut.press(" ")
        rig.a.command(linkengine.LINK_ON)
        # Joined a session that plays: A plays along from its Start.
        eventually(lambda: rig.lead(rig.a)["leader"] == 3)
        rig.a.command("start")
        eventually(lambda: rig.lead(rig.a)["rolling"] == 1)
        rig.play_chord()
        time.sleep(1.0)
        rig.take()
        clicks.take()
        time.sleep(seconds)
        events = rig.take()
        onsets = clicks.take()
        ons = [f for f, _, _ in
               jackrig.note_ons(events[linkengine.NAMES[0]],
                                linkengine.CHANNEL)]
        xruns = list(rig.recorder.xrun_frames)
        clean = grid_offsets_ms(
            [f for f in ons if not linkengine.disturbed(f, xruns)], onsets,
            BPM)
        return clean, len(onsets), len(xruns)
    finally:
        if clicks:
            clicks.close()
        if hut:
            hut.close()
        rig.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--out")
    args = parser.parse_args()
    os.environ["TARVEL_ENGINE_HOST"] = args.host
    os.environ["TARVEL_MIDI_RECORDER"] = args.recorder
    linkengine.HOST = args.host

    clean, every, xruns = two_tarvels(args.seconds)
    hut, click_count, hut_xruns = against_linkhut(args.seconds)
    lines = [
        "Link phase error at %d BPM, 16th steps, %g s each, one synchronous "
        "dummy JACK server (%d Hz, %d frames) in a network namespace of its "
        "own:" % (BPM, args.seconds, linkengine.RATE, linkengine.PERIOD),
        "",
        "| against | steps | mean ms | median abs ms | p99 abs ms | "
        "max abs ms |",
        "|---|---|---|---|---|---|",
        "| a second Tarvel %s" % summary(clean),
        "| a second Tarvel, steps near %d xruns too %s" % (
            xruns, summary(every)),
        "| LinkHut's clicks (%d; %d xruns) %s" % (
            click_count, hut_xruns, summary(hut)),
    ]
    table = "\n".join(lines) + "\n"
    print(table)
    if args.out:
        with open(args.out, "w") as out:
            out.write(table)


if __name__ == "__main__":
    main()
