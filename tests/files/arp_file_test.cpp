// Arpeggio files: their exact bytes, what a load brings back and leaves
// alone, and what a foreign or damaged file does.
#include "files/arp_file.h"

#include <gtest/gtest.h>

#include "files/setup_file.h"
#include "files_fixture.h"

namespace tarvel::testing {
namespace {

// Kept as bytes in file order, so the comparison does not depend on the byte order of the machine.
const Bytes kMagic = {0x6E, 0x82, 0xFC, 0x01};

// Saves and loads go through one path in a scratch folder, so a second save in a test replaces the
// first file.
class ArpFileTest : public ::testing::Test {
 protected:
  std::string path() const { return (folder / "song.arp").string(); }
  SaveResult save(const Records& from) {
    return save_arp_file(layer, path(), from.data, from.objects);
  }
  LoadResult load(Records& into) {
    return load_arp_file(layer, path(), into.data, into.objects);
  }

  FileLayer layer;
  ScratchFolder folder;
  Records records;
};

// The 318 bytes are 4 of magic, 4 objects of 30, 6 global values of 2, 178 zeros and 4 of magic
// again.
TEST_F(ArpFileTest, TheDefaultsGiveExactly318BytesWithTheMagicAtBothEnds) {
  ASSERT_EQ(save(records), SaveResult::Saved);
  const Bytes first = read_bytes(path());
  ASSERT_EQ(first.size(), 318u);
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 4), kMagic);
  EXPECT_EQ(Bytes(first.end() - 4, first.end()), kMagic);
  EXPECT_EQ(Bytes(first.begin() + 136, first.begin() + 314), Bytes(178, 0));

  ASSERT_EQ(save(records), SaveResult::Saved);
  // A second save to the same path must replace the file, not add to it, and nothing in it may
  // vary from one save to the next.
  EXPECT_EQ(read_bytes(path()), first);
}

TEST_F(ArpFileTest, ReadingBackLeavesEveryLoadedFieldAsItWas) {
  for (bool unusual : {false, true}) {
    SCOPED_TRACE(unusual ? "unusual values" : "defaults");
    Records saved;
    if (unusual) saved.set_unusual_values();
    ASSERT_EQ(save(saved), SaveResult::Saved);
    Records loaded;
    ASSERT_EQ(load(loaded), LoadResult::Loaded);
    EXPECT_TRUE(same_arp_settings(loaded.snapshot(), saved.snapshot()));
    EXPECT_EQ(loaded.data.tick_increment, saved.data.tick_increment);
  }
}

// The saved records and the loading ones differ on purpose: a loader that touched one of these
// fields would overwrite the choice made below.
TEST_F(ArpFileTest, DevicesSyncSourceAndTimerAreNotPartOfTheFile) {
  Records saved;
  saved.set_unusual_values();
  ASSERT_EQ(save(saved), SaveResult::Saved);
  // Records with other device choices than those saved.
  records.data.out_device = 1;
  records.data.in_device = 5;
  records.data.sync_device = 0;
  records.data.external_sync = 0;
  records.data.timer_interval_ms = 3;
  ASSERT_EQ(load(records), LoadResult::Loaded);
  EXPECT_EQ(records.data.out_device, 1);
  EXPECT_EQ(records.data.in_device, 5);
  EXPECT_EQ(records.data.sync_device, 0);
  EXPECT_EQ(records.data.external_sync, 0);
  EXPECT_EQ(records.data.timer_interval_ms, 3);
}

TEST_F(ArpFileTest, AnObjectRecordIsFifteen16BitValues) {
  ArpObject& o = records.objects[1];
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
  ASSERT_EQ(file.size(), 318u);
  Bytes expected;
  // The order of this list is the file format, so a field that moves breaks existing files.
  // Negative values are two's complement: -5 is stored as FB FF.
  for (int32_t value : {0, 0, 0, 1, 1, 0, 0, 2, 3, 2, 1, 0, 0, -5, 12}) {
    const Bytes encoded = little_endian(value, 2);
    expected.insert(expected.end(), encoded.begin(), encoded.end());
  }
  // Object 1 follows the magic and one 30-byte record: 4 + 30 = 34, up to 64.
  EXPECT_EQ(Bytes(file.begin() + 34, file.begin() + 64), expected);
}

