// Show Objects sizes the window to one, two, three or all four panels and
// cuts off the global controls below them; the top-left corner stays.
#include <gtest/gtest.h>

#include "engine/records.h"
#include "tests/app/fake_window.h"

namespace tarvel::testing {
namespace {

class ShowObjects : public ::testing::Test {
 protected:
  QSize size_after(int command_id) {
    EXPECT_TRUE(window_.commands().run(command_id));
    return window_.widget_.size();
  }
  // Heights are outer heights, as the created rectangle is.
  int outer_height_after(int command_id) {
    EXPECT_TRUE(window_.commands().run(command_id));
    return window_.widget_.frameGeometry().height();
  }

  std::unique_ptr<DllData> data_ = std::make_unique<DllData>();
  FakeWindow window_{data_.get()};
};

TEST_F(ShowObjects, WidthIsThatManyPanelsPlusTheLeftMargin) {
  // Frame from x 15 to 105: n panel widths of 105 plus the 15 margin, + 1.
  const std::pair<int, int> cases[] = {
      {809, 1 * 105 + 15 + 1},
      {810, 2 * 105 + 15 + 1},
      {811, 3 * 105 + 15 + 1},
      {812, 4 * 105 + 15 + 1},
  };
  for (const auto& [command, width] : cases)
    EXPECT_EQ(size_after(command).width(), width) << command;
}

TEST_F(ShowObjects, OneObjectIsTwentyPixelsTallerThanTwoOrThree) {
  const int created = window_.initial_window_rect().height();
  const int one = outer_height_after(809);
  const int two = outer_height_after(810);
  const int three = outer_height_after(811);
  EXPECT_EQ(one, created - 70);
  EXPECT_EQ(one, two + 20);
  EXPECT_EQ(two, three);
}

TEST_F(ShowObjects, WholeScreenRestoresTheCreatedHeight) {
  const int created = window_.initial_window_rect().height();
  size_after(810);
  EXPECT_EQ(outer_height_after(812), created);
  // The size is not remembered as a choice: no item gets a check mark.
  for (const int id : {809, 810, 811, 812}) {
    const QAction* item = find_menu_action(&window_.widget_, id);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isChecked());
  }
}

TEST_F(ShowObjects, TopLeftCornerStaysWhereItWas) {
  window_.widget_.move(200, 150);
  const QPoint corner = window_.widget_.frameGeometry().topLeft();
  for (const int id : {809, 812, 811, 810}) {
    size_after(id);
    EXPECT_EQ(window_.widget_.frameGeometry().topLeft(), corner) << id;
  }
}

// The main window cannot be resized by the user; the command still sizes
// it, and it stays fixed at the new size.
TEST_F(ShowObjects, FixedSizeWindowTakesTheNewSizeAndStaysFixed) {
  const QSize whole = window_.widget_.size();
  size_after(809);
  EXPECT_EQ(window_.widget_.minimumSize(), window_.widget_.maximumSize());
  EXPECT_EQ(window_.widget_.minimumSize(), window_.widget_.size());
  EXPECT_LT(window_.widget_.width(), whole.width());
}

}  // namespace
}  // namespace tarvel::testing
