"""The offline render is what the engine plays live: the same MIDI file's
events, fed at their times to the engine host on a JACK server of the
test's own (synchronous, so no client misses a cycle) with the same
arpeggio file and seed, come out as the same messages in the same order
on the same channels as tarvel-render writes, each within one frame of
the render's time once both are lined up on a constant offset (where the
live engine's clock began against the file's start).

The file is written at 24000 ticks a quarter at 120 BPM, a tick a frame at
48 kHz. Live, the engine takes input in the JACK cycle it arrives in, up
to a few milliseconds before or after the tick the render takes it on;
every event here therefore lies half a step (4 engine ticks) from the
grid on which the objects act, where no note of its object sounds, so the
same tick acts on it both ways. MIDI Thru, which sends at the tick that
takes its message, is left to the file table's test."""

import os
import statistics
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "e2e"))

import jack  # noqa: E402
import mido  # noqa: E402

import jackrig  # noqa: E402
from renderrig import Folder, render, settings  # noqa: E402

RATE = 48000
TICKS_PER_QUARTER = 24000          # at 120 BPM: one tick a frame
US_PER_FILE_TICK = 500000 / TICKS_PER_QUARTER
# The engine's tick at 120 BPM: 2 ms clock steps of 3145/4096 ticks.
ENGINE_TICK_US = 2000 * 4096 / int(12000 * 262144 / 1000000)
SEED = 4242
RUNS_TO_FIND_ONE_WITHOUT_GAPS = 3


def file_tick(engine_tick):
    """The file tick nearest to the moment of an engine tick."""
    return round(engine_tick * ENGINE_TICK_US / US_PER_FILE_TICK)


# (engine tick, channel, [keys on], [keys off]). Both objects play eighths
# (96 ticks) of very short notes (6 ticks): each event lies 4 ticks past a
# multiple of 8 that is no step of its object, so nothing of it sounds.
EVENTS = [
    (0, 0, [60, 64, 67], []),
    (0, 1, [48, 55, 58], []),
    (1932, 0, [72], [60]),
    (3852, 0, [], [64, 67, 72]),
    (4812, 0, [62, 65, 69], []),
    (5772, 1, [], [48, 55, 58]),
    (6732, 0, [], [62, 65, 69]),
]
END_TICK = 7400


def write_input(path):
    song = mido.MidiFile(type=0, ticks_per_beat=TICKS_PER_QUARTER)
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("set_tempo", tempo=500000))
    at = 0
    for tick, channel, ons, offs in EVENTS:
        for key in offs:
            track.append(mido.Message("note_off", channel=channel, note=key,
                                      time=file_tick(tick) - at))
            at = file_tick(tick)
        for key in ons:
            track.append(mido.Message("note_on", channel=channel, note=key,
                                      velocity=100,
                                      time=file_tick(tick) - at))
            at = file_tick(tick)
    track.append(mido.MetaMessage("end_of_track",
                                  time=file_tick(END_TICK) - at))
    song.tracks.append(track)
    song.save(path)
    return song


def timed_messages(song):
    """(microseconds from the start, bytes) of every channel message."""
    out = []
    at = 0
    for message in song.tracks[0]:
        at += message.time
        if not message.is_meta:
            out.append((at * US_PER_FILE_TICK, bytes(message.bytes())))
    return out


class ScheduledFeeder:
    """Plays each message at the absolute frame it is given."""

    def __init__(self, server, name="tarvel-render-feeder"):
        self.client = jackrig.open_client(name, server)
        self.port = self.client.midi_outports.register("feed")
        self.lock = threading.Lock()
        self.pending = []  # (frame, bytes), by frame
        self.late = 0
        self.client.set_process_callback(self._process)
        self.client.activate()

    def _process(self, frames):
        self.port.clear_buffer()
        start = self.client.last_frame_time
        with self.lock:
            while self.pending and self.pending[0][0] < start + frames:
                frame, data = self.pending.pop(0)
                if frame < start:
                    self.late += 1
                self.port.write_midi_event(max(frame - start, 0), data)

    def play_at(self, timed):
        with self.lock:
            self.pending = sorted(self.pending + list(timed),
                                  key=lambda item: item[0])

    def idle(self):
        with self.lock:
            return not self.pending

    def connect(self, target=jackrig.OUR_IN):
        self.client.connect(self.port, target)

    def close(self):
        self.client.deactivate()
        self.client.close()


