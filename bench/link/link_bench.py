"""Link phase error, in the test's own network namespace (run through
scripts/netns-run): two Tarvels (engine hosts) in one session on one
synchronous dummy JACK server, each step of one against the other's beat
grid; and one Tarvel against LinkHut's clicks, which LinkHut plays on its
JACK audio output ahead of the session's beats by that port's playback
latency: each click and each step is judged where it is heard, at its frame
plus its port's playback latency; our output once straight to the
recorder, once also into a client that gives it a period's latency, as a
synthesizer would. Writes a Markdown table.

  scripts/netns-run /usr/bin/python3 bench/link/link_bench.py \\
      --host BUILD/bin/tarvel_engine_host \\
      --recorder BUILD/bin/tarvel_midi_recorder [--seconds 20] [--out FILE]
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path[:0] = [os.path.join(ROOT, "tests", "platform", "link"),
                os.path.join(ROOT, "tests", "e2e")]

import jackrig  # noqa: E402
import linkengine  # noqa: E402
from linkrig import eventually  # noqa: E402

BPM = 120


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


def against_linkhut(seconds, latent):
    rig = linkengine.TwoTarvels(tempo_a=BPM, tempo_b=BPM)
    try:
        return linkengine.steps_against_linkhut(rig, seconds, latent, BPM)
    finally:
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
    rows = []
    for latent in (False, True):
        offsets, clicks, ours, theirs = against_linkhut(args.seconds, latent)
        rows.append("| LinkHut's clicks (%d), as heard: ours %d frames of "
                    "playback latency, LinkHut's %d %s" % (
                        clicks, ours, theirs, summary(offsets)))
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
    ] + rows
    table = "\n".join(lines) + "\n"
    print(table)
    if args.out:
        with open(args.out, "w") as out:
            out.write(table)


if __name__ == "__main__":
    main()
