/*
 * Turns layout units into pixels by measuring a font once, in the constructor, and scaling by the
 * two base sizes kept from it. A horizontal unit is a quarter of the base width and a vertical
 * unit an eighth of the base height. Rectangles are converted by their edges, not by their sizes.
 */
#include "app/controls/dialog_units.h"

#include <QFontMetrics>
#include <QStringList>
#include <cmath>

#include "resources/dialog_template.h"

namespace tarvel {
namespace {

constexpr int kHorizontalUnitsPerBase = 4;
constexpr int kVerticalUnitsPerBase = 8;
constexpr int kLayoutPointSize = 8;
// A dialog's base width is the average width of the letters.
constexpr const char* kAverageWidthSample =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAverageWidthSampleLength = 52;

int scale(int units, int base, int per_base) {
  return static_cast<int>(
      std::lround(static_cast<double>(units) * base / per_base));
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int sample_width =
      metrics.horizontalAdvance(QString::fromLatin1(kAverageWidthSample));
  // Rounds the average of the 52 letters to the nearest pixel in whole numbers: a sample 338
  // pixels wide averages 6.5, and 338 / 26 = 13, (13 + 1) / 2 = 7. The floor of 1 below keeps a
  // layout from collapsing to nothing.
  base_width_ = (sample_width / 26 + 1) / 2;
  if (base_width_ < 1) base_width_ = 1;
  base_height_ = metrics.height();
  if (base_height_ < 1) base_height_ = 1;
  static_assert(kAverageWidthSampleLength == 52);
}

QFont DialogUnits::layout_font() {
  QFont font(QStringLiteral("Arial"), kLayoutPointSize);
  font.setStyleHint(QFont::SansSerif);
  font.setFamilies(QStringList() << QStringLiteral("Arial")
                                 << QStringLiteral("Liberation Sans"));
  return font;
}

int DialogUnits::to_x(int units) const {
  return scale(units, base_width_, kHorizontalUnitsPerBase);
}

int DialogUnits::to_y(int units) const {
  return scale(units, base_height_, kVerticalUnitsPerBase);
}

QRect DialogUnits::to_pixels(int x, int y, int width, int height) const {
  const int left = to_x(x);
  const int top = to_y(y);
  // Taking the size from the rounded edges lets neighbours meet without gap or overlap. With a
  // base width of 6, x 3 and width 3 give edges 5 and 9, so the width is 4, though 3 units alone
  // would round to 5.
  return QRect(left, top, to_x(x + width) - left, to_y(y + height) - top);
}

QRect DialogUnits::to_pixels(const ControlTemplate& control) const {
  return to_pixels(control.x, control.y, control.width, control.height);
}

}  // namespace tarvel
