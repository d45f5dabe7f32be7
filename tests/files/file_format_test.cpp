// The loaders keep each list value in what the window's drop-down list can
// show: a range wider than the list leaves a panel with no selection, a
// narrower one turns a saved choice into another.
#include "files/file_format.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "resources/list_entries.h"

namespace tarvel::testing {
namespace {

const ObjectRecordField& record_field(SharedField<int32_t> ArpObject::*member) {
  const auto* field = std::find_if(
      kObjectRecordFields.begin(), kObjectRecordFields.end(),
      [member](const ObjectRecordField& f) { return f.member == member; });
  EXPECT_NE(field, kObjectRecordFields.end());
  return *field;
}

TEST(FileFormat, EachListValueIsLoadedIntoTheEntriesOfItsList) {
  struct ListCase {
    const char* name;
    SharedField<int32_t> ArpObject::*member;
    std::size_t entries;
    int32_t first_entry_value;
  };
  const ListCase cases[] = {
      {"channel", &ArpObject::channel, kChannelEntries.size(),
       kInactiveChannel},
      {"pattern", &ArpObject::pattern, kPatternEntries.size(), kPatternUp},
      {"length_mode", &ArpObject::length_mode, kLengthEntries.size(),
       kLengthVeryShort},
      {"octaves", &ArpObject::octaves, kOctaveEntries.size(), 0},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ObjectRecordField& field = record_field(c.member);
    EXPECT_EQ(field.min, c.first_entry_value);
    EXPECT_EQ(field.max - field.min + 1, static_cast<int32_t>(c.entries));
  }
}

}  // namespace
}  // namespace tarvel::testing
