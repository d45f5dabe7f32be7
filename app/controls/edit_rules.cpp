/*
 * Turns typed text and scroll actions into field values without touching any state. Both edit
 * rules read their number through read_decimal and then limit it to their own range; an empty
 * optional tells the caller to keep the old value.
 */
#include "app/controls/edit_rules.h"

#include <algorithm>

namespace tarvel {
namespace {

constexpr int32_t kLineStep = 1 * kTempoUnit;
constexpr int32_t kPageStep = 6 * kTempoUnit;

bool is_blank(QChar c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' ||
         c == u'\f';
}

}  // namespace

int32_t read_decimal(const QString& full_text) {
  // The cut also bounds the number: three characters give at most 999, or -99 with a sign, so the
  // sum below cannot overflow.
  const QString text = full_text.left(kEditMaxChars);
  qsizetype i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    negative = text[i] == u'-';
    ++i;
  }
  int32_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    value = value * 10 + (text[i].unicode() - u'0');
  return negative ? -value : value;
}

std::optional<int32_t> offset_from_edit(const QString& text) {
  const int32_t value = read_decimal(text);
  if (value != 0) return std::clamp(value, kMinOffset, kMaxOffset);
  if (text.left(kEditMaxChars) == QStringLiteral("0")) return 0;
  return std::nullopt;
}

std::optional<int32_t> tempo_from_edit(const QString& text) {
  const int32_t bpm = read_decimal(text);
  if (bpm == 0) return std::nullopt;
  // A negative number also lands here, so "-5" gives the slowest tempo, as "5" does.
  if (bpm < kMinTempoBpm) return kMinTempoX100;
  if (bpm > kMaxTempoBpm) return kMaxTempoX100;
  return bpm * kTempoUnit;
}

int32_t tempo_after_scroll(int32_t tempo_x100, ScrollCode code, int thumb) {
  // Line and page steps keep the hundredths of the tempo, while the thumb gives whole BPM.
  int32_t t = tempo_x100;
  switch (code) {
    case ScrollCode::LineLeft: t -= kLineStep; break;
    case ScrollCode::LineRight: t += kLineStep; break;
    case ScrollCode::PageLeft: t -= kPageStep; break;
    case ScrollCode::PageRight: t += kPageStep; break;
    case ScrollCode::ThumbPosition:
    case ScrollCode::ThumbTrack: t = thumb * kTempoUnit; break;
    case ScrollCode::LeftEnd: t = kMinTempoX100; break;
    case ScrollCode::RightEnd: t = kMaxTempoX100; break;
    case ScrollCode::EndScroll: break;
  }
  // Steps may overshoot before this: a page left from 28 BPM reaches 22 and comes back to 25.
  // EndScroll passes through it too.
  return std::clamp<int32_t>(t, kMinTempoX100, kMaxTempoX100);
}

QString edit_text(int32_t value) {
  return QString::number(value);
}

}  // namespace tarvel
