// Where the setup file lives: beside the program for a portable install,
// else in the user's configuration directory.
#include "files/setup_path.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

struct PathCase {
  const char* name;
  SetupPathFacts facts;
  std::string expected;
};

TEST(SetupPath, BesideTheProgramWhenItIsThereOrTheFolderIsWritable) {
  const PathCase cases[] = {
      {"writable folder",
       {"/opt/tarvel", false, true, "", "/home/u"},
       "/opt/tarvel/arpeggio.set"},
      {"file already beside a read-only program",
       {"/opt/tarvel", true, false, "/x", "/home/u"},
       "/opt/tarvel/arpeggio.set"},
      {"installed program, XDG folder set",
       {"/usr/bin", false, false, "/home/u/cfg", "/home/u"},
       "/home/u/cfg/tarvel/arpeggio.set"},
      {"installed program, XDG folder unset",
       {"/usr/bin", false, false, "", "/home/u"},
       "/home/u/.config/tarvel/arpeggio.set"},
      {"a relative XDG folder is ignored",
       {"/usr/bin", false, false, "cfg", "/home/u"},
       "/home/u/.config/tarvel/arpeggio.set"},
      {"program folder unknown",
       {"", true, true, "", "/home/u"},
       "/home/u/.config/tarvel/arpeggio.set"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_setup_path(c.facts), c.expected);
  }
}

TEST(SetupPath, ThisTestProgramsWritableFolderKeepsItsSetupFileBesideIt) {
  const std::string folder = executable_directory();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(build_setup_path(), folder + "/arpeggio.set");
}

}  // namespace
}  // namespace tarvel
