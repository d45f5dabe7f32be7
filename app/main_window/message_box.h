// Every message box of the program: caption "Tarvel MIDI Arpeggiator",
// owned by the main window unless none exists yet. Tests replace the
// presenter to read and answer boxes without a modal loop.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tarvel {

inline constexpr const char* kProgramTitle = "Tarvel MIDI Arpeggiator";

enum class BoxIcon { None, Warning, Question };
enum class BoxButtons { Ok, OkCancel, RetryCancel };
enum class BoxAnswer { Ok, Cancel, Retry };

struct MessageBoxRequest {
  QWidget* owner;  // nullptr: no owner
  QString text;
  BoxIcon icon;
  BoxButtons buttons;
  bool cancel_is_default;
};

using MessageBoxPresenter = std::function<BoxAnswer(const MessageBoxRequest&)>;

// Installs a presenter; an empty one restores the real, modal box.
void set_message_box_presenter(MessageBoxPresenter presenter);

// A box closed by the program (see dismiss_modal_dialogs) without a
// click answers Cancel where it has a Cancel button.
BoxAnswer show_message_box(const MessageBoxRequest& request);

// False when nobody can see a box: no presenter is installed and Qt runs
// on a platform without a screen (offscreen, minimal), where a modal box
// would wait for ever.
bool message_boxes_are_seen();

// The common case: a warning with OK.
void show_warning(QWidget* owner, const QString& text);

}  // namespace tarvel
