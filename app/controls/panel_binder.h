// The main window's panels and global controls bound to the engine's
// records: each toggle, list, edit and the tempo scroll bar writes its
// field at once (panel_bindings.h says which), and every control is shown
// from the fields. Window thread only.
#pragma once

#include <QString>
#include <map>
#include <string>

#include "app/controls/edit_rules.h"
#include "app/controls/window_controls.h"

class QEvent;
class QLineEdit;
class QObject;
class QWidget;

namespace tarvel {

struct ArpObject;
struct DllData;

class PanelBinder {
 public:
  PanelBinder(DllData& data, ArpObject* objects, WindowControls& controls);

  // Fills the lists, sets up the edits and shows the fields, once. The
  // window watches the edits' focus and keys and takes the focus after an
  // edit is committed.
  void setup(QWidget& window);
  // Brings every control up to date with the fields.
  void refresh();
  // The window no longer watches the edits.
  void stop_watching_edits(QObject& window);

  // A command from a panel's control or a global one; false when the
  // identifier is neither.
  bool object_command(int id, Notification notification);
  bool global_command(int id);
  // The tempo scroll bar, by scroll code.
  void scroll(ScrollCode code, int thumb_position);
  // An event the window saw on one of the edits: a real loss of the focus,
  // Return or Enter commits the edit.
  void edit_event(QObject* watched, QEvent* event);
  // Commits every edit whose text is not what its field shows (typed and
  // neither entered nor left yet), as Enter would, but leaves the focus
  // where it is: before a save, so that the save holds what the window
  // shows, and when the window loses the focus.
  void commit_typed_values();

  void show_start_stop(bool stopped);

  // While JACK transport or a Link session leads the tempo, the window's
  // tempo follows it: the edit and the scroll bar show it, and their tip
  // names the clock that leads. Not while the user drags the thumb or types
  // in the edit. Called at each tick of the window's timer.
  void follow_tempo_lead();

 private:
  enum class EditKind { Crescendo, Transpose, Tempo };
  struct EditRole {
    EditKind kind;
    int panel;
  };

  void commit_edit(QLineEdit* line);
  // Stores the edit's value by its rule and shows the field again.
  void apply_edit(QLineEdit* line, const EditRole& role);
  // The text the edit shows for its field.
  QString shown_text(const EditRole& role) const;
  void show_sync_source();
  void show_crescendo(int panel);
  void show_transpose(int panel);
  void show_tempo();
  // The user set the tempo: it is asked of the clock that leads, if any.
  void tempo_chosen(int32_t tempo_x100);

  DllData& data_;
  ArpObject* objects_;
  WindowControls& controls_;
  QWidget* window_ = nullptr;
  std::map<QObject*, EditRole> edit_roles_;
  bool committing_ = false;
  // The tempo controls' own tips, shown again when the window's tempo
  // leads once more; and the tip last put in their place.
  QString tempo_bar_tip_;
  QString tempo_edit_tip_;
  std::string lead_tip_;
};

}  // namespace tarvel
