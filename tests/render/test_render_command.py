"""tarvel-render's command line and its refusals: a file it cannot take
gets one line naming it and exit code 1, and no output file appears (an
old one stays as it was); a command line it cannot run gets exit code 2."""

import os
import struct
import unittest

from renderrig import Folder, chord, midi_file, render, settings

GOOD_TRACK = b"MTrk" + struct.pack(">I", 4) + b"\x00\xff\x2f\x00"


def header(division=96, tracks=1, format_=0):
    return b"MThd" + struct.pack(">IHHH", 6, format_, tracks, division)


class Refusals(unittest.TestCase):

    def setUp(self):
        self.folder = Folder(self)
        self.out = self.folder.path("out.mid")

    def refused(self, args, code, says):
        done = render(*args)
        self.assertEqual(done.returncode, code, done.stderr)
        lines = done.stderr.splitlines()
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertIn(says, lines[0])
        return lines[0]

    def test_a_broken_input_is_named_and_no_output_is_written(self):
        cases = {
            "text.mid": (b"MIDI? no.\n", "not a MIDI file"),
            "cut.mid": (header() + GOOD_TRACK[:6],
                        "the file ends inside the chunk header"),
            "long.mid": (header() + b"MTrk" + struct.pack(">I", 400) +
                         b"\x00\x90\x3c\x40",
                         "track 1 is longer than the file"),
            "zero.mid": (header(division=0) + GOOD_TRACK,
                         "a division of 0"),
            "message.mid": (header() + b"MTrk" + struct.pack(">I", 3) +
                            b"\x00\x90\x3c", "track 1 ends inside a message"),
            # 2^28 quarters of 16.7 s: rendering it would never end.
            "ages.mid": (header(division=1) + b"MTrk" +
                         struct.pack(">I", 14) +
                         b"\x00\xff\x51\x03\xff\xff\xff"
                         b"\xff\xff\xff\x7f\xff\x2f\x00",
                         "hours; the renderer plays up to 24"),
        }
        for name, (data, says) in cases.items():
            with self.subTest(name):
                source = self.folder.path(name)
                with open(source, "wb") as f:
                    f.write(data)
                line = self.refused([source, self.out], 1, says)
                self.assertTrue(line.startswith("tarvel-render: " + source +
                                                ": "), line)
                self.assertEqual(self.folder.names(), [name])
                os.remove(source)

    def test_an_old_output_stays_as_it_was_when_the_input_is_refused(self):
        source = self.folder.path("bad.mid")
        with open(source, "wb") as f:
            f.write(header(division=0) + GOOD_TRACK)
        with open(self.out, "wb") as f:
            f.write(b"the user's own file")
        self.refused([source, self.out], 1, "a division of 0")
        with open(self.out, "rb") as f:
            self.assertEqual(f.read(), b"the user's own file")
        self.assertEqual(self.folder.names(), ["bad.mid", "out.mid"])

    def test_missing_or_wrong_settings_files_are_named(self):
        source = midi_file(self.folder.path("in.mid"), chord(0, 480, [60]))
        wrong = self.folder.path("wrong.arp")
        with open(wrong, "wb") as f:
            f.write(b"\x00" * 400)
        cases = [
            (["--setup", self.folder.path("none.set"), source, self.out],
             "none.set: no such file"),
            ([wrong, source, self.out], "wrong.arp: not an arpeggio file"),
            ([self.folder.path("none.mid"), self.out],
             "none.mid: no such file"),
            ([self.folder.path(""), self.out], ": not a regular file"),
        ]
        for args, says in cases:
            with self.subTest(says):
                self.refused(args, 1, says)
                self.assertFalse(os.path.exists(self.out))

    def test_an_output_in_a_missing_folder_is_named(self):
        source = midi_file(self.folder.path("in.mid"), chord(0, 480, [60]))
        target = self.folder.path("no/such/folder/out.mid")
        self.refused([source, target], 1, target + ": cannot be created")

    def test_a_command_line_it_cannot_run_exits_with_2(self):
        source = midi_file(self.folder.path("in.mid"), chord(0, 480, [60]))
        cases = [
            ([source], "an input and an output MIDI file are needed"),
            (["a.arp", source, self.out, "more"], "too many files"),
            (["--bogus", source, self.out], "unknown option --bogus"),
            (["--seed", "x1", source, self.out], "--seed takes a whole number"),
            (["--seed", "4294967296", source, self.out], "--seed takes"),
            ([source, self.out, "--setup"], "--setup needs a value"),
        ]
        for args, says in cases:
            with self.subTest(says):
                self.refused(args, 2, says)
                self.assertFalse(os.path.exists(self.out))

    def test_help_and_version_answer_without_files(self):
        for flag, says in (("--help", "Usage: tarvel-render"),
                           ("-v", "tarvel-render ")):
            done = render(flag)
            self.assertEqual(done.returncode, 0)
            self.assertTrue(done.stdout.startswith(says), done.stdout)

    def test_settings_come_from_the_setup_then_the_arpeggio_file(self):
        source = midi_file(self.folder.path("in.mid"), chord(0, 960, [60]))
        setup = settings(self.folder.path("a.set"), kind="setup", tempo=60)
        arp = settings(self.folder.path("b.arp"), o0_transpose=5)
        done = render("--setup", setup, source, self.out)
        self.assertEqual(done.returncode, 0, done.stderr)
        import mido
        ons = [m for m in mido.MidiFile(self.out).tracks[0]
               if m.type == "note_on" and m.velocity]
        self.assertEqual(len(ons), 4)  # sixteenths at 60 BPM in two beats
        done = render("--setup", setup, arp, source, self.out)
        self.assertEqual(done.returncode, 0, done.stderr)
        ons = [m for m in mido.MidiFile(self.out).tracks[0]
               if m.type == "note_on" and m.velocity]
        # The arpeggio file carries its own tempo (120) and the transpose.
        self.assertEqual([m.note for m in ons], [65] * 8)


if __name__ == "__main__":
    unittest.main()
