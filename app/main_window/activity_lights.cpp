/*
 * Turns played flags into colours, places each light under its list and repaints a light only when
 * its colour changes.
 */
#include "app/main_window/activity_lights.h"

#include <QPainter>

#include "engine/records.h"

namespace tarvel {
namespace {

constexpr int kLightHalfWidth = 4;
constexpr int kLightGap = 4;
constexpr int kLightHeight = 8;
const QColor kLitColour(255, 0, 0);

}  // namespace

void ActivityLights::update(const ArpObject* objects) {
  for (int k = 0; k < kPanelCount; ++k)
    colour_[k] = objects[k].played != 0 ? LightColour::Red : LightColour::Idle;
}

QRect light_rect_below(const QRect& list) {
  // Edges as the list's: right and bottom excluded.
  const int l = list.x();
  const int r = list.x() + list.width();
  const int b = list.y() + list.height();
  // Halving rounds down, so an odd width gives a 9 pixel light: x 10 and width 41 make half 20,
  // left 26, right 35. Width 40 gives 26 to 34, 8 pixels.
  const int half = (r - l) / 2;
  const int left = l + half - kLightHalfWidth;
  const int right = r - half + kLightHalfWidth;
  return QRect(left, b + kLightGap, right - left, kLightHeight);
}

ActivityLightWidget::ActivityLightWidget(QColor idle, QWidget* parent)
    : QWidget(parent), idle_(idle) {}

void ActivityLightWidget::show_colour(LightColour colour) {
  if (colour == colour_) return;
  colour_ = colour;
  update();
}

void ActivityLightWidget::paintEvent(QPaintEvent*) {
  // Until a first colour arrives nothing is painted, not even the idle colour.
  if (colour_ == LightColour::None) return;
  QPainter painter(this);
  painter.fillRect(rect(), colour_ == LightColour::Red ? kLitColour : idle_);
}

}  // namespace tarvel
