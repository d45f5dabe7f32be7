// The sync file: the choices beyond the Sync Source buttons come back as
// they were saved, and a file that is missing, damaged or no text at all
// means every choice off, never a failed start.
#include "files/sync_choices.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>

#include "child_run.h"
#include "files_fixture.h"

namespace tarvel::testing {
namespace {

using namespace std::string_literals;

// Binary mode hands back the bytes as they are, with no change to line ends.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete before a load opens it.
void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

constexpr SyncChoices kAllOff{};
// The order is follow_jack_transport, tempo_master, ableton_link, send_midi_clock, so {false,
// false, true, true} means Link and MIDI clock on.
constexpr SyncChoices kAllOn{true, true, true, true};

TEST(SyncFile, IsNamedAfterTheSetupFileInItsFolder) {
  // A final .set or .ports gives way to .sync, and other names get .sync added. Thus live.2026.set
  // loses just its last part, and x.sync becomes x.sync.sync, since replacing would name the setup
  // file itself.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/.config/tarvel/arpeggio.set",
       "/home/u/.config/tarvel/arpeggio.sync"},
      {"/songs/a.set", "/songs/a.sync"},
      {"/songs/live.2026.set", "/songs/live.2026.sync"},
      {"/songs/settings", "/songs/settings.sync"},
      // Never the setup file itself, nor its ports file.
      {"/songs/x.sync", "/songs/x.sync.sync"},
      {"/songs/x.ports", "/songs/x.sync"},
  };
  for (const auto& [setup, sync] : cases)
    EXPECT_EQ(sync_file_path(setup), sync) << setup;
}

