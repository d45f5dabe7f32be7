// A save writes a new file and only then replaces the old one, so a full
// disk (or a crash) during the save leaves the settings that were there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "child_run.h"
#include "file_size_limit.h"
#include "files/arp_file.h"
#include "files/setup_file.h"
#include "files_fixture.h"

namespace tarvel::testing {
namespace {

// Puts the setup file and the arpeggio file through the same save checks, with both savers behind
// one call signature. All but the last test loop over kKinds and give each kind a fresh folder and
// layer. They bring about an obstacle or a special file, save, and then compare the result, the
// bytes and often the folder's listing, so that a forgotten temporary file fails the test just as
// a damaged settings file does.
struct FileKind {
  const char* name;
  std::function<SaveResult(FileLayer&, const std::string&, const Records&)>
      save;
};

const FileKind kKinds[] = {
    {"setup",
     [](FileLayer& layer, const std::string& path, const Records& r) {
       // The setup file also stores a window position, which the shared signature has no room for,
       // so a default one is passed.
       return save_setup(layer, path, r.data, r.objects, {});
     }},
    {"arpeggio",
     [](FileLayer& layer, const std::string& path, const Records& r) {
       return save_arp_file(layer, path, r.data, r.objects);
     }},
};

TEST(SafeSave, AFullDiskDuringASaveLeavesTheOldFileAsItWas) {
  for (const FileKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    ScratchFolder folder;
    FileLayer layer;
    const std::string path = (folder / "settings").string();
    Records old_settings;
    ASSERT_EQ(kind.save(layer, path, old_settings), SaveResult::Saved);
    const Bytes before = read_bytes(path);

    Records new_settings;
    // The new settings must differ from the old ones, or an overwritten file could not be told
    // from an untouched one.
    new_settings.set_unusual_values();
    SaveResult result;
    {
      // The setup file takes 459 bytes, so a limit of 100 stops its write part-way. The inner
      // block keeps the limit object alive for this save alone.
      FileSizeLimit nearly_full(100);
      result = kind.save(layer, path, new_settings);
    }
    EXPECT_EQ(result, SaveResult::WriteFailed);
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"settings"});
  }
}

TEST(SafeSave, AFileThatCannotBeCreatedIsReportedAndNothingIsLeft) {
  for (const FileKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    ScratchFolder folder;
    FileLayer layer;
    // The folder named in the path is a plain file.
    write_bytes(folder / "not-a-folder", {1});
    // A plain file stands where a folder is needed, so creating missing folders cannot help
    // either.
    const std::string path = (folder / "not-a-folder" / "settings").string();
    EXPECT_EQ(kind.save(layer, path, Records{}), SaveResult::CannotCreate);
    EXPECT_EQ(read_bytes(folder / "not-a-folder"), Bytes{1});
  }
}

TEST(SafeSave, ASaveKeepsTheModeOfTheFileItReplaces) {
  for (const FileKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    ScratchFolder folder;
    FileLayer layer;
    const std::string path = (folder / "settings").string();
    ASSERT_EQ(kind.save(layer, path, Records{}), SaveResult::Saved);
    // A replacement is a new file with a mode of its own, so the save has to carry 0640 over from
    // the old one.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    Records changed;
    changed.set_unusual_values();
    ASSERT_EQ(kind.save(layer, path, changed), SaveResult::Saved);
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
  }
}

TEST(SafeSave, ASaveThroughALinkReplacesTheFileBehindItAndKeepsTheLink) {
  for (const FileKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    ScratchFolder folder;
    FileLayer layer;
    std::filesystem::create_directory(folder / "dotfiles");
    const std::filesystem::path real = folder / "dotfiles" / "settings";
    const std::filesystem::path link = folder / "settings";
    ASSERT_EQ(kind.save(layer, real, Records{}), SaveResult::Saved);
    std::filesystem::create_symlink(real, link);
    Records changed;
    changed.set_unusual_values();
    // Replacing the link itself would leave a plain file here and the old settings in dotfiles.
    ASSERT_EQ(kind.save(layer, link, changed), SaveResult::Saved);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), real);
    // The expected bytes come from a plain save in another folder, so that the listing of dotfiles
    // below shows only what the save through the link left.
    ScratchFolder other;
    ASSERT_EQ(kind.save(layer, other / "expected", changed), SaveResult::Saved);
    EXPECT_EQ(read_bytes(real), read_bytes(other / "expected"));
    EXPECT_EQ(names_in(folder / "dotfiles"),
              std::vector<std::string>{"settings"});
  }
}

TEST(SafeSave, AFolderThatTakesNoNewFilesIsNeverWrittenInPlace) {
  for (const FileKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    ScratchFolder folder;
    FileLayer layer;
    const std::string path = (folder / "settings").string();
    ASSERT_EQ(kind.save(layer, path, Records{}), SaveResult::Saved);
    // Everyone may write the file itself, so writing in place would succeed; only the folder
    // stands in the way of a new file.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const Bytes before = read_bytes(path);
    Records changed;
    changed.set_unusual_values();
    // As a user who may write the file but not its folder.
    const FolderClosedToNobody closed(folder.path());
    const ChildEnd end = run_in_child(RunAs::Nobody, [&] {
      // The result travels back as the exit code, which holds values from 0 to 255, and is cast
      // back below once the child is known to have ended.
      return static_cast<int>(kind.save(layer, path, changed));
    });
    ASSERT_TRUE(end.ended_in_time);
    EXPECT_EQ(static_cast<SaveResult>(end.exit_code),
              SaveResult::FolderRefused);
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"settings"});
  }
}

TEST(SafeSave, TheSetupFileFolderIsCreatedWhenMissing) {
  ScratchFolder folder;
  FileLayer layer;
  // Two levels are missing, config and tarvel inside it, so creating just the last folder would
  // not be enough.
  const std::string path =
      (folder / "config" / "tarvel" / "arpeggio.set").string();
  Records records;
  ASSERT_EQ(save_setup(layer, path, records.data, records.objects, {}),
            SaveResult::Saved);
  EXPECT_EQ(read_bytes(path).size(), 459u);
}

}  // namespace
}  // namespace tarvel::testing
