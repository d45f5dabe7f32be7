/*
 * Packs pairs of major and minor numbers into one version value, hands it to choose_variant and
 * compares the name, the look flag and the variant that come back. Two more tests cover bits above
 * the low word and the choice made for the running system.
 */
#include "app/main_window/window_variant.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvel {
namespace {

// Major version in the low byte, minor in the next.
constexpr uint32_t version(uint32_t major, uint32_t minor) {
  return major | (minor << 8);
}

struct VariantCase {
  uint32_t major, minor;
  const char* name;
  int w95_look;
};

TEST(WindowVariant, FollowsTheVersionNumber) {
  // The major number is weighed first and the minor one numerically: 3.94 gets the older variant
  // and 3.95 the newer, while 2.99 stays older.
  const VariantCase cases[] = {
      {3, 95, "ArpeggioW95", 1},  {3, 94, "ArpeggioW31", 0},
      {3, 51, "ArpeggioW31", 0},  {3, 10, "ArpeggioW31", 0},
      {4, 0, "ArpeggioW95", 1},   {5, 1, "ArpeggioW95", 1},
      {6, 0, "ArpeggioW95", 1},   {2, 99, "ArpeggioW31", 0},
      {3, 255, "ArpeggioW95", 1},
  };
  for (const VariantCase& c : cases) {
    const VariantChoice choice = choose_variant(version(c.major, c.minor));
    EXPECT_EQ(std::string(choice.name), c.name) << c.major << "." << c.minor;
    EXPECT_EQ(choice.w95_look, c.w95_look) << c.major << "." << c.minor;
    EXPECT_EQ(choice.variant,
              c.w95_look ? WindowVariant::W95 : WindowVariant::W31);
  }
}

TEST(WindowVariant, HigherBytesOfTheVersionDoNotCount) {
  EXPECT_EQ(choose_variant(version(3, 10) | 0xABCD0000u).variant,
            WindowVariant::W31);
}

TEST(WindowVariant, ThisSystemUsesTheNewerLayout) {
  const VariantChoice choice = variant_for_this_system();
  EXPECT_EQ(std::string(choice.name), "ArpeggioW95");
  EXPECT_EQ(choice.w95_look, 1);
}

}  // namespace
}  // namespace tarvel
