"""tarvel-render on small MIDI files written with mido: what each plays,
read back with mido. At 120 BPM and 480 ticks a quarter, the sixteenths
of the engine's clock fall 120 ticks apart (its tick runs a hair slower
than the file's) and a legato sixteenth sounds 115 of them."""

import unittest

import mido

from renderrig import (Folder, cc, chord, midi_file, note_ons, off, on,
                       played, render, settings, unended)

C_MAJOR = [60, 64, 67]
STEP = 120
LEGATO = 115


def steps(count, first=0, step=STEP):
    return [first + k * step for k in range(count)]


class RenderedFiles(unittest.TestCase):

    def run_case(self, events, arp=None, options=(), tempos=(), end=None):
        folder = Folder(self)
        source = midi_file(folder.path("in.mid"), events, tempos=tempos,
                           end=end)
        args = list(options)
        if arp is not None:
            args.append(settings(folder.path("case.arp"), **arp))
        done = render(*(args + [source, folder.path("out.mid")]))
        self.assertEqual(done.returncode, 0, done.stderr)
        events, song = played(folder.path("out.mid"))
        self.assertEqual(unended(events), {}, "notes left sounding")
        self.stderr = done.stderr
        return events, song

    def test_a_chord_held_four_beats_plays_up_over_two_octaves(self):
        events, song = self.run_case(chord(0, 4 * 480, C_MAJOR),
                                     arp={"o0_octaves": 1})
        self.assertEqual(song.type, 0)
        self.assertEqual(song.ticks_per_beat, 480)
        names = [m.name for m in song.tracks[0] if m.type == "track_name"]
        self.assertEqual(names, ["Tarvel MIDI Arpeggiator"])
        tempos = [m.tempo for m in song.tracks[0] if m.type == "set_tempo"]
        self.assertEqual(tempos, [500000])
        keys = [60, 64, 67, 72, 76, 79] * 3
        self.assertEqual(note_ons(events),
                         [(t, 0, k) for t, k in zip(steps(16), keys)])
        offs = [(t, ch, k) for t, kind, ch, k, _ in events if kind == "off"]
        self.assertEqual(offs, [(t + LEGATO, 0, k)
                                for t, k in zip(steps(16), keys)])
        self.assertTrue(all(v == 100 for _, kind, _, _, v in events
                            if kind == "on"))

    def test_the_pedal_holds_released_keys_until_it_comes_up(self):
        held = [cc(0, 64, 127)] + chord(0, 480, [60, 64]) + [cc(960, 64, 0)]
        held.sort(key=lambda e: e[0])
        with_pedal, _ = self.run_case(held, arp={"sustain": 1})
        self.assertEqual(note_ons(with_pedal),
                         [(t, 0, k) for t, k in zip(steps(8), [60, 64] * 4)])
        # The pedal is the arpeggiator's: it does not pass through.
        self.assertEqual([e for e in with_pedal if e[1] == "cc"], [])
        without, _ = self.run_case(held, arp={"sustain": 0})
        self.assertEqual(note_ons(without),
                         [(t, 0, k) for t, k in zip(steps(4), [60, 64] * 2)])

    def test_midi_thru_passes_a_controller_and_a_foreign_note_at_its_time(self):
        events = [cc(480, 7, 100, channel=5), cc(960, 1, 33, channel=0),
                  on(960, 40, channel=9)]  # never released
        thru, _ = self.run_case(events, arp={}, end=1440)
        self.assertEqual([e for e in thru if e[1] == "cc"],
                         [(480, "cc", 5, 7, 100), (960, "cc", 0, 1, 33)])
        self.assertEqual(note_ons(thru), [(960, 9, 40)])
        self.assertEqual([e for e in thru if e[1] == "off"],
                         [(1440, "off", 9, 40, 0)])
        closed, _ = self.run_case(events, arp={"thru": 0}, end=1440)
        self.assertEqual(closed, [])

    def test_a_tempo_change_mid_file_is_followed_with_tempo_from_file(self):
        # 120 BPM, then 60 BPM from beat 2 (1 s); the chord held to beat 4.
        tempos = [(0, 120), (960, 60)]
        source = chord(0, 1920, [60])
        followed, song = self.run_case(source, arp={}, tempos=tempos,
                                       options=["--tempo-from-file"])
        written = [(0, 500000), (960, 1000000)]
        at = 0
        seen = []
        for m in song.tracks[0]:
            at += m.time
            if m.type == "set_tempo":
                seen.append((at, m.tempo))
        self.assertEqual(seen, written)
        # At 60 BPM the engine's tick runs slower than the file's by more
        # (its clock step's increment is a whole number): 120.07 ticks.
        ons = [t for t, _, _ in note_ons(followed)]
        self.assertEqual(ons, steps(8) + [960, 1080, 1200, 1320, 1440, 1561,
                                          1681, 1801])
        # The setup's 120 BPM throughout: after the change the file's
        # quarter lasts twice as long, so the steps come twice as close.
        steady, _ = self.run_case(source, arp={}, tempos=tempos)
        ons = [t for t, _, _ in note_ons(steady)]
        self.assertEqual(ons, steps(8) + steps(16, first=960, step=60))

    def test_a_tempo_beyond_the_range_plays_at_its_end_with_a_line(self):
        source = chord(0, 960, [60])
        events, _ = self.run_case(source, arp={}, tempos=[(0, 300)],
                                  options=["--tempo-from-file"])
        self.assertIn("in.mid: the tempo at 0.000 s (300.00 BPM) is outside "
                      "25 to 250 BPM; the arpeggiator plays it at 250.00 BPM",
                      self.stderr)
        # A sixteenth at 250 BPM is 60 ms: 144 ticks of the file's 300 BPM,
        # seven of them in its two beats.
        ons = [t for t, _, _ in note_ons(events)]
        self.assertEqual(ons, steps(7, step=144))

    def test_a_division_coarser_than_the_engines_tick_is_written_at_192(self):
        folder = Folder(self)
        source = midi_file(folder.path("in.mid"), chord(0, 96, [60]),
                           ticks_per_quarter=96, tempos=[(48, 60)])
        done = render(source, folder.path("out.mid"))
        self.assertEqual(done.returncode, 0, done.stderr)
        events, song = played(folder.path("out.mid"))
        self.assertEqual(song.ticks_per_beat, 192)
        at, tempos = 0, []
        for m in song.tracks[0]:
            at += m.time
            if m.type == "set_tempo":
                tempos.append((at, m.tempo))
        self.assertEqual(tempos, [(0, 500000), (96, 1000000)])
        # Half a beat at 120 BPM, then half a beat at 60: 750 ms of
        # sixteenths at the settings' 120 BPM, 48 ticks and then 24 apart.
        self.assertEqual([t for t, _, _ in note_ons(events)],
                         [0, 48, 96, 120, 144, 168])

    def test_two_objects_on_one_channel_both_play_it(self):
        events, _ = self.run_case(
            chord(0, 480, C_MAJOR),
            arp={"o1_channel": 0, "o1_pattern": 1, "o1_transpose": 12})
        up = [60, 64, 67, 60]
        down = [79, 76, 72, 79]
        expected = []
        for t, a, b in zip(steps(4), up, down):
            expected += [(t, 0, a), (t, 0, b)]
        self.assertEqual(note_ons(events), expected)

    def test_the_objects_play_on_their_own_channels_at_once(self):
        source = sorted(chord(0, 480, [60], channel=0) +
                        chord(0, 480, [48], channel=3),
                        key=lambda e: e[0])
        events, _ = self.run_case(source, arp={})
        self.assertEqual(note_ons(events),
                         [x for t in steps(4) for x in ((t, 0, 60),
                                                       (t, 3, 48))])

    def test_the_same_seed_gives_the_same_random_output(self):
        source = chord(0, 8 * 480, [60, 62, 64, 65, 67, 69])
        arp = {"o0_pattern": 4, "o0_octaves": 2, "o0_use_8": 1}
        runs = [self.run_case(source, arp=arp, options=["--seed", s])[0]
                for s in ("11", "11", "12")]
        self.assertEqual(runs[0], runs[1])
        self.assertNotEqual(runs[0], runs[2])


if __name__ == "__main__":
    unittest.main()
