"""The offline render's speed: a 5-minute MIDI file of four-note chords on
four channels (a new chord every beat on each, 120 BPM) through
tarvel-render, pinned to one core. Each row gives the median of the runs'
wall time and CPU time (user + system, the whole process), the worst peak
resident memory, and how many times faster than real time it plays.

    render_bench.py --render build/bin/tarvel-render [--runs 9] [--out FILE]
"""

import argparse
import os
import statistics
import subprocess
import tempfile
import time

import mido

MINUTES = 5
BPM = 120
TICKS_PER_QUARTER = 480
CHORDS = [[60, 64, 67, 71], [57, 60, 64, 67], [62, 65, 69, 72],
          [55, 59, 62, 65]]
TARGET_S = 0.3


def five_minute_file(path):
    song = mido.MidiFile(type=1, ticks_per_beat=TICKS_PER_QUARTER)
    tempo = mido.MidiTrack()
    tempo.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(BPM)))
    song.tracks.append(tempo)
    beats = MINUTES * BPM
    for channel in range(4):
        track = mido.MidiTrack()
        for beat in range(beats):
            notes = [n - 12 * channel for n in CHORDS[(beat + channel) % 4]]
            for i, n in enumerate(notes):
                track.append(mido.Message("note_on", channel=channel, note=n,
                                          velocity=90, time=0))
            for i, n in enumerate(notes):
                track.append(mido.Message(
                    "note_off", channel=channel, note=n,
                    time=TICKS_PER_QUARTER if i == 0 else 0))
        song.tracks.append(track)
    song.save(path)
    return beats * 4 * 4 * 2


def run_once(command):
    """Wall time, CPU time and peak memory (KiB) of one run of the
    command."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit("%s ended with %d" % (command, process.returncode))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--render", required=True)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--core", type=int, default=0)
    parser.add_argument("--out")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "chords.mid")
        events = five_minute_file(source)
        size = os.path.getsize(source)
        output = os.path.join(folder, "out.mid")
        rows = []
        for label, extra in (
                ("first start's settings: 16ths, Up, 4 objects", []),
                ("--seed 1 --tempo-from-file", ["--seed", "1",
                                                "--tempo-from-file"])):
            command = (["taskset", "-c", str(args.core), args.render] +
                       extra + [source, output])
            runs = [run_once(command) for _ in range(args.runs)]
            wall = statistics.median(r[0] for r in runs)
            cpu = statistics.median(r[1] for r in runs)
            peak_kib = max(r[2] for r in runs)
            out_events = sum(1 for t in mido.MidiFile(output).tracks
                             for m in t if not m.is_meta)
            rows.append("| %s | %.3f s | %.3f s | %.1f MiB | %d× | %d | %s |"
                        % (label, wall, cpu, peak_kib / 1024.0,
                           MINUTES * 60 / wall, out_events,
                           "yes" if wall < TARGET_S else "NO"))

    table = [
        "5-minute file: %d channel messages on 4 channels (%d bytes), "
        "%d runs each on core %d, median times, worst peak memory." %
        (events, size, args.runs, args.core),
        "",
        "| Settings | Wall time | CPU time | Peak memory | Real time × "
        "| Messages written | Under %.1f s |" % TARGET_S,
        "|---|---|---|---|---|---|---|",
    ] + rows
    text = "\n".join(table) + "\n"
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
