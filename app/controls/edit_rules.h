// How the value edits and the tempo scroll bar turn what the user did into
// a field value. Pure functions, so the rules are tested without a window.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "engine/setting_ranges.h"

namespace tarvel {

// The edits hold at most this many characters, and only these are read.
inline constexpr int kEditMaxChars = 3;

// Reads the first kEditMaxChars characters as a decimal number: leading
// blanks skipped, an optional sign, then digits up to the first other
// character; 0 when there are no digits.
int32_t read_decimal(const QString& text);

// Crescendo and transpose: the value to store, or nothing when the field
// keeps its value. Only the text "0" stores 0; other texts that read as 0
// (empty, "-0", "00", letters) change nothing.
std::optional<int32_t> offset_from_edit(const QString& text);

// The tempo edit: the new tempo_x100, or nothing when the text reads as 0.
std::optional<int32_t> tempo_from_edit(const QString& text);

// What the user did with the tempo scroll bar.
enum class ScrollCode {
  LineLeft,
  LineRight,
  PageLeft,
  PageRight,
  ThumbPosition,  // released after a drag
  ThumbTrack,     // being dragged
  LeftEnd,
  RightEnd,
  EndScroll,
};

// The tempo_x100 after a scroll action from tempo_x100, clamped to the
// tempo range; thumb is the thumb's position in BPM for the thumb codes.
int32_t tempo_after_scroll(int32_t tempo_x100, ScrollCode code, int thumb);

// The text an edit shows for a value.
QString edit_text(int32_t value);

}  // namespace tarvel