TEST(SyncFile, ReadsEachKindOfFileAsTheChoicesItHolds) {
  struct Case {
    const char* what;
    std::string text;
    LoadResult result;
    SyncChoices expected;
    std::vector<std::string> other_keys;
  };
  // A value counts as on when it is exactly "on", so "ON" and " on" are off. Lines without "=" are
  // dropped and the rest still load. Bytes that are not UTF-8 refuse the whole file, even good
  // lines before them: C0 AF is a two-byte form of "/" that UTF-8 forbids, and E2 82 lacks its
  // third byte. The s suffix keeps the zeros in the text, which a plain literal would end at.
  const Case cases[] = {
      {"every choice on",
       "follow_jack_transport=on\ntempo_master=on\nableton_link=on\n"
       "send_midi_clock=on\n",
       LoadResult::Loaded,
       kAllOn,
       {}},
      {"some on, in another order, CR LF, no final line end",
       "send_midi_clock=on\r\nfollow_jack_transport=off\r\nableton_link=on",
       LoadResult::Loaded,
       {false, false, true, true},
       {}},
      {"a value that is not on is off",
       "follow_jack_transport=yes\ntempo_master=ON\nableton_link= on\n"
       "send_midi_clock=1\n",
       LoadResult::Loaded,
       kAllOff,
       {}},
      {"the last of a repeated key",
       "ableton_link=on\nableton_link=off\ntempo_master=off\ntempo_master=on\n",
       LoadResult::Loaded,
       {false, true, false, false},
       {}},
      {"damaged: stray lines, a key cut short, binary zeros",
       "follow_jack_tr\njunk\n\0\0\0=on\nsend_midi_clock=on\n"s,
       LoadResult::Loaded,
       {false, false, false, true},
       {"\0\0\0"s}},
      {"keys a later program wrote are kept, the known ones taken",
       "link_quantum=8\nableton_link=on\n# note=here\n",
       LoadResult::Loaded,
       {false, false, true, false},
       {"link_quantum", "# note"}},
      {"empty", "", LoadResult::Loaded, kAllOff, {}},
      {"not UTF-8: a Latin-1 byte",
       "ableton_link=on\ntempo_master=on\nname=Synth\xe9\n",
       LoadResult::WrongType,
       kAllOff,
       {}},
      {"not UTF-8: an overlong slash",
       "send_midi_clock=on\n\xc0\xaf\n",
       LoadResult::WrongType,
       kAllOff,
       {}},
      {"not UTF-8: a sequence cut at the end",
       "send_midi_clock=on\n\xe2\x82",
       LoadResult::WrongType,
       kAllOff,
       {}},
      {"UTF-8 beyond ASCII is text",
       "ableton_link=on\nnote=Synthé à vent 🎷\n",
       LoadResult::Loaded,
       {false, false, true, false},
       {"note"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    const auto path = folder / "a.sync";
    write_text(path, c.text);
    SyncFile read;
    // The target starts with everything on and a stale key, so a load that merely adds to it, or
    // returns early on a refused file, fails the checks below.
    read.choices = {true, true, true, true};
    read.other_keys.push_back({"stale", "stale"});
    EXPECT_EQ(load_sync_file(path.string(), read), c.result);
    EXPECT_EQ(read.choices, c.expected);
    std::vector<std::string> keys;
    for (const KeyValueLine& line : read.other_keys) keys.push_back(line.key);
    EXPECT_EQ(keys, c.other_keys);
  }
}

TEST(SyncFile, AMissingFileIsEveryChoiceOff) {
  ScratchFolder folder;
  SyncFile read;
  // Starting from all on shows that the load switches the choices off and does not just leave them
  // untouched.
  read.choices = kAllOn;
  EXPECT_EQ(load_sync_file((folder / "absent.sync").string(), read),
            LoadResult::Missing);
  EXPECT_EQ(read.choices, kAllOff);
}

// Opened without waiting: a FIFO, a folder or a device is no sync file.
TEST(SyncFile, AnythingButARegularFileIsOffAndNeverBlocks) {
  ScratchFolder folder;
  // Opening a FIFO to read normally waits for a writer, and none comes here. /dev/zero is the
  // other trap: it opens at once but never ends.
  ASSERT_EQ(::mkfifo((folder / "fifo.sync").c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "folder.sync");
  for (const std::string& path :
       {(folder / "fifo.sync").string(), (folder / "folder.sync").string(),
        std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    // The load runs in a child, so one that blocks ends as a failed check and not as a hung test
    // program. The verdict comes back as the exit code, because an EXPECT failing in the child
    // would not reach this process.
    const ChildEnd end = run_in_child(RunAs::Us, [&path] {
      SyncFile read;
      read.choices = kAllOn;
      const LoadResult result = load_sync_file(path, read);
      return result == LoadResult::NotAFile && read.choices == kAllOff ? 0 : 1;
    });
    EXPECT_TRUE(end.ended_in_time) << "the load blocked";
    EXPECT_EQ(end.exit_code, 0);
  }
}

TEST(SyncFile, ChoicesAndOtherKeysComeBackAsSaved) {
  // Four choices give 16 combinations, one bit each: 5 is binary 0101, so the first and third are
  // on.
  for (int bits = 0; bits < 16; ++bits) {
    SCOPED_TRACE(bits);
    ScratchFolder folder;
    const std::string path = (folder / "a.sync").string();
    SyncFile saved;
    saved.choices = {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0,
                     (bits & 8) != 0};
    // The second value holds a "=" itself. The line x=a=b has to split at its first "=" to give
    // back key x and value a=b.
    saved.other_keys = {{"link_quantum", "8"}, {"x", "a=b"}};
    ASSERT_EQ(save_sync_file(path, saved), SaveResult::Saved);
    SyncFile read;
    ASSERT_EQ(load_sync_file(path, read), LoadResult::Loaded);
    EXPECT_EQ(read.choices, saved.choices);
    ASSERT_EQ(read.other_keys.size(), 2u);
    EXPECT_EQ(read.other_keys[1].value, "a=b");
  }
}

TEST(SyncFile, IsPlainKeyValueLines) {
  ScratchFolder folder;
  const auto path = folder / "a.sync";
  SyncFile file;
  file.choices = {true, false, true, false};
  ASSERT_EQ(save_sync_file(path.string(), file), SaveResult::Saved);
  // Choices that are off are written out too, in a fixed order and with a final line end.
  EXPECT_EQ(read_text(path),
            "follow_jack_transport=on\ntempo_master=off\nableton_link=on\n"
            "send_midi_clock=off\n");
}

// A write cut short (here by the file size limit, as a full disk would)
// leaves the old file as it was and no temporary file beside it.
TEST(SyncFile, ASaveCutShortKeepsTheOldFile) {
  ScratchFolder folder;
  const auto path = folder / "a.sync";
  write_text(path, "ableton_link=on\n");
  const std::string target = path.string();
  // The size limit holds for a whole process, so it is lowered in a child and the test program's
  // own writes stay unlimited.
  const ChildEnd end = run_in_child(RunAs::Us, [&target] {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // The first line alone, follow_jack_transport=on, takes 25 bytes with its line end, so a limit
    // of 20 cuts the save inside it.
    limit.rlim_cur = 20;
    setrlimit(RLIMIT_FSIZE, &limit);
    SyncFile file;
    file.choices = kAllOn;
    return save_sync_file(target, file) == SaveResult::WriteFailed ? 0 : 1;
  });
  EXPECT_TRUE(end.ended_in_time);
  EXPECT_EQ(end.exit_code, 0) << "the cut save did not say it failed";
  // The old text is 16 bytes of a different content, so even a partly overwritten file would show.
  EXPECT_EQ(read_text(path), "ableton_link=on\n");
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"a.sync"});
}

}  // namespace
}  // namespace tarvel::testing
