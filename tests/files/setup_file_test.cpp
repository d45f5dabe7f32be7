// The setup file: its exact bytes, what a load brings back, and what a
// missing, foreign or damaged file leaves alone.
#include "files/setup_file.h"

#include <gtest/gtest.h>

#include "files/arp_file.h"
#include "files_fixture.h"

namespace tarvel::testing {
namespace {

// Pins the setup file down to single byte offsets, then checks what a load makes of whole, foreign
// and shortened files. The fixture's save and load use one fixed path, so a test can save one
// Records, change the bytes on disk and load into another. The offset checks are needed beside the
// round trip, because a writer and a reader that changed together would still agree with each
// other. The failure tests take a snapshot before the load and expect the same one after it.
class SetupFileTest : public ::testing::Test {
 protected:
  std::string path() const { return (folder / "arpeggio.set").string(); }
  SaveResult save(const Records& from, WindowPosition at = {}) {
    return save_setup(layer, path(), from.data, from.objects, at);
  }
  LoadResult load(Records& into, WindowPosition& at) {
    return load_setup(layer, path(), into.data, into.objects, at);
  }

  FileLayer layer;
  ScratchFolder folder;
  Records records;
};

TEST_F(SetupFileTest, TheDefaultsGiveExactly459BytesAndTheSameBytesTwice) {
  ASSERT_EQ(save(records), SaveResult::Saved);
  const Bytes first = read_bytes(path());
  ASSERT_EQ(first.size(), 459u);
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 4),
            (Bytes{0xCB, 0xCE, 0xE8, 0x05}));
  // The values end at byte 275; the remaining 459 - 275 = 184 bytes are written as zeros.
  EXPECT_EQ(Bytes(first.begin() + 275, first.end()), Bytes(184, 0));

  ASSERT_EQ(save(records), SaveResult::Saved);
  // Equal bytes mean that nothing variable, such as a time or uninitialised memory, gets into the
  // file.
  EXPECT_EQ(read_bytes(path()), first);
}

TEST_F(SetupFileTest, ReadingBackLeavesEveryFieldAsItWas) {
  for (bool unusual : {false, true}) {
    SCOPED_TRACE(unusual ? "unusual values" : "defaults");
    Records saved;
    if (unusual) saved.set_unusual_values();
    // The negative top edge shows that the sign survives.
    const WindowPosition at{unusual ? 640 : 0, unusual ? -12 : 0};
    ASSERT_EQ(save(saved, at), SaveResult::Saved);

    Records loaded;
    // Neither 0 nor the unusual values, so a load that forgot the position would be noticed in
    // both rounds.
    WindowPosition loaded_at{5, 5};
    ASSERT_EQ(load(loaded, loaded_at), LoadResult::Loaded);
    EXPECT_TRUE(same_settings(loaded.snapshot(loaded_at), saved.snapshot(at)));
    EXPECT_EQ(loaded.data.tick_increment, saved.data.tick_increment);
  }
}

TEST_F(SetupFileTest, AnObjectRecordIsFifteenLittleEndianValues) {
  // Only "16" and "8T", channel 2, Down-Up, Legato, 2 octaves, no
  // restarts, crescendo -5, transpose 12.
  ArpObject& o = records.objects[0];
  o.use_16 = 1;
  o.use_8t = 1;
  o.channel = 2;
  o.pattern = kPatternDownUp;
  o.length_mode = kLengthLegato;
  o.octaves = 1;
  o.crescendo = -5;
  o.transpose = 12;
  ASSERT_EQ(save(records), SaveResult::Saved);
  const Bytes file = read_bytes(path());
  ASSERT_EQ(file.size(), 459u);

  Bytes expected;
  // Each value takes 4 bytes, so the record is 15 * 4 = 60 bytes long and fills bytes 4 to 63,
  // right behind the magic.
  for (int32_t value : {0, 0, 0, 1, 1, 0, 0, 2, 3, 2, 1, 0, 0, -5, 12}) {
    const Bytes encoded = little_endian(value, 4);
    expected.insert(expected.end(), encoded.begin(), encoded.end());
  }
  // Crescendo is value 13 counted from 0, so it starts at 4 + 13 * 4 = 56. As a two's complement
  // number, -5 is FB FF FF FF with the low byte first.
  EXPECT_EQ(Bytes(file.begin() + 4, file.begin() + 64), expected);
  EXPECT_EQ(Bytes(file.begin() + 56, file.begin() + 60),
            (Bytes{0xFB, 0xFF, 0xFF, 0xFF}));
}

