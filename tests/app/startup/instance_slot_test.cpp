// Which copy of the program this is, told by the lock files of the copies
// that run.
#include "app/startup/instance_slot.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace tarvel {
namespace {

TEST(InstanceSlot, EachCopyTakesTheLowestFreeNumberAndAnOffsetWindow) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  auto first = std::make_unique<InstanceSlot>(folder.path());
  auto second = std::make_unique<InstanceSlot>(folder.path());
  auto third = std::make_unique<InstanceSlot>(folder.path());
  EXPECT_EQ(first->number(), 1);
  EXPECT_EQ(second->number(), 2);
  EXPECT_EQ(third->number(), 3);
  EXPECT_EQ(first->window_offset(), QPoint(0, 0));
  EXPECT_EQ(second->window_offset(),
            QPoint(kCopyWindowOffset, kCopyWindowOffset));
  EXPECT_EQ(third->window_offset(),
            QPoint(2 * kCopyWindowOffset, 2 * kCopyWindowOffset));
  // A copy that ends frees its number for the next one to start.
  second.reset();
  EXPECT_EQ(InstanceSlot(folder.path()).number(), 2);
  first.reset();
  EXPECT_EQ(InstanceSlot(folder.path()).number(), 1);
}

TEST(InstanceSlot, AFolderThatCannotBeUsedMakesTheFirstCopy) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QFile plain(folder.filePath("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  const InstanceSlot slot(folder.filePath("plain/below"));
  EXPECT_EQ(slot.number(), 1);
  EXPECT_EQ(slot.window_offset(), QPoint(0, 0));
}

}  // namespace
}  // namespace tarvel
