// The setup file in the program's life: what start-up reads, what the
// window's end writes, and the message when it cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/chosen_ports.h"
#include "app/setup_file_glue.h"
#include "file_window_fixture.h"
#include "files/arp_file.h"
#include "files/setup_file.h"

namespace tarvel::testing {
namespace {

class SetupGlueTest : public FileWindowTest {
 protected:
  // The path is set through a free function and not held in the fixture, so this constructor sets
  // it anew for each test, also after one that pointed it elsewhere.
  SetupGlueTest() { set_setup_path((folder_ / "arpeggio.set").string()); }
};

TEST_F(SetupGlueTest, TheWindowsEndSavesWhatTheNextStartReads) {
  // Without this the saved and the freshly built records could be equal from the start, and the
  // last check would pass even if nothing were loaded.
  records_.set_unusual_values();
  save_setup_at_exit(window_, ExitKind::Asked, records_.data, records_.objects);
  EXPECT_TRUE(boxes_.empty());
  const Bytes file = read_bytes(folder_ / "arpeggio.set");
  // An ASSERT, because the slices below would run past the end of a shorter file.
  ASSERT_EQ(file.size(), 459u);
  // The window's outer top-left corner.
  const QPoint corner = window_.widget_.frameGeometry().topLeft();
  // The corner lies in the file as two 4-byte numbers, low byte first: x in bytes 267 to 270, y in
  // 271 to 274. An x of 300 (0x12C) would be 2C 01 00 00.
  EXPECT_EQ(Bytes(file.begin() + 267, file.begin() + 271),
            little_endian(corner.x(), 4));
  EXPECT_EQ(Bytes(file.begin() + 271, file.begin() + 275),
            little_endian(corner.y(), 4));
  // A corner at 0 would look the same as a position that was never saved, which start-up gives
  // back as window_left 0.
  EXPECT_NE(corner.x(), 0);

  Records next_run;
  const WindowPosition saved =
      load_setup_at_start_up(next_run.data, next_run.objects);
  EXPECT_EQ(saved_position_point(saved), corner);
  // Both snapshots take the same position, so a difference here can come from the records alone.
  EXPECT_TRUE(
      same_settings(next_run.snapshot(saved), records_.snapshot(saved)));
}

// The caps the engine's start builds, from the backend's ports now.
template <class Caps>
std::vector<Caps> caps_of(const std::vector<std::string>& names) {
  // The vector's elements start zeroed and strncpy stops one byte short of the array, so a name
  // that is cut for length still ends in a zero.
  std::vector<Caps> caps(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    std::strncpy(caps[i].product_name, names[i].c_str(), kProductNameSize - 1);
  return caps;
}

TEST_F(SetupGlueTest, ThePortsAreFoundByNameWhereverTheyAreAtTheNextStart) {
  // The list of missing ports outlives a test, so it is cleared here against leftovers and again
  // at the end for the tests that follow.
  missing_ports() = {};
  backend_.set_out_mapper(false);
  backend_.set_out_devices({"Out A", "Out B"});
  backend_.set_in_devices({"Keys", "Clock"});
  auto out_caps = caps_of<MidiOutCaps>(platform_list_names(PortRole::out));
  auto in_caps = caps_of<MidiInCaps>(platform_list_names(PortRole::in));
  // The records hold bare pointers into the two vectors, which therefore have to live until the
  // save has read the names.
  records_.data.out_caps = out_caps.data();
  records_.data.out_caps_count = static_cast<int16_t>(out_caps.size());
  records_.data.in_caps = in_caps.data();
  records_.data.in_caps_count = static_cast<int16_t>(in_caps.size());
  // Device numbers count from 1 in the order of the backend's list: 2 is the second output, 1 the
  // first input and 2 the second input.
  records_.data.out_device = 2;   // Out B
  records_.data.in_device = 1;    // Keys
  records_.data.sync_device = 2;  // Clock
  save_setup_at_exit(window_, ExitKind::Asked, records_.data, records_.objects);
  EXPECT_TRUE(boxes_.empty());
  PortNames written;
  // The names go to a file of their own beside the setup file, with .ports in place of .set. The
  // setup file keeps the numbers.
  ASSERT_EQ(load_port_names((folder_ / "arpeggio.ports").string(), written),
            LoadResult::Loaded);
  EXPECT_EQ(written, (PortNames{"Out B", "Keys", "Clock"}));

  // Another program's ports came first this time, and the clock is gone.
  backend_.set_out_devices({"Other", "Out A", "Out B"});
  // With "Other" in front, Out B moves from 2 to 3 and Keys from 1 to 2, so numbers taken straight
  // from the setup file would pick the wrong ports.
  backend_.set_in_devices({"Other", "Keys"});
  Records next_run;
  load_setup_at_start_up(next_run.data, next_run.objects);
  EXPECT_EQ(next_run.data.out_device, 3);
  EXPECT_EQ(next_run.data.in_device, 2);
  // Clock is in no list now, so there is no new number to give: the saved 2 stays, and the name is
  // noted under the sync role.
  EXPECT_EQ(next_run.data.sync_device, 2) << "the stored index stands";
  EXPECT_EQ(missing_ports()[PortRole::sync], "Clock");
  EXPECT_TRUE(missing_ports()[PortRole::in].empty());
  missing_ports() = {};
}

TEST_F(SetupGlueTest, AFirstRunKeepsTheDefaultsAndTheLayoutsPosition) {
  Records first_run;
  // Taken before the load, so that the comparison below shows whether a missing file changed
  // anything.
  const StoredSettings defaults = first_run.snapshot();
  const WindowPosition saved =
      load_setup_at_start_up(first_run.data, first_run.objects);
  EXPECT_EQ(saved.window_left, 0);
  EXPECT_TRUE(same_settings(first_run.snapshot(), defaults));
  // The comparison above proves only that the load left the records alone; these numbers pin the
  // defaults themselves. The tempo is in hundredths, so 12000 is 120 BPM.
  EXPECT_EQ(first_run.data.tempo_x100, 12000);
  EXPECT_EQ(first_run.data.timer_interval_ms, 6);
  EXPECT_EQ(first_run.data.midi_thru, 1);
}

TEST_F(SetupGlueTest, ASetupFileThatCannotBeWrittenIsReportedByTheWindow) {
  // A plain file stands where the path needs a folder, so the save fails whatever rights the user
  // running the tests has.
  write_bytes(folder_ / "plain file", {7});
  set_setup_path((folder_ / "plain file" / "arpeggio.set").string());
  save_setup_at_exit(window_, ExitKind::Asked, records_.data, records_.objects);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, kCouldNotSaveSetup);
  // The literal is checked beside the constant so that a changed wording fails here too.
  EXPECT_EQ(boxes_[0].text, "Couldn't save Setup file!");
  EXPECT_EQ(boxes_[0].icon, BoxIcon::Warning);
  EXPECT_EQ(boxes_[0].owner, &window_.widget_);
}

TEST_F(SetupGlueTest, ASignalledExitTellsAFailedSaveOnStderrNotInABox) {
  write_bytes(folder_ / "plain file", {7});
  set_setup_path((folder_ / "plain file" / "arpeggio.set").string());
  ::testing::internal::CaptureStderr();
  // The same failure as in the test before; the exit kind alone moves the message from a box to
  // stderr.
  save_setup_at_exit(window_, ExitKind::Signalled, records_.data,
                     records_.objects);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_NE(said.find("Couldn't save Setup file!"), std::string::npos) << said;
  EXPECT_NE(said.find("plain file/arpeggio.set"), std::string::npos) << said;
  // One line end in all: the text and the path share a single line, and nothing else is printed.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// Start-up met a setup file it cannot read: the user hears of it once, and
// the exit leaves the file as it is, asked or signalled.
TEST_F(SetupGlueTest, AnUnreadableSetupFileIsToldOnceAndLeftAsItIs) {
  // A folder under the setup file's name exists but cannot be read as a file, which sets this case
  // apart from a first run with no file.
  std::filesystem::create_directory(folder_ / "arpeggio.set");
  write_bytes(folder_ / "arpeggio.set" / "inside", {1, 2, 3});
  Records start;
  const StoredSettings before = start.snapshot();
  load_setup_at_start_up(start.data, start.objects);
  EXPECT_TRUE(same_settings(start.snapshot(), before));
  // The load itself opens no box. It leaves the failure noted for tell_about_kept_setup_file,
  // which has a window to own the box.
  EXPECT_TRUE(boxes_.empty());

  tell_about_kept_setup_file(&window_.widget_);
  // The second call must add nothing; the count below would otherwise be 2.
  tell_about_kept_setup_file(&window_.widget_);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].text.startsWith(kCouldNotReadSetup))
      << boxes_[0].text.toStdString();
  EXPECT_EQ(boxes_[0].icon, BoxIcon::Warning);
  EXPECT_EQ(boxes_[0].owner, &window_.widget_);

