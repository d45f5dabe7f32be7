// A stand-in for the main window: a plain top-level widget with the menu,
// panel 0's frame at a fixed place, and a record of what the commands asked
// of the window.
#pragma once

#include <QMenuBar>
#include <QRect>
#include <QWidget>
#include <vector>

#include "app/main_window/window_context.h"
#include "app/main_window/window_services.h"
#include "app/menu/main_menu.h"
#include "app/menu/menu_commands.h"

namespace tarvel::testing {

class FakeWindow : public WindowServices {
 public:
  // Panel 0's frame: 10, 9, 60 x 177 dialog units at 6 x 13 pixels per
  // 4 x 8 units, the size of the layout font here.
  static constexpr QRect kPanelFrame{15, 15, 90, 288};
  static constexpr QSize kCreatedSize{436, 460};

  explicit FakeWindow(DllData* data = nullptr) {
    widget_.setWindowTitle("Tarvel MIDI Arpeggiator");
    build_main_menu(&widget_, [this](int id) { send_command(id); });
    widget_.setFixedSize(kCreatedSize);
    widget_.move(120, 80);
    widget_.show();
    // Outer, as the main window's: the frame is included.
    initial_rect_ = widget_.frameGeometry();
    commands_ = data ? std::make_unique<MenuCommands>(*this, *data)
                     : std::make_unique<MenuCommands>(*this);
  }

  QWidget* window_widget() override { return &widget_; }
  WindowContext& context() override { return context_; }
  void send_command(int command_id) override {
    sent_.push_back(command_id);
    commands_->run(command_id);
  }
  void refresh_panels() override { ++refreshes_; }
  void request_close() override { ++close_requests_; }
  QRect initial_window_rect() const override { return initial_rect_; }
  QRect first_panel_frame() const override { return kPanelFrame; }

  MenuCommands& commands() { return *commands_; }

  WindowContext context_;
  QWidget widget_;
  QRect initial_rect_;
  std::unique_ptr<MenuCommands> commands_;
  std::vector<int> sent_;
  int refreshes_ = 0;
  int close_requests_ = 0;
};

}  // namespace tarvel::testing
