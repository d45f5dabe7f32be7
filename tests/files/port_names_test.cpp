// The ports file: the chosen ports' full names survive a save and a load
// exactly, whatever characters the system put in them.
#include "files/port_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "child_run.h"
#include "files_fixture.h"

namespace tarvel::testing {
namespace {

// Checks which paths the ports files get, which of two files a load picks, and that names come
// through a save and a load unchanged. The tests that touch the disk each make their own
// ScratchFolder, so they share no files and can run in any order. read_text and write_text go
// around the code under test: one pins the exact text on disk, the other supplies text that
// save_port_names would not write. Several loads start from filled-in names, which shows whether a
// result replaced them or left them alone.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a load right after it sees the whole text.
void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Only a final ".set" is replaced, so "live.2026.set" keeps its inner dot. Any other name gets
// ".ports" appended: "settings" becomes "settings.ports".
TEST(PortNamesFile, IsNamedAfterTheSetupFileInItsFolder) {
  struct Case {
    const char* setup;
    const char* ports;
    // Depends on the folder alone. For "arpeggio.set" it is the same path as the setup file's own
    // ports file.
    const char* shared;
  };
  const Case cases[] = {
      {"/home/u/.config/tarvel/arpeggio.set",
       "/home/u/.config/tarvel/arpeggio.ports",
       "/home/u/.config/tarvel/arpeggio.ports"},
      {"arpeggio.set", "arpeggio.ports", "arpeggio.ports"},
      {"/songs/a.set", "/songs/a.ports", "/songs/arpeggio.ports"},
      {"/songs/live.2026.set", "/songs/live.2026.ports",
       "/songs/arpeggio.ports"},
      {"/songs/settings", "/songs/settings.ports", "/songs/arpeggio.ports"},
      // Never the setup file itself.
      {"/songs/x.ports", "/songs/x.ports.ports", "/songs/arpeggio.ports"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(port_names_path(c.setup), c.ports) << c.setup;
    EXPECT_EQ(shared_port_names_path(c.setup), c.shared) << c.setup;
  }
}

TEST(PortNamesFile, ASetupFilesOwnPortsComeFirstThenTheFoldersShared) {
  ScratchFolder folder;
  const std::string setup = (folder / "a.set").string();
  PortsFile names;
  // Neither a.ports nor arpeggio.ports exists yet.
  EXPECT_EQ(load_port_names_of_setup(setup, names).result, LoadResult::Missing);
  ASSERT_EQ(
      save_port_names((folder / "arpeggio.ports").string(), {"shared", "", ""}),
      SaveResult::Saved);
  PortNamesRead read = load_port_names_of_setup(setup, names);
  EXPECT_EQ(read.result, LoadResult::Loaded);
  EXPECT_EQ(read.read_path, (folder / "arpeggio.ports").string());
  EXPECT_EQ(names.names.out, "shared");
  ASSERT_EQ(save_port_names((folder / "a.ports").string(), {"own", "", ""}),
            SaveResult::Saved);
  // arpeggio.ports is still there, so the new read_path shows that the own file wins over it, not
  // that it is the only one left.
  read = load_port_names_of_setup(setup, names);
  EXPECT_EQ(read.read_path, (folder / "a.ports").string());
  EXPECT_EQ(names.names.out, "own");
}

// Opened without waiting: a FIFO, a folder or a device is no ports file,
// and nothing is read from it.
TEST(PortNamesFile, AnythingButARegularFileIsNotReadAndNeverBlocks) {
  ScratchFolder folder;
  // Nobody has this FIFO open for writing, so an ordinary blocking open for reading would wait for
  // ever.
  ASSERT_EQ(::mkfifo((folder / "fifo.ports").c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "folder.ports");
  for (const std::string& path :
       {(folder / "fifo.ports").string(), (folder / "folder.ports").string(),
        std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    // A load that blocks, or reads /dev/zero without end, then shows as a child that did not end
    // in time instead of hanging the whole test.
    const ChildEnd end = run_in_child(RunAs::Us, [&path] {
      PortNames names{"kept", "kept", "kept"};
      const LoadResult result = load_port_names(path, names);
      // The child's copy of names is out of the parent's sight, so both conditions are folded into
      // the exit code.
      return result == LoadResult::NotAFile && names.out == "kept" ? 0 : 1;
    });
    EXPECT_TRUE(end.ended_in_time) << "the load blocked";
    EXPECT_EQ(end.exit_code, 0);
  }
}

TEST(PortNamesFile, NamesComeBackExactlyAsSaved) {
  // The sync name "a=b=c" is stored as "sync=a=b=c", so a reader may split at the first equals
  // sign only, and may not trim blanks.
  const PortNames cases[] = {
      {"Built-in GM Synthesizer", "Tarvel MIDI Arpeggiator", ""},
      {"fluidsynth:midi_00", "system:midi_capture_1", "system:midi_capture_1"},
      // ALSA names hold client and port numbers, colons and blanks.
      {"Midi Through:Midi Through Port-0 14:0",
       "USB Keyboard:USB Keyboard MIDI 1 24:0", "clock=source 20:0"},
      {"Synthé à vent 🎷", "  leading and trailing blanks  ", "a=b=c"},
      {"", "", ""},
  };
  for (const PortNames& names : cases) {
    ScratchFolder folder;
    const std::string path = (folder / kPortNamesFileName).string();
    ASSERT_EQ(save_port_names(path, names), SaveResult::Saved) << names.out;
    // Filled in beforehand so that the all-empty case proves something: a load that skipped empty
    // values would leave "stale" behind.
    PortNames read{"stale", "stale", "stale"};
    ASSERT_EQ(load_port_names(path, read), LoadResult::Loaded);
    EXPECT_EQ(read, names) << names.out;
  }
}

TEST(PortNamesFile, IsPlainKeyValueLines) {
  ScratchFolder folder;
  const auto path = folder / kPortNamesFileName;
  ASSERT_EQ(save_port_names(path.string(), {"o", "i", "s"}), SaveResult::Saved);
  EXPECT_EQ(read_text(path), "out=o\nin=i\nsync=s\n");
}

TEST(PortNamesFile, ANameThatCannotBeReadBackIsSavedEmpty) {
  ScratchFolder folder;
  const std::string path = (folder / kPortNamesFileName).string();
  // Written as it is, "two\nlines" would spread over two lines and come back as "two". The whole
  // name is dropped rather than cut, and the third name is still saved.
  ASSERT_EQ(save_port_names(path, {"two\nlines", "cr\rhere", "fine"}),
            SaveResult::Saved);
  PortNames read;
  ASSERT_EQ(load_port_names(path, read), LoadResult::Loaded);
  EXPECT_EQ(read, (PortNames{"", "", "fine"}));
}

TEST(PortNamesFile, ReadsWhatOtherEditorsAndLaterVersionsWrite) {
  struct Case {
    const char* what;
    const char* text;
    PortNames expected;
  };
  const Case cases[] = {
      {"CR LF line ends", "out=a\r\nin=b\r\nsync=c\r\n", {"a", "b", "c"}},
      {"no final line end", "in=b\nout=a", {"a", "b", ""}},
      {"unknown keys and stray lines",
       "# note\nvolume=3\nsync=c\njunk\n",
       {"", "", "c"}},
      {"the last of a repeated key", "out=a\nout=z\n", {"z", "", ""}},
      {"keys are exact", "OUT=a\n out=b\n", {"", "", ""}},
      {"empty file", "", {"", "", ""}},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    const auto path = folder / kPortNamesFileName;
    write_text(path, c.text);
    // A key that the file lacks must come back empty, not keep its former value: "in=b\nout=a"
    // clears sync. Only a file that cannot be read leaves the names as they were.
    PortNames read{"stale", "stale", "stale"};
    ASSERT_EQ(load_port_names(path.string(), read), LoadResult::Loaded)
        << c.what;
    EXPECT_EQ(read, c.expected) << c.what;
  }
}

TEST(PortNamesFile, AMissingFileChangesNothing) {
  ScratchFolder folder;
  PortNames names{"a", "b", "c"};
  EXPECT_EQ(load_port_names((folder / "absent.ports").string(), names),
            LoadResult::Missing);
  EXPECT_EQ(names, (PortNames{"a", "b", "c"}));
}

TEST(PortNamesFile, ASaveThatCannotBeMadeKeepsTheOldFile) {
  ScratchFolder folder;
  const auto path = folder / kPortNamesFileName;
  write_text(path, "out=old\n");
  // A folder standing where the temporary file and the target go.
  const std::string blocked = (folder / "blocked").string();
  std::filesystem::create_directories(blocked);
  // Any result but Saved will do here; which failure is reported is left open.
  EXPECT_NE(save_port_names(blocked, {"new", "", ""}), SaveResult::Saved);
  EXPECT_EQ(read_text(path), "out=old\n");
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
}

}  // namespace
}  // namespace tarvel::testing
