// The activity lights: one per panel, red while the panel's object's
// played flag is up (the engine holds it up for a while after each note
// and posts each change), the idle colour otherwise. Window thread only.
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

// The light timer's interval: it paints the idle lights once, and takes
// the engine's messages where the engine cannot wake the window.
inline constexpr int kLightTimerMs = 50;

class ActivityLights {
 public:
  // Reads each object's `played` flag into its light's colour.
  void update(const ArpObject* objects);

  LightColour colour(int panel) const { return colour_[panel]; }

 private:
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
