/*
 * Table tests of the free functions behind the value edits and the tempo scroll bar, called
 * directly with no window open. A text goes in and an optional number comes out, empty when the
 * field is to keep its value; a scroll code and the present tempo give the next tempo. Tempos are
 * in hundredths of a BPM and end up within 2500 to 25000.
 */
#include "app/controls/edit_rules.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/controls/tempo_controls.h"

namespace tarvel {
namespace {

struct OffsetCase {
  const char* text;
  std::optional<int32_t> stored;  // nothing: the field keeps its value
};

TEST(OffsetEditRule, StoresClampedNumbersAndZeroOnlyForTheTextZero) {
  // Three characters count at most, so -150 is read as -15 and needs no clamping, while 150 is
  // read whole and clamped to 99. The texts -0, 00 and +0 also come to zero but store nothing.
  const OffsetCase cases[] = {
      {"0", 0},
      {"150", 99},
      {"-5", -5},
      {"12x", 12},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"-0", std::nullopt},
      {"00", std::nullopt},
      {"+0", std::nullopt},
      {"-99", -99},
      {"-150", -15},
      {" 7", 7},
      {"+8", 8},
      {"x12", std::nullopt},
      {"99", 99},
  };
  for (const OffsetCase& c : cases)
    EXPECT_EQ(offset_from_edit(QString::fromLatin1(c.text)), c.stored)
        << "text '" << c.text << "'";
}

TEST(OffsetEditRule, ReadsOnlyTheFirstThreeCharacters) {
  EXPECT_EQ(read_decimal(QStringLiteral("1234")), 123);
  EXPECT_EQ(offset_from_edit(QStringLiteral("0abc")), std::nullopt);
  // The cut comes before blanks are skipped: two spaces and a minus are left, which hold no digit
  // and read as 0.
  EXPECT_EQ(read_decimal(QStringLiteral("  -5")), 0);
}

struct TempoCase {
  const char* text;
  std::optional<int32_t> tempo_x100;
};

TEST(TempoEditRule, ClampsToTheTempoRangeAndIgnoresZero) {
  // Zero is sorted out before the clamp: 0 and abc give nothing, while 1 and -5 are raised to
  // 2500.
  const TempoCase cases[] = {
      {"10", 2500},        {"300", 25000},        {"99", 9900},
      {"0", std::nullopt}, {"", std::nullopt},    {"25", 2500},
      {"250", 25000},      {"24", 2500},          {"251", 25000},
      {"-5", 2500},        {"abc", std::nullopt}, {"1", 2500},
  };
  for (const TempoCase& c : cases)
    EXPECT_EQ(tempo_from_edit(QString::fromLatin1(c.text)), c.tempo_x100)
        << "text '" << c.text << "'";
}

struct ScrollCase {
  int32_t from;
  ScrollCode code;
  // Whole BPM, used by the two thumb codes: 77 gives 7700.
  int thumb;
  int32_t expected;
};

TEST(TempoScrollRule, EachCodeMovesTheTempoWithinItsRange) {
  // A line is 100 and a page 600, so a page up from 24700 makes 25300 and stops at 25000.
  // EndScroll moves nothing but still clamps, 30000 to 25000.
  const ScrollCase cases[] = {
      {12000, ScrollCode::LineLeft, 0, 11900},
      {12000, ScrollCode::LineRight, 0, 12100},
      {12000, ScrollCode::PageLeft, 0, 11400},
      {12000, ScrollCode::PageRight, 0, 12600},
      {24700, ScrollCode::PageRight, 0, 25000},
      {2500, ScrollCode::LineLeft, 0, 2500},
      {2800, ScrollCode::PageLeft, 0, 2500},
      {25000, ScrollCode::LineRight, 0, 25000},
      {12000, ScrollCode::LeftEnd, 0, 2500},
      {12000, ScrollCode::RightEnd, 0, 25000},
      {12000, ScrollCode::ThumbTrack, 77, 7700},
      {12000, ScrollCode::ThumbPosition, 201, 20100},
      {12345, ScrollCode::EndScroll, 0, 12345},
      {30000, ScrollCode::EndScroll, 0, 25000},
      {12050, ScrollCode::LineRight, 0, 12150},
  };
  for (const ScrollCase& c : cases)
    EXPECT_EQ(tempo_after_scroll(c.from, c.code, c.thumb), c.expected)
        << "from " << c.from << " code " << static_cast<int>(c.code);
}

TEST(TempoScrollRule, ScrollBarActionsMapToScrollCodes) {
  using A = QAbstractSlider;
  EXPECT_EQ(scroll_code_for(A::SliderSingleStepSub), ScrollCode::LineLeft);
  EXPECT_EQ(scroll_code_for(A::SliderSingleStepAdd), ScrollCode::LineRight);
  EXPECT_EQ(scroll_code_for(A::SliderPageStepSub), ScrollCode::PageLeft);
  EXPECT_EQ(scroll_code_for(A::SliderPageStepAdd), ScrollCode::PageRight);
  EXPECT_EQ(scroll_code_for(A::SliderMove), ScrollCode::ThumbTrack);
  EXPECT_EQ(scroll_code_for(A::SliderToMinimum), ScrollCode::LeftEnd);
  EXPECT_EQ(scroll_code_for(A::SliderToMaximum), ScrollCode::RightEnd);
  EXPECT_EQ(scroll_code_for(A::SliderNoAction), std::nullopt);
}

TEST(EditText, NegativeValuesCarryTheirSign) {
  EXPECT_EQ(edit_text(-5), QStringLiteral("-5"));
  EXPECT_EQ(edit_text(0), QStringLiteral("0"));
  EXPECT_EQ(edit_text(120), QStringLiteral("120"));
}

}  // namespace
}  // namespace tarvel
