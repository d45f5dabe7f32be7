// The setup file in the program's life: what start-up reads, what the
// window's end writes, and the message when it cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/files/setup_file_glue.h"
#include "app/midi_setup/chosen_ports.h"
#include "files/arp_file.h"
#include "files/setup_file.h"
#include "tests/app/files/file_window_fixture.h"
#include "tests/files/child_run.h"

namespace tarvel::testing {
namespace {

// The caps the engine's start builds, from the backend's ports now.
template <class Caps>
std::vector<Caps> caps_of(const std::vector<std::string>& names) {
  std::vector<Caps> caps(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    std::strncpy(caps[i].product_name, names[i].c_str(), kProductNameSize - 1);
  return caps;
}

class SetupGlueTest : public FileWindowTest {
 protected:
  SetupGlueTest() {
    set_setup_path(context(), (folder_ / "arpeggio.set").string());
  }
  WindowContext& context() { return window_.context(); }

  // The backend offers these ports (no mapper), and the records carry the
  // caps that the engine's start builds from them.
  void offer_ports(const std::vector<std::string>& outs,
                   const std::vector<std::string>& ins) {
    backend_.set_out_mapper(false);
    backend_.set_out_devices(outs);
    backend_.set_in_devices(ins);
    out_caps_ = caps_of<MidiOutCaps>(platform_list_names(PortRole::out));
    in_caps_ = caps_of<MidiInCaps>(platform_list_names(PortRole::in));
    records_.data.out_caps = out_caps_.data();
    records_.data.out_caps_count = static_cast<int16_t>(out_caps_.size());
    records_.data.in_caps = in_caps_.data();
    records_.data.in_caps_count = static_cast<int16_t>(in_caps_.size());
  }

  std::vector<MidiOutCaps> out_caps_;
  std::vector<MidiInCaps> in_caps_;
};

TEST_F(SetupGlueTest, TheWindowsEndSavesWhatTheNextStartReads) {
  records_.set_unusual_values();
  save_setup_at_exit(window_, ExitKind::Asked, records_.data, records_.objects);
  EXPECT_TRUE(boxes_.empty());
  const Bytes file = read_bytes(folder_ / "arpeggio.set");
  ASSERT_EQ(file.size(), 459u);
  // The window's outer top-left corner.
  const QPoint corner = window_.widget_.frameGeometry().topLeft();
  EXPECT_EQ(Bytes(file.begin() + 267, file.begin() + 271),
            little_endian(corner.x(), 4));
  EXPECT_EQ(Bytes(file.begin() + 271, file.begin() + 275),
            little_endian(corner.y(), 4));
  EXPECT_NE(corner.x(), 0);

  Records next_run;
  const WindowPosition saved =
      load_setup_at_start_up(context(), next_run.data, next_run.objects);
  EXPECT_EQ(saved_position_point(saved), corner);
  EXPECT_TRUE(
      same_settings(next_run.snapshot(saved), records_.snapshot(saved)));
}

TEST_F(SetupGlueTest, ThePortsAreFoundByNameWhereverTheyAreAtTheNextStart) {
  offer_ports({"Out A", "Out B"}, {"Keys", "Clock"});
  records_.data.out_device = 2;   // Out B
  records_.data.in_device = 1;    // Keys
  records_.data.sync_device = 2;  // Clock
  save_setup_at_exit(window_, ExitKind::Asked, records_.data, records_.objects);
  EXPECT_TRUE(boxes_.empty());
  PortNames written;
  ASSERT_EQ(load_port_names((folder_ / "arpeggio.ports").string(), written),
            LoadResult::Loaded);
  EXPECT_EQ(written, (PortNames{"Out B", "Keys", "Clock"}));

  // Another program's ports came first this time, and the clock is gone.
  backend_.set_out_devices({"Other", "Out A", "Out B"});
  backend_.set_in_devices({"Other", "Keys"});
  Records next_run;
  load_setup_at_start_up(context(), next_run.data, next_run.objects);
  EXPECT_EQ(next_run.data.out_device, 3);
  EXPECT_EQ(next_run.data.in_device, 2);
  EXPECT_EQ(next_run.data.sync_device, 2) << "the stored index stands";
  EXPECT_EQ(context().missing_ports[PortRole::sync], "Clock");
  EXPECT_TRUE(context().missing_ports[PortRole::in].empty());
}

TEST_F(SetupGlueTest, AFirstRunKeepsTheDefaultsAndTheLayoutsPosition) {
  Records first_run;
  const StoredSettings defaults = first_run.snapshot();
  const WindowPosition saved =
      load_setup_at_start_up(context(), first_run.data, first_run.objects);
  EXPECT_EQ(saved.window_left, 0);
  EXPECT_TRUE(same_settings(first_run.snapshot(), defaults));
  EXPECT_EQ(first_run.data.tempo_x100, 12000);
  EXPECT_EQ(first_run.data.timer_interval_ms, 6);
  EXPECT_EQ(first_run.data.midi_thru, 1);
}

// The box names the file that failed, the setup file or the ports file
// beside it, and why.
TEST_F(SetupGlueTest, ASetupFileThatCannotBeWrittenIsReportedByTheWindow) {
  write_bytes(folder_ / "plain file", {7});
  std::filesystem::create_directory(folder_ / "b.ports");
  struct Case {
    std::string setup;
    std::string failed;
    const char* why;
  };
  const Case cases[] = {
      {(folder_ / "plain file" / "arpeggio.set").string(),
       (folder_ / "plain file" / "arpeggio.set").string(), "Not a directory."},
      {(folder_ / "b.set").string(), (folder_ / "b.ports").string(),
       "It is a folder, not a regular file, and it is left as it is."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    boxes_.clear();
    set_setup_path(context(), c.setup);
    save_setup_at_exit(window_, ExitKind::Asked, records_.data,
                       records_.objects);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, QString::fromLatin1(kCouldNotSaveSetup) + "\n" +
                                  QString::fromStdString(c.failed) + "\n" +
                                  c.why)
        << boxes_[0].text.toStdString();
    EXPECT_TRUE(boxes_[0].text.startsWith("Couldn't save Setup file!"));
    EXPECT_EQ(boxes_[0].icon, BoxIcon::Warning);
    EXPECT_EQ(boxes_[0].owner, &window_.widget_);
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "b.ports"));
}

// Two setup files in one folder keep their own ports; a setup file whose
// own ports file is not there yet reads the folder's shared one, as every
// setup file wrote it before.
TEST_F(SetupGlueTest, EachSetupFileKeepsItsOwnPortsBesideIt) {
  // Device 0 is always our own port.
  offer_ports({"Tarvel MIDI Arpeggiator", "Out A", "Out B"}, {"Keys"});
  ASSERT_EQ(
      save_port_names((folder_ / "arpeggio.ports").string(), {"Out B", "", ""}),
      SaveResult::Saved);
  const Bytes shared = read_bytes(folder_ / "arpeggio.ports");

  struct Case {
    const char* setup;
    int16_t out_device;  // chosen in this run
    const char* own_ports;
    const char* out_name;
  };
  const Case cases[] = {
      {"a.set", 2, "a.ports", "Out A"},
      {"b.set", 3, "b.ports", "Out B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    set_setup_path(context(), (folder_ / c.setup).string());
    Records start;
    load_setup_at_start_up(context(), start.data, start.objects);
    EXPECT_EQ(start.data.out_device, 3) << "from the shared arpeggio.ports";
    records_.data.out_device = c.out_device;
    save_setup_at_exit(window_, ExitKind::Asked, records_.data,
                       records_.objects);
    EXPECT_TRUE(boxes_.empty());
    PortNames written;
    ASSERT_EQ(load_port_names((folder_ / c.own_ports).string(), written),
              LoadResult::Loaded);
    EXPECT_EQ(written.out, c.out_name);
  }
  // The shared file is left as it was, and each file's next start reads
  // its own choice.
  EXPECT_EQ(read_bytes(folder_ / "arpeggio.ports"), shared);
  for (const Case& c : cases) {
    set_setup_path(context(), (folder_ / c.setup).string());
    Records next;
    load_setup_at_start_up(context(), next.data, next.objects);
    EXPECT_EQ(next.data.out_device, c.out_device) << c.setup;
  }
}

// Our own port is listed under our client's name in this run (a second
// copy's, --client-name); the ports file keeps it as the program's own,
// found again whatever our client is called next time.
TEST_F(SetupGlueTest, OurOwnPortIsFoundAgainUnderAnotherClientName) {
  offer_ports({"Left Hand 2", "Out B"}, {"Left Hand 2", "Keys"});
  records_.data.out_device = 1;   // our own
  records_.data.in_device = 2;    // Keys
  records_.data.sync_device = 1;  // our own
  save_setup_at_exit(window_, ExitKind::Asked, records_.data, records_.objects);
  PortNames written;
  ASSERT_EQ(load_port_names((folder_ / "arpeggio.ports").string(), written),
            LoadResult::Loaded);
  EXPECT_EQ(written, (PortNames{"Tarvel MIDI Arpeggiator", "Keys",
                                "Tarvel MIDI Arpeggiator"}));

  // Next time our client has its usual name, and another port comes first.
  backend_.set_out_devices({"Tarvel MIDI Arpeggiator", "Out B"});
  backend_.set_in_devices({"Tarvel MIDI Arpeggiator", "Other", "Keys"});
  Records next_run;
  next_run.data.out_device = next_run.data.sync_device = 2;
  load_setup_at_start_up(context(), next_run.data, next_run.objects);
  EXPECT_EQ(next_run.data.out_device, 1);
  EXPECT_EQ(next_run.data.in_device, 3);
  EXPECT_EQ(next_run.data.sync_device, 1);
  for (const PortRole role : kPortRoles)
    EXPECT_TRUE(context().missing_ports[role].empty())
        << context().missing_ports[role];
}

// MIDI Setup's OK with a list on "No device" is remembered in the ports
// file for the next start, as long as the list stays so.
TEST_F(SetupGlueTest, AListLeftOnNoDeviceInMidiSetupIsRememberedWhileItStays) {
  const auto ports_text = [this] {
    const Bytes bytes = read_bytes(folder_ / "arpeggio.ports");
    return std::string(bytes.begin(), bytes.end());
  };
  records_.data.out_device = 1;
  records_.data.in_device = 0;
  note_midi_setup_choice(context().lists_left_empty, 1, 0);
  save_setup_at_exit(window_, ExitKind::Asked, records_.data, records_.objects);
  EXPECT_NE(ports_text().find("\nnone=in\n"), std::string::npos)
      << ports_text();
  context().lists_left_empty = {};
  Records next_run;
  load_setup_at_start_up(context(), next_run.data, next_run.objects);
  EXPECT_FALSE(context().lists_left_empty.out);
  EXPECT_TRUE(context().lists_left_empty.in);

  // A keyboard chosen since: the list is no longer left empty.
  records_.data.in_device = 1;
  save_setup_at_exit(window_, ExitKind::Asked, records_.data, records_.objects);
  EXPECT_EQ(ports_text().find("none="), std::string::npos) << ports_text();
  load_setup_at_start_up(context(), next_run.data, next_run.objects);
  EXPECT_FALSE(context().lists_left_empty.in);
}

// A FIFO (or anything but a regular file) as the ports file costs the
// names and one line, never the start.
TEST_F(SetupGlueTest,
       APortsFileThatIsNoRegularFileNeitherBlocksNorStopsTheStart) {
  save_setup_at_exit(window_, ExitKind::Asked, records_.data, records_.objects);
  std::filesystem::remove(folder_ / "arpeggio.ports");
  ASSERT_EQ(::mkfifo((folder_ / "arpeggio.ports").c_str(), 0600), 0);
  const ChildEnd end = run_in_child(RunAs::Us, [this] {
    Records start;
    ::testing::internal::CaptureStderr();
    load_setup_at_start_up(context(), start.data, start.objects);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const bool one_line =
        said.find("the ports file ") != std::string::npos &&
        said.find(
            "arpeggio.ports was not read: it is a FIFO, not a regular "
            "file; the ports are taken by their places in the lists") !=
            std::string::npos &&
        std::count(said.begin(), said.end(), '\n') == 1;
    if (!one_line) std::fprintf(stdout, "said: %s", said.c_str());
    return one_line ? 0 : 1;
  });
  EXPECT_TRUE(end.ended_in_time) << "the start blocked on the FIFO";
  EXPECT_EQ(end.exit_code, 0);
}

TEST_F(SetupGlueTest, ASignalledExitTellsAFailedSaveOnStderrNotInABox) {
  write_bytes(folder_ / "plain file", {7});
  set_setup_path(context(), (folder_ / "plain file" / "arpeggio.set").string());
  ::testing::internal::CaptureStderr();
  save_setup_at_exit(window_, ExitKind::Signalled, records_.data,
                     records_.objects);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_NE(said.find("Couldn't save Setup file!"), std::string::npos) << said;
  EXPECT_NE(said.find("plain file/arpeggio.set"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// Start-up met a setup file it cannot read: the user hears of it once, and
// the exit leaves the file as it is, asked or signalled.
TEST_F(SetupGlueTest, AnUnreadableSetupFileIsToldOnceAndLeftAsItIs) {
  std::filesystem::create_directory(folder_ / "arpeggio.set");
  write_bytes(folder_ / "arpeggio.set" / "inside", {1, 2, 3});
  Records start;
  const StoredSettings before = start.snapshot();
  load_setup_at_start_up(context(), start.data, start.objects);
  EXPECT_TRUE(same_settings(start.snapshot(), before));
  EXPECT_TRUE(boxes_.empty());

  tell_about_kept_setup_file(context(), &window_.widget_);
  tell_about_kept_setup_file(context(), &window_.widget_);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].text.startsWith(kCouldNotReadSetup))
      << boxes_[0].text.toStdString();
  EXPECT_EQ(boxes_[0].icon, BoxIcon::Warning);
  EXPECT_EQ(boxes_[0].owner, &window_.widget_);

  for (ExitKind kind : {ExitKind::Asked, ExitKind::Signalled}) {
    save_setup_at_exit(window_, kind, records_.data, records_.objects);
  }
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "arpeggio.set"));
  EXPECT_EQ(read_bytes(folder_ / "arpeggio.set" / "inside"), Bytes({1, 2, 3}));
}

TEST_F(SetupGlueTest, AReadableSetupFileIsNotToldAbout) {
  save_setup_at_exit(window_, ExitKind::Asked, records_.data, records_.objects);
  Records start;
  load_setup_at_start_up(context(), start.data, start.objects);
  tell_about_kept_setup_file(context(), &window_.widget_);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SetupGlueTest, AnArpeggioFileUnderTheSetupNameChangesNothing) {
  Records other;
  other.set_unusual_values();
  FileLayer layer;
  ASSERT_EQ(
      save_arp_file(layer, setup_path(context()), other.data, other.objects),
      SaveResult::Saved);
  Records start;
  const StoredSettings before = start.snapshot();
  const WindowPosition saved =
      load_setup_at_start_up(context(), start.data, start.objects);
  EXPECT_EQ(saved.window_left, 0);
  EXPECT_TRUE(same_settings(start.snapshot(), before));
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace tarvel::testing
