// The check marks and radio dots of the main window's controls at the size
// the layouts were drawn for: a 13-pixel box with a narrow gap before the
// text, so the texts fit the layouts' rectangles.
#pragma once

#include <QProxyStyle>

namespace tarvel {

class LayoutStyle final : public QProxyStyle {
 public:
  LayoutStyle();
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override;
};

// One instance for every control of the window program.
QStyle* layout_style();

}  // namespace tarvel
