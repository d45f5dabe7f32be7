/*
 * Adjusts the Fusion style to the layouts' measures and narrows list fonts to match. LayoutStyle
 * overrides a few metrics and the parts of a closed, non-editable drop-down list, and leaves the
 * rest to Fusion. condense_to_fit asks the list's current style for the text room, so the list
 * must already have its style and its entries when it is called.
 */
#include "app/controls/layout_style.h"

#include <QComboBox>
#include <QStyleFactory>
#include <QStyleOptionComboBox>

namespace tarvel {
namespace {

constexpr int kIndicatorSize = 13;
constexpr int kLabelSpacing = 3;
constexpr int kListFrameWidth = 1;
constexpr int kListButtonWidth = 10;
// The closed label is drawn one pixel in from each side of its room.
constexpr int kListLabelMargins = 2;
// The narrowest the lists' text gets, in percent of its normal width.
constexpr int kNarrowestStretch = 70;
constexpr int kStretchStep = 5;

int closed_text_room(const QComboBox& list) {
  QStyleOptionComboBox option;
  option.initFrom(&list);
  // LayoutStyle gives its own rectangles only to lists that are not editable, so this must be
  // false for its narrow button to count.
  option.editable = false;
  option.frame = list.hasFrame();
  option.subControls = QStyle::SC_All;
  const QRect room = list.style()->subControlRect(
      QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &list);
  return room.width() - kListLabelMargins;
}

// An empty list gives 0, which fits a room of any size from 0 up, so its font stays as it is.
int widest_entry(const QComboBox& list, const QFont& font) {
  const QFontMetrics metrics(font);
  int widest = 0;
  for (int i = 0; i < list.count(); ++i)
    widest = std::max(widest, metrics.horizontalAdvance(list.itemText(i)));
  return widest;
}

}  // namespace

// The proxy style takes ownership of the Fusion style created here.
LayoutStyle::LayoutStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

int LayoutStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                             const QWidget* widget) const {
  switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight: return kIndicatorSize;
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing: return kLabelSpacing;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

QRect LayoutStyle::subControlRect(ComplexControl control,
                                  const QStyleOptionComplex* option,
                                  SubControl sub_control,
                                  const QWidget* widget) const {
  if (control != CC_ComboBox)
    return QProxyStyle::subControlRect(control, option, sub_control, widget);
  const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
  // The cast gives null for a missing option or one of another type; Fusion then answers, as it
  // does for editable lists.
  if (!combo || combo->editable)
    return QProxyStyle::subControlRect(control, option, sub_control, widget);
  const QRect inner = option->rect.adjusted(kListFrameWidth, kListFrameWidth,
                                            -kListFrameWidth, -kListFrameWidth);
  // QRect's right() is the last pixel inside, hence the + 1. A list 60 pixels wide from 0 has an
  // inner area from 1 to 58, a button from 49 to 58 and a text field from 1 to 48, which leaves 46
  // for the text after the label margins.
  const int button_left = inner.right() - kListButtonWidth + 1;
  QRect rect;
  switch (sub_control) {
    case SC_ComboBoxFrame: rect = option->rect; break;
    case SC_ComboBoxArrow:
      rect = QRect(button_left, inner.top(), kListButtonWidth, inner.height());
      break;
    case SC_ComboBoxEditField:
      rect = QRect(inner.left(), inner.top(), button_left - inner.left(),
                   inner.height());
      break;
    default:
      return QProxyStyle::subControlRect(control, option, sub_control, widget);
  }
  // The rectangles above are laid out left to right; this mirrors them when the option's direction
  // is right to left.
  return visualRect(option->direction, option->rect, rect);
}

void condense_to_fit(QComboBox& list) {
  const int room = closed_text_room(list);
  QFont font = list.font();
  // Tries 100, 95 and so on down to 70 percent and stops at the first width that fits. If none
  // does, the font stays at 70 and the longest entry may still be too wide.
  for (int stretch = QFont::Unstretched; stretch >= kNarrowestStretch;
       stretch -= kStretchStep) {
    font.setStretch(stretch);
    if (widest_entry(list, font) <= room) break;
  }
  if (font.stretch() != QFont::Unstretched) list.setFont(font);
}

QStyle* layout_style() {
  // Created on the first call and held by a plain pointer, so no static destructor deletes it at
  // program exit.
  static LayoutStyle* const style = new LayoutStyle();
  return style;
}

}  // namespace tarvel