TEST_F(SetupFileTest, TheGlobalValuesSitAtTheirOffsets) {
  records.set_unusual_values();
  ASSERT_EQ(save(records, {1234, -56}), SaveResult::Saved);
  const Bytes file = read_bytes(path());
  struct At {
    const char* name;
    std::size_t offset;
    // The values are packed without padding: the single byte at 250 puts the 4-byte timer interval
    // at the odd offset 251. Writing an ordinarily aligned struct in one piece would shift what
    // follows.
    int width;
    int32_t value;
  };
  const At expected[] = {
      {"out_device", 244, 2, 3},         {"in_device", 246, 2, 2},
      {"sync_device", 248, 2, 4},        {"external_sync", 250, 1, 1},
      {"timer_interval_ms", 251, 4, 17}, {"tempo_x100", 255, 2, 9000},
      {"midi_thru", 257, 2, 0},          {"sustain_pedal", 259, 2, 1},
      {"last_channel", 261, 2, 9},       {"program", 263, 2, 42},
      {"quantize", 265, 2, 1},           {"window_left", 267, 4, 1234},
      {"window_top", 271, 4, -56},
  };
  for (const At& at : expected) {
    SCOPED_TRACE(at.name);
    EXPECT_EQ(
        Bytes(file.begin() + at.offset, file.begin() + at.offset + at.width),
        little_endian(at.value, at.width));
  }
}

TEST_F(SetupFileTest, ASavedTempoComesBackWithItsIncrement) {
  set_tempo(records.data, 9000);
  ASSERT_EQ(save(records), SaveResult::Saved);
  Records loaded;
  WindowPosition at;
  ASSERT_EQ(load(loaded, at), LoadResult::Loaded);
  EXPECT_EQ(loaded.data.tempo_x100, 9000);
  // The global values fill bytes 244 to 274 with no place for the increment, so the load has to
  // work it out from the tempo. The fixed number also guards the calculation, which comparing two
  // computed values would not.
  EXPECT_EQ(loaded.data.tick_increment, 2359);
}

TEST_F(SetupFileTest, AMissingOrForeignFileChangesNothing) {
  WindowPosition at{77, 88};
  const StoredSettings before = records.snapshot(at);
  EXPECT_EQ(load(records, at), LoadResult::Missing);
  EXPECT_TRUE(same_settings(records.snapshot(at), before));

  // An arpeggio file copied to the setup file's name.
  Records other;
  // Unusual values make even a partly applied load show up in the snapshot.
  other.set_unusual_values();
  ASSERT_EQ(save_arp_file(layer, path(), other.data, other.objects),
            SaveResult::Saved);
  EXPECT_EQ(load(records, at), LoadResult::WrongType);
  EXPECT_TRUE(same_settings(records.snapshot(at), before));
}

TEST_F(SetupFileTest, AFileThatEndsEarlyChangesNothing) {
  Records saved;
  saved.set_unusual_values();
  ASSERT_EQ(save(saved, {300, 400}), SaveResult::Saved);
  const Bytes whole = read_bytes(path());

  // Cut inside the magic, right after it, inside an object record, inside
  // the globals, before the window position, and in the reserved bytes.
  for (std::size_t length : {0, 2, 4, 63, 244, 250, 266, 275, 458}) {
    SCOPED_TRACE(length);
    // Each cut is taken from the bytes in memory, not from the file the previous round shortened.
    write_bytes(path(), Bytes(whole.begin(), whole.begin() + length));
    Records loaded;
    WindowPosition at;
    const StoredSettings before = loaded.snapshot(at);
    EXPECT_EQ(load(loaded, at), LoadResult::EndedEarly);
    EXPECT_TRUE(same_settings(loaded.snapshot(at), before));
  }

  // A longer file still holds everything the reader takes.
  Bytes longer = whole;
  // Byte 460 is ignored: a file that is too long loads, one that is too short does not.
  longer.push_back(0x55);
  write_bytes(path(), longer);
  Records loaded;
  WindowPosition at;
  EXPECT_EQ(load(loaded, at), LoadResult::Loaded);
  EXPECT_TRUE(same_settings(loaded.snapshot(at), saved.snapshot({300, 400})));
}

}  // namespace
}  // namespace tarvel::testing