TEST_F(ArpFileTest, AnInactiveChannelIsSavedAsFFFFAndComesBack) {
  records.objects[3].channel = kInactiveChannel;
  ASSERT_EQ(save(records), SaveResult::Saved);
  const Bytes file = read_bytes(path());
  // The channel is the eighth value of a record, 14 bytes in, which for object 3 gives 4 + 90 + 14
  // = 108.
  const std::size_t channel_at = 4 + 30 * 3 + 14;
  EXPECT_EQ(Bytes(file.begin() + channel_at, file.begin() + channel_at + 2),
            (Bytes{0xFF, 0xFF}));
  Records loaded;
  ASSERT_EQ(load(loaded), LoadResult::Loaded);
  // The 16 bits have to be read as signed, otherwise the channel would come back as 65535.
  EXPECT_EQ(loaded.objects[3].channel, -1);
}

TEST_F(ArpFileTest, TheGlobalValuesSitAtTheirOffsets) {
  records.set_unusual_values();
  ASSERT_EQ(save(records), SaveResult::Saved);
  const Bytes file = read_bytes(path());
  // The global values start right after the four object records, at 4 + 4 * 30 = 124, and take two
  // bytes each up to 136.
  const std::pair<std::size_t, int32_t> expected[] = {
      {124, 9000}, {126, 0}, {128, 1}, {130, 9}, {132, 42}, {134, 1}};
  for (const auto& [offset, value] : expected) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(Bytes(file.begin() + offset, file.begin() + offset + 2),
              little_endian(value, 2));
  }
}

// Tempo and increment have to change together on a load, or the settings would show one tempo
// while the ticks advanced at another.
TEST_F(ArpFileTest, ALoadedTempoComesWithItsIncrement) {
  set_tempo(records.data, 15000);
  ASSERT_EQ(save(records), SaveResult::Saved);
  Records loaded;
  ASSERT_EQ(load(loaded), LoadResult::Loaded);
  EXPECT_EQ(loaded.data.tempo_x100, 15000);
  EXPECT_EQ(loaded.data.tick_increment, 3932);
}

TEST_F(ArpFileTest, ASetupFileIsTheWrongTypeAndChangesNothing) {
  Records other;
  other.set_unusual_values();
  // The setup goes under the .arp name, so the loader can only tell the type from the contents.
  ASSERT_EQ(save_setup(layer, path(), other.data, other.objects, {}),
            SaveResult::Saved);
  const StoredSettings before = records.snapshot();
  EXPECT_EQ(load(records), LoadResult::WrongType);
  EXPECT_TRUE(same_settings(records.snapshot(), before));
}

TEST_F(ArpFileTest, AFileThatEndsEarlyChangesNothing) {
  Records saved;
  saved.set_unusual_values();
  ASSERT_EQ(save(saved), SaveResult::Saved);
  const Bytes whole = read_bytes(path());
  // The cuts fall at and around the edges of the layout: inside the magic, just after it, one byte
  // short of the first object, before the global values, one byte short of their end, before the
  // zeros and one byte short of the zeros' end.
  for (std::size_t length : {0, 3, 4, 33, 124, 135, 136, 313}) {
    SCOPED_TRACE(length);
    write_bytes(path(), Bytes(whole.begin(), whole.begin() + length));
    Records loaded;
    const StoredSettings before = loaded.snapshot();
    EXPECT_NE(load(loaded), LoadResult::Loaded);
    // The file holds unusual values and the records defaults, so even a partly applied load would
    // show. The loader must have read everything it needs before it changes a record.
    EXPECT_TRUE(same_settings(loaded.snapshot(), before));
  }
}

TEST_F(ArpFileTest, TheTrailingMagicNumberIsNotRead) {
  Records saved;
  saved.set_unusual_values();
  ASSERT_EQ(save(saved), SaveResult::Saved);
  const Bytes whole = read_bytes(path());
  // 314 is 318 less the closing magic. It is the shortest length that loads, as the test above
  // shows 313 failing.
  const Bytes without_end(whole.begin(), whole.begin() + 314);
  Bytes damaged_end = whole;
  patch(damaged_end, 314, 0, 4);
  for (const Bytes& bytes : {without_end, damaged_end}) {
    write_bytes(path(), bytes);
    Records loaded;
    ASSERT_EQ(load(loaded), LoadResult::Loaded);
    EXPECT_TRUE(same_arp_settings(loaded.snapshot(), saved.snapshot()));
  }
}

}  // namespace
}  // namespace tarvel::testing
