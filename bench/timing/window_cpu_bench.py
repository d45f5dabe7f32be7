"""CPU of the whole window program beside a bare JACK MIDI client.

tarvelmain (Qt's offscreen platform) plays C-E-G in sixteenths at 120 BPM,
following a MIDI clock that a client of ours sends it (the window program
starts on the clock's Start without a click), into its own MIDI output
port, on a dummy JACK server; in
the same run, on the same server, jack_midiseq plays C-E-G every 6,000
frames (timing_bench.py's floor). Each player has a recorder, and the CPU
of every thread of each process is counted over the same seconds. Runs
alternate which player starts first (the order of the clients in the
graph moves their shares by tenths of a percent).

    window_cpu_bench.py --program BUILD/bin/tarvelmain [--seconds 20]
                        [--periods 64 256] [--runs 4] [--output port|synth]
                        [--out FILE]
"""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, HERE)

import jackrig  # noqa: E402
from bench_table import Table, spread_text  # noqa: E402
import timing_bench  # noqa: E402
import windowrig  # noqa: E402

OUR_CLIENT = "Tarvel MIDI Arpeggiator"
SYNTH_NAME = "Built-in GM Synthesizer"
WARM_UP_S = 2.0


def run(program_path, period, seconds, output, window_first):
    server = jackrig.JackServer(period=period,
                                rate=timing_bench.RATE).start()
    program = bare = feeder = clock = None
    recorders = []
    try:
        ours_recorder = timing_bench.CycleRecorder(server.name,
                                                   "tarvel-recorder-ours")
        bare_recorder = timing_bench.CycleRecorder(server.name,
                                                   "tarvel-recorder-bare")
        recorders = [ours_recorder, bare_recorder]
        names = "out=%s\nin=%s\nsync=%s\n" % (
            SYNTH_NAME if output == "synth" else OUR_CLIENT, OUR_CLIENT,
            OUR_CLIENT)

        def start_window():
            started = windowrig.WindowProgram(program_path, server.name,
                                              windowrig.setup_bytes([0], 2, 1),
                                              port_names=names)
            started.wait_for_port(server.name)
            return started

        if window_first:
            program = start_window()
        bare = timing_bench.BarePlayer(server, bare_recorder)
        if not window_first:
            program = start_window()
        ours_recorder.connect(jackrig.OUR_OUT)
        feeder = jackrig.Feeder(server.name)
        feeder.connect()
        time.sleep(WARM_UP_S)
        clock = windowrig.Clock(feeder).start()
        for key in (60, 64, 67):
            feeder.play(0x90, key, 100)
        time.sleep(0.5)
        ours_recorder.take()
        bare_recorder.take()
        pids = {"ours": program.process.pid, "bare": bare.pid()}
        start = {p: timing_bench.cpu_seconds(pid) for p, pid in pids.items()}
        wall_start = time.monotonic()
        time.sleep(seconds)
        wall = time.monotonic() - wall_start
        cpu = {p: (timing_bench.cpu_seconds(pid) - start[p]) / wall * 100.0
               for p, pid in pids.items()}
        played = {"ours": len(jackrig.note_ons(ours_recorder.take())),
                  "bare": len(jackrig.note_ons(bare_recorder.take()))}
        return cpu, played, server.realtime
    finally:
        if clock:
            clock.stop()
        if feeder:
            feeder.close()
        if program:
            program.signal()
            try:
                program.wait()
            finally:
                program.close()
        if bare:
            bare.close()
        for recorder in recorders:
            recorder.close()
        server.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--periods", type=int, nargs="+", default=(64, 256))
    parser.add_argument("--runs", type=int, default=4)
    parser.add_argument("--output", choices=("port", "synth"), default="port")
    parser.add_argument("--out")
    args = parser.parse_args()
    table = Table([
        "| period | MIDI Out | runs | tarvelmain, whole process (% of a "
        "core) | jack_midiseq (% of a core) | tarvelmain over jack_midiseq "
        "(% of a core) | notes played per run, ours / bare | realtime |",
        "|---|---|---|---|---|---|---|---|",
    ])
    for period in args.periods:
        ours, bare, over, played, realtime = [], [], [], [], set()
        for n in range(args.runs):
            cpu, notes, rt = run(args.program, period, args.seconds,
                                 args.output, window_first=n % 2 == 0)
            ours.append(cpu["ours"])
            bare.append(cpu["bare"])
            over.append(cpu["ours"] - cpu["bare"])
            played.append("%d/%d" % (notes["ours"], notes["bare"]))
            realtime.add(rt)
        line = "| %d | %s | %d | %s | %s | %s | %s | %s |" % (
            period, args.output, args.runs, spread_text(ours, "%.2f"),
            spread_text(bare, "%.2f"), spread_text(over, "%+.2f"),
            " ".join(played),
            ", ".join(str(v) for v in sorted(realtime)))
        table.row(line)
    table.write(args.out)


if __name__ == "__main__":
    main()