class RenderEqualsLive(unittest.TestCase):

    def test_the_render_is_what_the_engine_plays_live_to_the_frame(self):
        folder = Folder(self)
        source = folder.path("in.mid")
        song = write_input(source)
        arp = settings(folder.path("live.arp"), thru=0,
                       o0_use_16=0, o0_use_8=1, o0_length_mode=0,
                       o0_octaves=1,
                       o1_use_16=0, o1_use_8=1, o1_length_mode=0,
                       o1_octaves=1, o1_pattern=4,
                       o2_channel=-1, o3_channel=-1)
        out = folder.path("out.mid")
        done = render("--seed", SEED, arp, source, out)
        self.assertEqual(done.returncode, 0, done.stderr)
        rendered = []
        at = 0
        for message in mido.MidiFile(out).tracks[0]:
            at += message.time
            if not message.is_meta:
                rendered.append((at, bytes(message.bytes())))
        self.assertGreater(len(rendered), 80)

        # A cycle the server skipped (an xrun on a loaded machine) loses
        # what the engine wrote in it through no fault of ours: that run
        # says nothing, and the next one is taken.
        for _ in range(RUNS_TO_FIND_ONE_WITHOUT_GAPS):
            live, gaps = self.play_live(arp, song)
            if not gaps:
                break
        else:
            self.skipTest("the server skipped cycles in every run: %s" % gaps)

        self.assertEqual([data for _, data in live],
                         [data for _, data in rendered])
        offsets = [frame - tick for (frame, _), (tick, _) in
                   zip(live, rendered)]
        offset = statistics.median(offsets)
        far = [(i, o - offset) for i, o in enumerate(offsets)
               if abs(o - offset) > 1]
        self.assertEqual(far, [], "messages more than a frame off the "
                         "render's times (index, frames)")

    def play_live(self, arp, song):
        server = jackrig.JackServer(rate=RATE, synchronous=True).start()
        self.addCleanup(server.stop)
        host = jackrig.EngineHost(
            os.environ["TARVEL_ENGINE_HOST"], server.name,
            extra=["--arp", arp, "--seed", str(SEED)])
        self.addCleanup(lambda: host.process.poll() is None and host.quit())
        feeder = ScheduledFeeder(server.name)
        self.addCleanup(feeder.close)
        recorder = jackrig.CycleRecorder(server.name)
        self.addCleanup(recorder.close)
        feeder.connect()
        recorder.connect(jackrig.OUR_OUT)
        host.command("start")

        messages = timed_messages(song)
        first = [m for m in messages if m[0] == 0]
        rest = [m for m in messages if m[0] > 0]
        # The first chords go in now; the engine's first note lines the
        # file's time up with the live clock (its tick 0 is the render's).
        feeder.play_at([(recorder.frame_now() + RATE // 10, data)
                        for _, data in first])
        start = None
        limit = time.monotonic() + 5
        while start is None and time.monotonic() < limit:
            time.sleep(0.05)
            taken = recorder.take()
            if taken:
                start = taken[0][0]
                early = taken
        self.assertIsNotNone(start, "the engine played nothing")
        feeder.play_at([(start + round(us * RATE / 1e6), data)
                        for us, data in rest])
        end_frame = start + round(file_tick(END_TICK) * US_PER_FILE_TICK *
                                  RATE / 1e6)
        while recorder.frame_now() < end_frame + RATE // 2:
            time.sleep(0.1)
        self.assertTrue(feeder.idle())
        self.assertEqual(feeder.late, 0, "the feeder played late")
        recorded = early + recorder.take()
        gaps = list(recorder.gaps)
        host.command("stop")
        jackrig.close_all(host, [feeder, recorder], server)
        return [(frame - start, data) for frame, data in recorded], gaps


if __name__ == "__main__":
    unittest.main()
