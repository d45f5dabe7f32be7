/*
 * Turns a dialog template into Qt widgets and sends what the user does with them to the given
 * handlers. build comes first: it makes each control, places it in pixels and records those with
 * an identifier in a map that the other methods read. fit_lists should run before place_lights,
 * because the lights are placed from the length lists' current geometry, which fit_lists shortens
 * to the closed height. The typed lookups cast without testing the kind, so a caller must pass the
 * identifier of a control of that kind.
 */
#include "app/controls/window_controls.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>

#include "app/controls/control_tooltips.h"
#include "app/controls/dialog_units.h"
#include "app/controls/layout_style.h"
#include "app/controls/plain_buttons.h"
#include "app/controls/tempo_controls.h"
#include "resources/dialog_template.h"

namespace tarvel {
namespace {

// Lists sit this many units apart; a closed list must not cover the next.
constexpr int kListPitchUnits = 15;
const QColor kGrayFrameColour(128, 128, 128);
const char* const kControlIdProperty = "control_id";

// This system draws texts a little wider than the layouts' font was
// measured with; a button whose text would be cut grows to the right
// instead, where the layouts leave room.
void fit_text(QWidget* widget) {
  // Check boxes and radio buttons are abstract buttons as well, so they grow too; labels, edits
  // and lists keep the template's width.
  if (!qobject_cast<QAbstractButton*>(widget)) return;
  const int needed = widget->sizeHint().width();
  // Only ever wider: a button placed 75 wide whose text needs 82 becomes 82, one that needs 60
  // stays at 75. Left edge and height do not move.
  if (needed > widget->width()) widget->resize(needed, widget->height());
}

QWidget* make_control(const ControlTemplate& control, QWidget* parent,
                      const ControlHandlers& handlers) {
  const QString text = control.text ? QString::fromLatin1(control.text) : "";
  const int id = control.id;
  QObject* const receiver = handlers.receiver;
  // The handler is copied into the lambda, so the ControlHandlers object need not outlive build;
  // receiver must, for the connection to keep working.
  const auto clicked = [command = handlers.command, id] {
    command(id, Notification::Clicked);
  };
  switch (control.kind) {
    case ControlKind::GrayFrame: {
      auto* frame = new QFrame(parent);
      frame->setFrameStyle(QFrame::Box | QFrame::Plain);
      QPalette palette = frame->palette();
      // A plain QFrame draws its line in the WindowText colour, so that role carries the gray.
      palette.setColor(QPalette::WindowText, kGrayFrameColour);
      frame->setPalette(palette);
      return frame;
    }
    case ControlKind::DropDownList: {
      auto* list = new QComboBox(parent);
      list->setStyle(layout_style());
      // activated comes only from the user's choice, also when the same item is chosen again;
      // setting the index from code sends no command.
      QObject::connect(list, &QComboBox::activated, receiver,
                       [command = handlers.command, id] {
                         command(id, Notification::SelectionEnded);
                       });
      return list;
    }
    case ControlKind::CheckBox: {
      auto* box = new PlainCheckBox(text, parent);
      box->setStyle(layout_style());
      // clicked, unlike toggled, is not emitted by setChecked, so set_check can update the box
      // without sending a command back.
      QObject::connect(box, &QAbstractButton::clicked, receiver, clicked);
      return box;
    }
    case ControlKind::RadioButton: {
      auto* radio = new PlainRadioButton(text, parent);
      radio->setStyle(layout_style());
      QObject::connect(radio, &QAbstractButton::clicked, receiver, clicked);
      return radio;
    }
    case ControlKind::GroupBox: return new QGroupBox(text, parent);
    case ControlKind::Label: return new QLabel(text, parent);
    case ControlKind::CenteredLabel: {
      auto* label = new QLabel(text, parent);
      label->setAlignment(Qt::AlignCenter);
      return label;
    }
    case ControlKind::Edit: {
      auto* line = new QLineEdit(parent);
      line->setAlignment(Qt::AlignCenter);
      line->setTextMargins(0, 0, 0, 0);
      return line;
    }
    case ControlKind::HorizontalScrollBar: {
      auto* bar = new QScrollBar(Qt::Horizontal, parent);
      // Qt emits actionTriggered after moving the slider position but before updating the value,
      // so the handler must get sliderPosition; value would still be the old one.
      QObject::connect(
          bar, &QAbstractSlider::actionTriggered, receiver,
          [scroll = handlers.scroll, bar](int action) {
            const auto code = scroll_code_for(
                static_cast<QAbstractSlider::SliderAction>(action));
            // Slider actions that have no scroll code are dropped here.
            if (code) scroll(*code, bar->sliderPosition());
          });
      // Letting go of the thumb is no slider action, so the end of a drag needs this signal of its
      // own.
      QObject::connect(bar, &QAbstractSlider::sliderReleased, receiver,
                       [scroll = handlers.scroll, bar] {
                         scroll(ScrollCode::ThumbPosition,
                                bar->sliderPosition());
                       });
      return bar;
    }
    // Both kinds leave the switch and become the same plain push button below.
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton: break;
  }
  auto* button = new QPushButton(text, parent);
  QObject::connect(button, &QAbstractButton::clicked, receiver, clicked);
  return button;
}

}  // namespace

// The client widget owns the controls as their parent; the map only points at them. A second call
// would make a second set and point the map at that.
void WindowControls::build(const DialogTemplate& layout,
                           const DialogUnits& units, QWidget* client,
                           const ControlHandlers& handlers) {
  for (const ControlTemplate& control : layout.controls) {
    QWidget* widget = make_control(control, client, handlers);
    widget->setGeometry(units.to_pixels(control));
    // Must follow setGeometry, since it compares the text's need with the width just placed.
    fit_text(widget);
    if (const QString tip = control_tooltip(control); !tip.isEmpty())
      widget->setToolTip(tip);
    // A control without an identifier is still shown, but cannot be found later.
    if (control.id != kNoControlId) {
      widget->setProperty(kControlIdProperty, control.id);
      controls_[control.id] = widget;
    }
  }
}

void WindowControls::fit_lists(const DialogTemplate& layout,
                               const DialogUnits& units) {
  // One pixel less than the pitch keeps a gap between rows: if 15 units make 24 pixels, a closed
  // list is at most 23 high.
  const int row_height = units.to_y(kListPitchUnits) - 1;
  for (const ControlTemplate& control : layout.controls) {
    if (control.kind != ControlKind::DropDownList) continue;
    auto* combo = list(control.id);
    const int closed = std::min(combo->sizeHint().height(), row_height);
    const QRect opened = units.to_pixels(control);
    combo->setGeometry(opened.x(), opened.y(), opened.width(), closed);
    const int item_height = QFontMetrics(combo->font()).height() + 2;
    // What remains below the closed part is divided into whole items: 120 opened, 23 closed and 17
    // per item give 97 / 17 = 5. At least one item shows even when the template leaves no room.
    combo->setMaxVisibleItems(
        std::max(1, (opened.height() - closed) / item_height));
  }
}

std::array<ActivityLightWidget*, kPanelCount> WindowControls::place_lights(
    const QColor& idle_colour, QWidget* client) const {
  std::array<ActivityLightWidget*, kPanelCount> lights{};
  for (int k = 0; k < kPanelCount; ++k) {
    auto* light = new ActivityLightWidget(idle_colour, client);
    // The length lists' identifiers must run on from kIdLengthList in panel order, and each must
    // have been built.
    light->setGeometry(light_rect_below(list(kIdLengthList + k)->geometry()));
    light->setToolTip(QString::fromLatin1(kActivityLightTip));
    lights[k] = light;
  }
  return lights;
}

QWidget* WindowControls::control(int id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second;
}

void WindowControls::set_check(int id, bool checked) const {
  // The identifier must belong to a button that build has made; nothing here tests for nullptr.
  static_cast<QAbstractButton*>(control(id))->setChecked(checked);
}

QComboBox* WindowControls::list(int id) const {
  return static_cast<QComboBox*>(control(id));
}

QLineEdit* WindowControls::edit(int id) const {
  return static_cast<QLineEdit*>(control(id));
}

QScrollBar* WindowControls::tempo_scroll_bar() const {
  return static_cast<QScrollBar*>(control(kIdTempoScrollBar));
}

}  // namespace tarvel
