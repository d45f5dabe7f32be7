// Converts the layouts' dialog units to pixels with the metrics of the
// layouts' font, Arial 8 point (Liberation Sans where Arial is absent).
#pragma once

#include <QFont>
#include <QRect>

namespace tarvel {

struct ControlTemplate;

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  // The font the layouts were drawn for.
  static QFont layout_font();

  int to_x(int units) const;
  int to_y(int units) const;
  QRect to_pixels(int x, int y, int width, int height) const;
  QRect to_pixels(const ControlTemplate& control) const;

  int base_width() const { return base_width_; }
  int base_height() const { return base_height_; }

 private:
  int base_width_;   // pixels per 4 horizontal units
  int base_height_;  // pixels per 8 vertical units
};

}  // namespace tarvel
