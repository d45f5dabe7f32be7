// The activity lights: one per panel, red for a while after the panel's
// object sent a note, then the idle colour. Window thread only.
#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>
#include <array>

#include "resources/control_ids.h"

namespace tarvel {

struct ArpObject;

enum class LightColour {
  None,  // never drawn: the window's background shows
  Red,
  Idle,
};

// Window timer ticks a light stays red after the last note (5 x 50 ms).
inline constexpr int kLightTicks = 5;
inline constexpr int kLightTimerMs = 50;

class ActivityLights {
 public:
  // One tick of the window timer: takes and clears each object's `played`
  // flag and moves each light on.
  void tick(ArpObject* objects);

  LightColour colour(int panel) const { return colour_[panel]; }
  int countdown(int panel) const { return countdown_[panel]; }

 private:
  std::array<int, kPanelCount> countdown_{};
  std::array<LightColour, kPanelCount> colour_{};
};

// The light's rectangle under a length list whose closed rectangle is
// list: 8 pixels high, 8 or 9 wide, centred 4 pixels below the list.
QRect light_rect_below(const QRect& list);

// Draws one light in the colour it was last given.
class ActivityLightWidget final : public QWidget {
 public:
  ActivityLightWidget(QColor idle, QWidget* parent);

  void show_colour(LightColour colour);
  LightColour shown() const { return colour_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor idle_;
  LightColour colour_ = LightColour::None;
};

}  // namespace tarvel
