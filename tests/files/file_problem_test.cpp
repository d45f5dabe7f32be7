// Why a save or a load failed, as the messages tell it: the system's own
// reason for a full disk, a read-only file system and a missing
// permission, and what stands under the name when it is no regular file.
// Rows that need root (a file system of the test's own, a user with fewer
// rights) say so and are skipped without it.
#include "files/file_problem.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <functional>

#include "child_run.h"
#include "files/arp_file.h"
#include "files/file_format.h"
#include "files_fixture.h"

namespace tarvel::testing {
namespace {

namespace fs = std::filesystem;

// A child of its own: the mount namespace, and the user it runs as, go
// with it.
bool mount_tmpfs(const fs::path& at, unsigned long flags, const char* data) {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return false;
  return ::mount("tmpfs", at.c_str(), "tmpfs", flags, data) == 0;
}

void fill_up(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  const std::vector<char> block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

struct SaveReason {
  const char* what;
  RunAs as;
  bool needs_root;
  // In the child, before the save; false: the row cannot be made here.
  std::function<bool(const fs::path& folder)> arrange;
  const char* why;
};

TEST(FileProblem, ASaveThatFailsSaysTheSystemsReason) {
  const SaveReason reasons[] = {
      {"a full disk", RunAs::Us, true,
       [](const fs::path& folder) {
         if (!mount_tmpfs(folder, 0, "size=64k")) return false;
         fill_up(folder / "filler");
         return true;
       },
       "No space left on device."},
      {"a read-only file system", RunAs::Us, true,
       [](const fs::path& folder) {
         return mount_tmpfs(folder, MS_RDONLY, "size=64k");
       },
       "Read-only file system."},
      {"a folder of another user", RunAs::Nobody, true,
       [](const fs::path&) { return true; }, "Permission denied."},
  };
  for (const SaveReason& reason : reasons) {
    SCOPED_TRACE(reason.what);
    if (reason.needs_root && !can_drop_to_nobody()) {
      std::printf("skipped without root: %s\n", reason.what);
      continue;
    }
    ScratchFolder folder;
    const ChildEnd end = run_in_child(reason.as, [&] {
      if (!reason.arrange(folder.path())) return 100;
      Records records;
      FileLayer layer;
      const std::string path = (folder / "song.arp").string();
      const SaveResult result =
          save_arp_file(layer, path, records.data, records.objects);
      if (result == SaveResult::Saved) return 101;
      const std::string why = why_not_saved(path, result);
      if (why != reason.why) {
        std::printf("said: %s\n", why.c_str());
        std::fflush(stdout);
        return 102;
      }
      return 0;
    });
    ASSERT_TRUE(end.ended_in_time);
    if (end.exit_code == 100) {
      std::printf("skipped, cannot be made here: %s\n", reason.what);
      continue;
    }
    EXPECT_EQ(end.exit_code, 0);
  }
}

TEST(FileProblem, ALoadThatFailsSaysWhy) {
  ScratchFolder folder;
  {
    Records records;
    FileLayer layer;
    ASSERT_EQ(save_arp_file(layer, folder / "whole.arp", records.data,
                            records.objects),
              SaveResult::Saved);
    const Bytes whole = read_bytes(folder / "whole.arp");
    write_bytes(folder / "short.arp",
                Bytes(whole.begin(), whole.begin() + 100));
  }
  write_bytes(folder / "foreign.arp", Bytes(318, 7));
  fs::create_directory(folder / "folder.arp");
  ASSERT_EQ(::mkfifo((folder / "fifo.arp").c_str(), 0600), 0);
  write_bytes(folder / "closed.arp", Bytes(318, 0));
  ::chmod((folder / "closed.arp").c_str(), 0);
  struct Case {
    const char* name;
    const char* why;
    bool as_nobody;
  };
  const Case cases[] = {
      {"missing.arp", "There is no such file.", false},
      {"short.arp", "It is too short: 100 bytes of 318.", false},
      {"foreign.arp", "Wrong magic number: it is not a file of this kind.",
       false},
      {"folder.arp", "It is a folder, not a regular file.", false},
      {"fifo.arp", "It is a FIFO, not a regular file.", false},
      {"closed.arp", "Permission denied.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_nobody && !can_drop_to_nobody()) {
      std::printf("skipped without root: %s\n", c.name);
      continue;
    }
    const std::string path = (folder / c.name).string();
    const ChildEnd end =
        run_in_child(c.as_nobody ? RunAs::Nobody : RunAs::Us, [&] {
          Records records;
          FileLayer layer;
          const LoadResult result =
              load_arp_file(layer, path, records.data, records.objects);
          const std::string why = why_not_loaded(path, result, kArpFileBytes);
          if (why != c.why) {
            std::printf("said: %s\n", why.c_str());
            std::fflush(stdout);
          }
          return why == c.why ? 0 : 1;
        });
    ASSERT_TRUE(end.ended_in_time);
    EXPECT_EQ(end.exit_code, 0);
  }
}

}  // namespace
}  // namespace tarvel::testing
