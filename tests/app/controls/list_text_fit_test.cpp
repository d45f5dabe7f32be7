// Every entry of every drop-down list can be read in the closed list, at
// the layouts' sizes, with the style the window really draws it in.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "app/main_window/window_variant.h"
#include "resources/control_ids.h"
#include "tests/app/window_fixture.h"

namespace tarvel {
namespace {

using ListTextFitTest = WindowTest;

// The rectangle the closed list draws its text in, as its style gives it.
QRect text_rect(const QComboBox& combo) {
  QStyleOptionComboBox option;
  option.initFrom(&combo);
  option.editable = false;
  option.frame = combo.hasFrame();
  option.subControls = QStyle::SC_All;
  option.currentText = combo.currentText();
  return combo.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                       QStyle::SC_ComboBoxEditField, &combo);
}

TEST_F(ListTextFitTest, EveryEntryFitsTheClosedListInBothLayouts) {
  const int lists[] = {kIdChannelList, kIdPatternList, kIdOctaveList,
                       kIdLengthList};
  for (uint32_t version : {0x5Fu, 0x0Au}) {  // 3.95 and 3.10
    const VariantChoice variant = choose_variant(version);
    SCOPED_TRACE(variant.name);
    MainWindowOptions options;
    options.variant = variant;
    open_window(options);
    for (int first : lists) {
      for (int panel = 0; panel < kPanelCount; ++panel) {
        QComboBox* combo = list(first + panel);
        ASSERT_NE(combo, nullptr);
        const QRect room = text_rect(*combo);
        // The label is drawn one pixel in from each side of that rectangle.
        const int width = room.width() - 2;
        const QFontMetrics metrics(combo->font());
        for (int i = 0; i < combo->count(); ++i) {
          const QString text = combo->itemText(i);
          EXPECT_LE(metrics.horizontalAdvance(text), width)
              << text.toStdString() << " in list " << first + panel
              << " of width " << combo->width();
        }
        EXPECT_LE(metrics.height(), room.height()) << first + panel;
      }
    }
    close_window();
  }
}

}  // namespace
}  // namespace tarvel
