"""Shared by the render tests: input files written with mido, settings
written with the program's own writer, tarvel-render run on them, and its
output read back with mido."""

import os
import subprocess
import tempfile

import mido

RENDER = os.environ.get("TARVEL_RENDER", "tarvel-render")
WRITE_SETTINGS = os.environ.get("TARVEL_WRITE_SETTINGS",
                                "tarvel_write_settings")
TICKS_PER_QUARTER = 480


class Folder:
    """A temporary folder for one test's files."""

    def __init__(self, test):
        self.tmp = tempfile.TemporaryDirectory()
        test.addCleanup(self.tmp.cleanup)

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def names(self):
        return sorted(os.listdir(self.tmp.name))


def midi_file(path, events, ticks_per_quarter=TICKS_PER_QUARTER, tempos=(),
              end=None):
    """A format 1 file: a tempo track (tempos as (tick, BPM)) and one track
    of events, each (tick, mido message) in order of time; end: the tick of
    End of Track (the last event's by default)."""
    song = mido.MidiFile(type=1, ticks_per_beat=ticks_per_quarter)
    tempo_track = mido.MidiTrack()
    at = 0
    for tick, bpm in tempos:
        tempo_track.append(mido.MetaMessage(
            "set_tempo", tempo=mido.bpm2tempo(bpm), time=tick - at))
        at = tick
    song.tracks.append(tempo_track)
    track = mido.MidiTrack()
    at = 0
    for tick, message in events:
        track.append(message.copy(time=tick - at))
        at = tick
    if end is not None:
        track.append(mido.MetaMessage("end_of_track", time=end - at))
    song.tracks.append(track)
    song.save(path)
    return path


def on(tick, note, channel=0, velocity=100):
    return (tick, mido.Message("note_on", channel=channel, note=note,
                               velocity=velocity))


def off(tick, note, channel=0):
    return (tick, mido.Message("note_off", channel=channel, note=note))


def cc(tick, control, value, channel=0):
    return (tick, mido.Message("control_change", channel=channel,
                               control=control, value=value))


def chord(start, length, notes, channel=0):
    return ([on(start, n, channel) for n in notes] +
            [off(start + length, n, channel) for n in notes])


def settings(path, kind="arp", **values):
    """An arpeggio (or setup) file of a first start's settings changed by
    values: tempo=100, thru=0, o1_channel=0 (object 1's channel), ..."""
    names = ["%s=%d" % (k.replace("o", "", 1).replace("_", ".", 1)
                        if k[0] == "o" and k[1].isdigit() else k, v)
             for k, v in values.items()]
    subprocess.run([WRITE_SETTINGS, kind, path] + names, check=True)
    return path


def render(*args):
    return subprocess.run([RENDER] + [str(a) for a in args],
                          capture_output=True, text=True, timeout=60)


def played(path):
    """The output's messages: (tick, kind, channel, data1, data2), note-offs
    (and note-ons of velocity 0) as kind 'off'; and the file itself."""
    song = mido.MidiFile(path)
    events = []
    for track in song.tracks:
        at = 0
        for message in track:
            at += message.time
            if message.is_meta:
                continue
            if message.type in ("note_on", "note_off"):
                kind = ("on" if message.type == "note_on" and
                        message.velocity > 0 else "off")
                events.append((at, kind, message.channel, message.note,
                               message.velocity))
            elif message.type == "control_change":
                events.append((at, "cc", message.channel, message.control,
                               message.value))
            else:
                events.append((at, message.type, message.channel, None, None))
    return events, song


def note_ons(events):
    return [(tick, channel, note) for tick, kind, channel, note, _ in events
            if kind == "on"]


def unended(events):
    """Keys whose note-ons no note-off answered, per (channel, key)."""
    count = {}
    for _, kind, channel, note, _ in events:
        if kind == "on":
            count[(channel, note)] = count.get((channel, note), 0) + 1
        elif kind == "off" and count.get((channel, note), 0) > 0:
            count[(channel, note)] -= 1
    return {key: n for key, n in count.items() if n}
