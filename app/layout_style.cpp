/*
 * Passes Fusion's measures through, except for the size of check and radio indicators and the gap
 * before their text, which are fixed here.
 */
#include "app/layout_style.h"

#include <QStyleFactory>

namespace tarvel {
namespace {

constexpr int kIndicatorSize = 13;
constexpr int kLabelSpacing = 3;

}  // namespace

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

QStyle* layout_style() {
  // Never deleted: setStyle() does not take ownership, so the style must outlive each control that
  // uses it.
  static LayoutStyle* const style = new LayoutStyle();
  return style;
}

}  // namespace tarvel
