// The check marks and radio dots of the main window's controls at the size
// the layouts were drawn for: a 13-pixel box with a narrow gap before the
// text, so the texts fit the layouts' rectangles. Closed drop-down lists
// get a thin frame and a narrow button, so their text has the room.
#pragma once

#include <QProxyStyle>

class QComboBox;

namespace tarvel {

class LayoutStyle final : public QProxyStyle {
 public:
  LayoutStyle();
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override;
  QRect subControlRect(ComplexControl control,
                       const QStyleOptionComplex* option,
                       SubControl sub_control,
                       const QWidget* widget) const override;
};

// Narrows the list's font just enough that its longest entry fits the
// closed list's text room in its style; the opened list shows the same
// font. A list whose entries fit keeps its font.
void condense_to_fit(QComboBox& list);

// One instance for every control of the window program.
QStyle* layout_style();

}  // namespace tarvel