  for (ExitKind kind : {ExitKind::Asked, ExitKind::Signalled}) {
    // These are not the records that start-up loaded into, so the knowledge that the file must be
    // kept lives outside them. Neither kind of exit adds a box either.
    save_setup_at_exit(window_, kind, records_.data, records_.objects);
  }
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "arpeggio.set"));
  EXPECT_EQ(read_bytes(folder_ / "arpeggio.set" / "inside"), Bytes({1, 2, 3}));
}

TEST_F(SetupGlueTest, AReadableSetupFileIsNotToldAbout) {
  // Writes a good file first, so the load succeeds and leaves nothing to tell.
  save_setup_at_exit(window_, ExitKind::Asked, records_.data, records_.objects);
  Records start;
  load_setup_at_start_up(start.data, start.objects);
  tell_about_kept_setup_file(&window_.widget_);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SetupGlueTest, AnArpeggioFileUnderTheSetupNameChangesNothing) {
  Records other;
  other.set_unusual_values();
  FileLayer layer;
  // A sound file of the wrong kind. Its unusual values would show in the snapshot if the load took
  // any of them before noticing.
  ASSERT_EQ(save_arp_file(layer, setup_path(), other.data, other.objects),
            SaveResult::Saved);
  Records start;
  const StoredSettings before = start.snapshot();
  const WindowPosition saved =
      load_setup_at_start_up(start.data, start.objects);
  EXPECT_EQ(saved.window_left, 0);
  EXPECT_TRUE(same_settings(start.snapshot(), before));
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace tarvel::testing
