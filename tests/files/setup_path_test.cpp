// Where the setup file lives: beside the program for a portable install,
// else in the user's configuration directory; a file the user names is
// used alone.
#include "files/setup_path.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

struct PathCase {
  const char* name;
  SetupPathFacts facts;
  SetupLocation expected;
};

TEST(SetupPath, BesideTheProgramWhenItIsThereOrTheFolderIsWritable) {
  // Beside the program, the configuration directory's file takes the saves
  // that the program's folder refuses.
  const PathCase cases[] = {
      {"writable folder",
       {"/opt/tarvel", false, true, "", "/home/u"},
       {"/opt/tarvel/arpeggio.set", "/home/u/.config/tarvel/arpeggio.set"}},
      {"file already beside a read-only program",
       {"/opt/tarvel", true, false, "/x", "/home/u"},
       {"/opt/tarvel/arpeggio.set", "/x/tarvel/arpeggio.set"}},
      {"installed program, XDG folder set",
       {"/usr/bin", false, false, "/home/u/cfg", "/home/u"},
       {"/home/u/cfg/tarvel/arpeggio.set", ""}},
      {"installed program, XDG folder unset",
       {"/usr/bin", false, false, "", "/home/u"},
       {"/home/u/.config/tarvel/arpeggio.set", ""}},
      {"a relative XDG folder is ignored",
       {"/usr/bin", false, false, "cfg", "/home/u"},
       {"/home/u/.config/tarvel/arpeggio.set", ""}},
      {"installed under a prefix the user can write",
       {"/home/u/.local/bin", false, true, "", "/home/u", true},
       {"/home/u/.config/tarvel/arpeggio.set", ""}},
      {"installed, with an old file beside the program",
       {"/usr/local/bin", true, true, "/x", "/home/u", true},
       {"/x/tarvel/arpeggio.set", ""}},
      {"program folder unknown",
       {"", true, true, "", "/home/u"},
       {"/home/u/.config/tarvel/arpeggio.set", ""}},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SetupLocation chosen = choose_setup_location(c.facts);
    EXPECT_EQ(chosen.path, c.expected.path);
    EXPECT_EQ(chosen.fallback, c.expected.fallback);
  }
}

TEST(SetupPath, ThisTestProgramsWritableFolderKeepsItsSetupFileBesideIt) {
  const std::string folder = executable_directory();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(build_setup_location().path, folder + "/arpeggio.set");
}

TEST(SetupPath, AFileTheUserNamesHasNoFallback) {
  const SetupLocation named = explicit_setup_location("/home/u/my.set");
  EXPECT_EQ(named.path, "/home/u/my.set");
  EXPECT_TRUE(named.fallback.empty());
}

}  // namespace
}  // namespace tarvel
