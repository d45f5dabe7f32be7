"""Input flood benchmark on a JACK server (dummy driver, 48 kHz).

A separate client plays a steady stream of note-ons and note-offs into our
input, half on the playing object's channel and half on a foreign channel
(passed on by MIDI Thru), at a given rate for a while, then a panic of
2,000 note-offs in one cycle. It reports the CPU of the engine host as %
of one core (from /proc/PID/stat), the messages that came back on our
output, and the host's input counts: held back for want of queue room,
the most held at once, and dropped.

    flood_bench.py --host BUILD/bin/tarvel_engine_host [--rate 20000]
                   [--seconds 10] [--period 256] [--out FILE]
"""

import argparse
import os
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import jackrig  # noqa: E402

SAMPLE_RATE = 48000
OBJECT_CHANNEL = 0
FOREIGN_CHANNEL = 5
PANIC = [bytes([0x80 | c, k, 0]) for c in range(16) for k in range(125)]


class Flooder:
    """Writes rate messages per second, spread over each cycle's frames."""

    def __init__(self, server, rate):
        self.client = jackrig.open_client("tarvel-flooder", server)
        self.port = self.client.midi_outports.register("flood")
        self.rate = rate
        self.running = False
        self.owed = 0.0
        self.count = 0
        self.panic = threading.Event()
        self.client.set_process_callback(self._process)
        self.client.activate()

    def _message(self, n):
        channel = OBJECT_CHANNEL if n % 4 < 2 else FOREIGN_CHANNEL
        key = 40 + (n // 4) % 40
        on = n % 2 == 0
        return bytes([(0x90 if on else 0x80) | channel, key, 90 if on else 0])

    def _process(self, frames):
        self.port.clear_buffer()
        if self.panic.is_set():
            self.panic.clear()
            for data in PANIC:
                self.port.write_midi_event(0, data)
            return
        if not self.running:
            return
        self.owed += self.rate * frames / SAMPLE_RATE
        n = int(self.owed)
        self.owed -= n
        for i in range(n):
            self.port.write_midi_event(i * frames // max(n, 1),
                                       self._message(self.count))
            self.count += 1

    def close(self):
        self.client.deactivate()
        self.client.close()


def thread_cpu(pid):
    """CPU seconds of each thread of the process, by thread id."""
    ticks = os.sysconf("SC_CLK_TCK")
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as stat:
                text = stat.read()
        except OSError:
            continue
        comm, rest = text.split("(", 1)[1].rsplit(")", 1)
        fields = rest.split()
        # Our threads are named; JACK's and Qt's go by the program's name,
        # and the scheduling class and priority tell those apart.
        kind = "rt%s" % fields[37] if fields[38] == "1" else "normal"
        out[tid] = ("%s %s" % (comm, kind),
                    (int(fields[11]) + int(fields[12])) / ticks)
    return out


def per_thread(before, after, wall):
    """% of one core by thread, busiest first."""
    rows = []
    for tid, (name, cpu) in after.items():
        spent = cpu - before.get(tid, (name, 0.0))[1]
        rows.append((100.0 * spent / wall, "%s/%s" % (name, tid)))
    return sorted(rows, reverse=True)


def run(args):
    server = jackrig.JackServer(period=args.period, rate=SAMPLE_RATE).start()
    host = flooder = recorder = None
    try:
        host = jackrig.EngineHost(args.host, server.name)
        flooder = Flooder(server.name, args.rate)
        recorder = jackrig.Recorder(server.name)
        flooder.client.connect(flooder.port, jackrig.OUR_IN)
        recorder.connect(jackrig.OUR_OUT)
        host.command("start")
        time.sleep(0.5)
        recorder.take()
        cpu_before = host.cpu_seconds()
        threads_before = thread_cpu(host.pid())
        wall_before = time.monotonic()
        flooder.running = True
        time.sleep(args.seconds)
        flooder.running = False
        cpu = host.cpu_seconds() - cpu_before
        wall = time.monotonic() - wall_before
        threads = per_thread(threads_before, thread_cpu(host.pid()), wall)
        time.sleep(0.5)
        flood_out = len(recorder.take())
        flood_status = host.command("status")
        flooder.panic.set()
        time.sleep(1.5)
        panic_out = sum(1 for _, d in recorder.take() if jackrig.is_note_off(d))
        panic_status = host.command("status")
        return {
            "sent": flooder.count,
            "cpu_pct": 100.0 * cpu / wall,
            "threads": threads,
            "flood_out": flood_out,
            "flood_status": flood_status,
            "panic_out": panic_out,
            "panic_status": panic_status,
            "realtime": server.realtime,
        }
    finally:
        for client in (flooder, recorder):
            if client is not None:
                client.close()
        if host is not None:
            host.quit()
        server.stop()


def field(status, name):
    for word in status.split():
        if word.startswith(name + "="):
            return int(word.split("=", 1)[1])
    return -1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--rate", type=int, default=20000)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--period", type=int, default=256)
    parser.add_argument("--out")
    args = parser.parse_args()
    r = run(args)
    fs, ps = r["flood_status"], r["panic_status"]
    lines = [
        "| measure | value |",
        "|---|---|",
        "| flood: messages played into our input | %d in %.0f s (%d/s) |" %
        (r["sent"], args.seconds, args.rate),
        "| flood: host CPU, %% of one core | %.1f |" % r["cpu_pct"],
        "| flood: busiest threads, %% of one core | %s |" % ", ".join(
            "%s %.1f" % (name, pct) for pct, name in r["threads"][:4]),
        "| flood: messages on our output | %d |" % r["flood_out"],
        "| flood: held / most held at once / dropped | %d / %d / %d |" %
        (field(fs, "held"), field(fs, "held_peak"), field(fs, "dropped")),
        "| panic (2,000 note-offs in one cycle): note-offs on our output, "
        "left out for keys not sounding | %d, %d |" %
        (r["panic_out"], field(ps, "suppressed") - field(fs, "suppressed")),
        "| after the panic: held / most held at once / dropped "
        "| %d / %d / %d |" %
        (field(ps, "held"), field(ps, "held_peak"), field(ps, "dropped")),
        "| JACK period, realtime server, xruns | %d, %s, %d |" %
        (args.period, "yes" if r["realtime"] else "no", field(ps, "xruns")),
    ]
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    if args.out:
        with open(args.out, "w") as out:
            out.write(text)


if __name__ == "__main__":
    main()
