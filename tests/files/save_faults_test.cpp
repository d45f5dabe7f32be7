// The setup file through the faults a save meets in the field: after each,
// the good file is byte for byte the old or the new one, never anything
// else, and the program's run (start-up read, exit save) ended with exit
// code 0 within a few seconds. Each run is a child process, so that a
// load or save that blocks fails the row instead of hanging the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <random>

#include "child_run.h"
#include "files/arp_file.h"
#include "files/replace_file.h"
#include "files/setup_file.h"
#include "files/setup_store.h"
#include "files_fixture.h"

namespace tarvel::testing {
namespace {

namespace fs = std::filesystem;

// A small filesystem that a full disk is made of.
constexpr const char* kSmallTmpfsOptions = "size=64k";
constexpr int kKillRuns = 50;
// A save here takes well under this; kills fall before, during and after.
constexpr int kKillWindowMicroseconds = 4000;

struct Scene {
  ScratchFolder folder;  // the program's folder
  std::string path = (folder / kSetupFileName).string();
  std::string fallback = (folder / "config" / "tarvel" / kSetupFileName);
  Bytes old_bytes;
  Bytes new_bytes;

  SetupLocation location() const { return {path, fallback}; }
};

Bytes setup_bytes(const Records& records) {
  ScratchFolder side;
  FileLayer layer;
  const fs::path file = side / "bytes";
  EXPECT_EQ(save_setup(layer, file, records.data, records.objects, {}),
            SaveResult::Saved);
  return read_bytes(file);
}

StoredSettings new_settings() {
  Records records;
  records.set_unusual_values();
  return records.snapshot();
}

Bytes new_setup_bytes() {
  Records records;
  records.set_unusual_values();
  return setup_bytes(records);
}

// The program's life with its setup file: start-up reads it, the user
// changes every setting, the exit saves. Exit code 0 on every way out.
int program_run(const SetupLocation& location) {
  FileLayer layer;
  Records records;
  WindowPosition at;
  SetupStore store(location);
  store.load(layer, records.data, records.objects, at);
  records.set_unusual_values();
  store.save(layer, records.data, records.objects, {});
  return 0;
}

bool has_temporary(const fs::path& folder) {
  for (const std::string& name : names_in(folder))
    if (name.find(kTemporaryInfix) != std::string::npos) return true;
  return false;
}

void let_nobody_own(const fs::path& path) {
  if (can_drop_to_nobody()) {
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  }
}

// The test process gets mount points of its own, so that a tmpfs mounted
// for a row is seen by nobody else and goes with the process.
bool own_mount_namespace() {
  static const bool made = [] {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  return made;
}

void fill_up(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::vector<char> block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

struct SaveFault {
  const char* name;
  RunAs as;
  // Turns the scene (old file in place) into the fault; a non-empty
  // result is why this machine cannot make it, and the row is skipped.
  std::function<std::string(Scene&)> arrange;
  // In the child, just before the run.
  std::function<void()> in_child;
  std::function<void(Scene&)> check;
  std::function<void(Scene&)> tidy;
};

void expect_old_file_only(Scene& s) {
  EXPECT_EQ(read_bytes(s.path), s.old_bytes);
  EXPECT_FALSE(fs::exists(s.fallback));
  EXPECT_FALSE(has_temporary(s.folder.path()));
}

const SaveFault kSaveFaults[] = {
    {"the write is cut short (RLIMIT_FSIZE)", RunAs::Us,
     [](Scene&) { return std::string(); },
     [] {
       rlimit limit{100, 100};
       setrlimit(RLIMIT_FSIZE, &limit);
     },
     expect_old_file_only, [](Scene&) {}},
    {"the disk is full (a small tmpfs)", RunAs::Us,
     [](Scene& s) {
       if (::geteuid() != 0 || !own_mount_namespace())
         return std::string("no mount namespace of our own (needs root)");
       if (::mount("tmpfs", s.folder.path().c_str(), "tmpfs", 0,
                   kSmallTmpfsOptions) != 0)
         return std::string("tmpfs cannot be mounted here");
       write_bytes(s.path, s.old_bytes);
       fill_up(s.folder / "filler");
       return std::string();
     },
     [] {},
     [](Scene& s) {
       EXPECT_EQ(read_bytes(s.path), s.old_bytes);
       EXPECT_FALSE(has_temporary(s.folder.path()));
     },
     [](Scene& s) { ::umount(s.folder.path().c_str()); }},
    {"a read-only folder with a writable file", RunAs::Nobody,
     [](Scene& s) {
       ::chmod(s.path.c_str(), 0666);
       fs::create_directories(s.folder / "config");
       let_nobody_own(s.folder / "config");
       if (!can_drop_to_nobody()) ::chmod(s.folder.path().c_str(), 0555);
       return std::string();
     },
     [] {},
     [](Scene& s) {
       EXPECT_EQ(read_bytes(s.path), s.old_bytes);
       EXPECT_EQ(read_bytes(s.fallback), s.new_bytes);
       EXPECT_FALSE(has_temporary(s.folder.path()));
       // The next start reads the newer copy.
       FileLayer layer;
       Records next;
       WindowPosition at;
       SetupStore store(s.location());
       EXPECT_EQ(store.load(layer, next.data, next.objects, at),
                 LoadResult::Loaded);
       EXPECT_EQ(store.read_path(), s.fallback);
       EXPECT_TRUE(same_settings(next.snapshot(), new_settings()));
     },
     [](Scene& s) { ::chmod(s.folder.path().c_str(), 0755); }},
    {"an unreadable file", RunAs::Nobody,
     [](Scene& s) {
       ::chmod(s.path.c_str(), 0);
       let_nobody_own(s.folder.path());
       return std::string();
     },
     [] {},
     [](Scene& s) {
       struct stat info;
       ASSERT_EQ(::stat(s.path.c_str(), &info), 0);
       EXPECT_EQ(info.st_mode & 07777, 0u);
       ::chmod(s.path.c_str(), 0600);
       EXPECT_EQ(read_bytes(s.path), s.old_bytes);
       EXPECT_FALSE(fs::exists(s.fallback));
     },
     [](Scene&) {}},
    {"a directory in its place", RunAs::Us,
     [](Scene& s) {
       fs::remove(s.path);
       fs::create_directory(s.path);
       write_bytes(fs::path(s.path) / "inside", s.old_bytes);
       return std::string();
     },
     [] {},
     [](Scene& s) {
       EXPECT_TRUE(fs::is_directory(s.path));
       EXPECT_EQ(read_bytes(fs::path(s.path) / "inside"), s.old_bytes);
       EXPECT_FALSE(fs::exists(s.fallback));
     },
     [](Scene&) {}},
    {"a FIFO in its place", RunAs::Us,
     [](Scene& s) {
       fs::remove(s.path);
       ::mkfifo(s.path.c_str(), 0600);
       return std::string();
     },
     [] {},
     [](Scene& s) {
       EXPECT_TRUE(fs::is_fifo(s.path));
       EXPECT_FALSE(fs::exists(s.fallback));
     },
     [](Scene&) {}},
};

TEST(SaveFaults, TheGoodFileIsTheOldOrTheNewOneAndTheRunEndsWithZero) {
  for (const SaveFault& fault : kSaveFaults) {
    SCOPED_TRACE(fault.name);
    Scene scene;
    scene.old_bytes = setup_bytes(Records{});
    scene.new_bytes = new_setup_bytes();
    write_bytes(scene.path, scene.old_bytes);
    const std::string cannot = fault.arrange(scene);
    if (!cannot.empty()) {
      std::printf("[  SKIPPED ] %s: %s\n", fault.name, cannot.c_str());
      continue;
    }
    const SetupLocation location = scene.location();
    const ChildEnd end = run_in_child(fault.as, [&] {
      fault.in_child();
      return program_run(location);
    });
    EXPECT_TRUE(end.ended_in_time)
        << "still running after " << end.took.count() << " ms";
    EXPECT_EQ(end.exit_code, 0);
    fault.check(scene);
    fault.tidy(scene);
  }
}

// Saves the old and the new settings in turn until it is killed.
[[noreturn]] void save_for_ever(const std::string& path) {
  FileLayer layer;
  Records settings[2];
  settings[1].set_unusual_values();
  for (int i = 0;; i = 1 - i) {
    save_setup(layer, path, settings[i].data, settings[i].objects, {});
  }
}

TEST(SaveFaults, AKillAtAnyInstantOfASaveLeavesTheOldOrTheNewFile) {
  Scene scene;
  scene.old_bytes = setup_bytes(Records{});
  scene.new_bytes = new_setup_bytes();
  write_bytes(scene.path, scene.old_bytes);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> instant(0, kKillWindowMicroseconds);
  int left_behind = 0;
  for (int run = 0; run < kKillRuns; ++run) {
    SCOPED_TRACE(run);
    const pid_t child =
        start_child(RunAs::Us, [&]() -> int { save_for_ever(scene.path); });
    std::this_thread::sleep_for(std::chrono::microseconds(instant(random)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const Bytes now = read_bytes(scene.path);
    EXPECT_TRUE(now == scene.old_bytes || now == scene.new_bytes)
        << now.size() << " bytes";
    if (has_temporary(scene.folder.path())) ++left_behind;
  }
  // The next save takes away what the killed saves left, and only that.
  EXPECT_EQ(program_run(scene.location()), 0);
  EXPECT_EQ(names_in(scene.folder.path()),
            std::vector<std::string>{kSetupFileName});
  EXPECT_EQ(read_bytes(scene.path), scene.new_bytes);
  std::printf("%d of %d kills left a temporary file behind\n", left_behind,
              kKillRuns);
}

struct Leftover {
  const char* name;  // "<pid>" stands for the process id
  bool dead_process;
  bool removed;
};

TEST(SaveFaults, OnlyOurTemporaryFilesOfEndedProcessesAreRemoved) {
  // A process that has ended, and one that still runs.
  const pid_t ended = start_child(RunAs::Us, [] { return 0; });
  ::waitpid(ended, nullptr, 0);
  const pid_t running = start_child(RunAs::Us, [] {
    ::pause();
    return 0;
  });
  const Leftover cases[] = {
      {"arpeggio.set.tmp.<pid>", true, true},
      {"arpeggio.set.tmp.<pid>", false, false},
      {"other.set.tmp.<pid>", true, false},
      {"arpeggio.set.tmp.<pid>x", true, false},
      {"arpeggio.set.tmp.0<pid>", true, false},
      {"arpeggio.set.tmp.", true, false},
      {"arpeggio.set.old", true, false},
  };
  for (const Leftover& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.dead_process ? " ended" : " runs"));
    ScratchFolder folder;
    std::string name = c.name;
    const std::size_t at = name.find("<pid>");
    if (at != std::string::npos)
      name.replace(at, 5, std::to_string(c.dead_process ? ended : running));
    write_bytes(folder / name, {1, 2, 3});
    FileLayer layer;
    Records records;
    ASSERT_EQ(save_setup(layer, folder / kSetupFileName, records.data,
                         records.objects, {}),
              SaveResult::Saved);
    EXPECT_EQ(fs::exists(folder / name), !c.removed);
  }
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
}

struct ArpFault {
  const char* name;
  std::function<void(const fs::path&)> make;
  LoadResult load_result;
  std::function<bool(const fs::path&)> still_there;
};

TEST(SaveFaults, AnArpeggioFileThatIsNoRegularFileNeitherBlocksNorIsReplaced) {
  const ArpFault cases[] = {
      {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); },
       LoadResult::NotAFile, [](const fs::path& p) { return fs::is_fifo(p); }},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); },
       LoadResult::NotAFile,
       [](const fs::path& p) { return fs::is_directory(p); }},
  };
  for (const ArpFault& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const fs::path file = folder / "song.arp";
    c.make(file);
    const ChildEnd load = run_in_child(RunAs::Us, [&] {
      FileLayer layer;
      Records records;
      return static_cast<int>(
          load_arp_file(layer, file, records.data, records.objects));
    });
    ASSERT_TRUE(load.ended_in_time);
    EXPECT_EQ(static_cast<LoadResult>(load.exit_code), c.load_result);
    FileLayer layer;
    Records records;
    EXPECT_EQ(save_arp_file(layer, file, records.data, records.objects),
              SaveResult::CannotCreate);
    EXPECT_TRUE(c.still_there(file));
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"song.arp"});
  }
}

}  // namespace
}  // namespace tarvel::testing
