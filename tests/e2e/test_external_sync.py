"""External sync end to end: jack_midi_clock, an independent clock source
driven by JACK transport, drives the engine through our virtual input (the
sync port is the input port). Start starts the arpeggio, Stop stops and
silences it, and the steps stay locked to the received clocks."""

import os
import subprocess
import time
import unittest

import jackrig

HOST = os.environ.get("TARVEL_ENGINE_HOST", "tarvel_engine_host")
RATE = 48000
FRAMES_PER_MS = RATE / 1000.0
CLOCKS_PER_SIXTEENTH = 6
CHANNEL = 0
MIDI_CLOCK, MIDI_START, MIDI_STOP = 0xF8, 0xFA, 0xFC
# How long the lock is watched; the benchmark runs the same measurement.
LOCK_SECONDS = float(os.environ.get("TARVEL_SYNC_SECONDS", "60"))


class ClockRig:
    def __init__(self, interval_ms, tempo=120, realtime=True):
        self.interval_ms = interval_ms
        self.server = jackrig.JackServer(rate=RATE, realtime=realtime).start()
        self.clock = None
        self.host = self.feeder = self.recorder = None
        try:
            self.host = jackrig.EngineHost(HOST, self.server.name,
                                           interval_ms=interval_ms,
                                           external=True)
            self.feeder = jackrig.Feeder(self.server.name)
            self.recorder = jackrig.Recorder(self.server.name,
                                             ports=("record", "clock"))
            self.feeder.connect()
            self.recorder.connect(jackrig.OUR_OUT)
            env = dict(os.environ, JACK_DEFAULT_SERVER=self.server.name)
            self.clock = subprocess.Popen(
                jackrig.ENDS_WITH_TEST + ["jack_midi_clock", "-b", str(tempo), "-B", jackrig.OUR_IN],
                env=env, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            self.recorder.connect(self._clock_port(), "clock")
            self.transport = self.recorder.client
            self.transport.transport_stop()
            self.transport.transport_frame = 0
        except Exception:
            self.close()
            raise

    def _clock_port(self):
        end = time.monotonic() + 10
        while time.monotonic() < end:
            for port in self.recorder.client.get_ports(is_midi=True,
                                                       is_output=True):
                if port.name.startswith("jack_midi_clock"):
                    return port.name
            time.sleep(0.05)
        raise jackrig.RigError("jack_midi_clock did not appear")

    def chord(self, keys, on=True):
        for key in keys:
            self.feeder.play((0x90 if on else 0x80) | CHANNEL, key,
                             100 if on else 0)

    def close(self):
        # Clients before the server, and wait for it to exit.
        try:
            if self.clock is not None:
                self.clock.terminate()
                try:
                    self.clock.wait(5)
                except subprocess.TimeoutExpired:
                    self.clock.kill()
                    self.clock.wait()
            if self.host is not None and self.host.process.poll() is None:
                self.host.quit()
        finally:
            for client in (self.feeder, self.recorder):
                if client is not None:
                    try:
                        client.close()
                    except Exception:
                        pass
            self.server.stop()


def step_offsets(ons, clocks):
    """Offset in ms of each step from the clock it falls on: steps come
    every sixth clock from the clock just before the first step."""
    first = max(i for i, frame in enumerate(clocks) if frame <= ons[0][0])
    offsets = []
    for n, (frame, _, _) in enumerate(ons):
        index = first + CLOCKS_PER_SIXTEENTH * n
        if index >= len(clocks):
            break
        offsets.append((frame - clocks[index]) / FRAMES_PER_MS)
    return offsets


def drift_ms(offsets, seconds):
    """Change of the mean offset over the run, from a least-squares line."""
    n = len(offsets)
    xs = [i * seconds / n for i in range(n)]
    mean_x = sum(xs) / n
    mean_y = sum(offsets) / n
    slope = (sum((x - mean_x) * (y - mean_y) for x, y in zip(xs, offsets)) /
             sum((x - mean_x) ** 2 for x in xs))
    return slope * seconds


def run_lock(rig, seconds):
    """Start, play C-E-G, hold it for `seconds`, Stop. Returns the events
    of our output and of the clock port."""
    rig.transport.transport_start()
    time.sleep(0.5)
    rig.chord([60, 64, 67])
    time.sleep(seconds)
    rig.transport.transport_stop()
    time.sleep(0.5)
    rig.chord([60, 64, 67], on=False)
    time.sleep(0.2)
    return rig.recorder.take(), rig.recorder.take("clock")


class ExternalSyncWithJackMidiClock(unittest.TestCase):
    INTERVAL_MS = 6

    def setUp(self):
        self.rig = ClockRig(self.INTERVAL_MS)
        self.addCleanup(self.rig.close)

    def test_start_plays_stop_silences_and_steps_stay_locked_to_clocks(self):
        rig = self.rig
        # Stopped: keys pass through with MIDI Thru, nothing arpeggiates.
        rig.chord([60, 64, 67])
        time.sleep(0.6)
        rig.chord([60, 64, 67], on=False)
        time.sleep(0.2)
        stopped = rig.recorder.take()
        self.assertEqual(len(jackrig.note_ons(stopped, CHANNEL)), 3)
        self.assertEqual(jackrig.sounding_after(stopped), [])

        xruns_before = rig.host.status("xruns")
        events, clock_events = run_lock(rig, LOCK_SECONDS)
        xruns = rig.host.status("xruns") - xruns_before
        kinds = [data[0] for _, data in clock_events]
        self.assertIn(MIDI_START, kinds)
        self.assertIn(MIDI_STOP, kinds)
        clocks = [f for f, data in clock_events if data[0] == MIDI_CLOCK]
        stop_frame = [f for f, data in clock_events if data[0] == MIDI_STOP][0]

        ons = jackrig.note_ons(events, CHANNEL)
        expected_steps = LOCK_SECONDS * 8  # sixteenths at 120 BPM
        self.assertGreater(len(ons), expected_steps - 4)
        keys = [key for _, key, _ in ons]
        self.assertEqual(keys, ([60, 64, 67] * len(keys))[:len(keys)])

        offsets = step_offsets(ons, clocks)
        spread = max(offsets) - min(offsets)
        print("\ninterval %d ms: offset min %.2f max %.2f spread %.2f ms, "
              "drift %.3f ms over %d s, server realtime %s, xruns %d" %
              (self.INTERVAL_MS, min(offsets), max(offsets), spread,
               drift_ms(offsets, LOCK_SECONDS), LOCK_SECONDS,
               rig.server.realtime, xruns))
        # An xrun (a busy machine running other tests) moves the frame clock
        # against real time by up to a period: only then a period more.
        allowed = self.INTERVAL_MS + 1.0
        if xruns:
            allowed += rig.server.period / FRAMES_PER_MS
        self.assertLessEqual(spread, allowed)
        self.assertLess(abs(drift_ms(offsets, LOCK_SECONDS)), 1.0)

        # Stop: no step after the Stop has been through, nothing sounding.
        latest_reaction = stop_frame + 50 * FRAMES_PER_MS
        self.assertEqual([on for on in ons if on[0] > latest_reaction], [])
        self.assertEqual(jackrig.sounding_after(events), [])


if __name__ == "__main__":
    unittest.main()
