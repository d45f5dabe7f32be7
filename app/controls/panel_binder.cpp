/*
 * Carries values both ways between the window's controls and the engine's records. Commands,
 * scroll actions and edit events write a field first, and the control is then set from that field,
 * so the records decide what is shown. setup() must run before the other methods are used, because
 * it registers the edits and keeps the window that takes the focus. User changes of the tempo are
 * also passed on as a sync request, while a tempo taken from a leading clock is only stored and
 * shown. committing_ is shared by both ways of committing an edit and keeps one from starting
 * inside the other.
 */
#include "app/controls/panel_binder.h"

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QWidget>

#include "app/controls/layout_style.h"
#include "app/controls/panel_bindings.h"
#include "app/controls/tempo_lead.h"
#include "engine/exports.h"
#include "engine/records.h"
#include "engine/sync_exports.h"
#include "engine/tempo.h"
#include "resources/control_ids.h"
#include "resources/list_entries.h"

namespace tarvel {
namespace {

// Any value other than 0 counts as on and becomes 0.
int32_t toggled(int32_t value) {
  return value == 0 ? 1 : 0;
}

}  // namespace

// Keeps references and a pointer, no copies, so the records and controls must outlive the binder.
// objects must point to at least kPanelCount records, since setup() and refresh() go through that
// many.
PanelBinder::PanelBinder(DllData& data, ArpObject* objects,
                         WindowControls& controls)
    : data_(data), objects_(objects), controls_(controls) {}

// Adds entries without clearing the lists, so a second call would double them.
void PanelBinder::setup(QWidget& window) {
  window_ = &window;
  for (int k = 0; k < kPanelCount; ++k) {
    for (const char* entry : kChannelEntries)
      controls_.list(kIdChannelList + k)->addItem(QString::fromLatin1(entry));
    for (const char* entry : kPatternEntries)
      controls_.list(kIdPatternList + k)->addItem(QString::fromLatin1(entry));
    for (const char* entry : kLengthEntries)
      controls_.list(kIdLengthList + k)->addItem(QString::fromLatin1(entry));
    for (const char* entry : kOctaveEntries)
      controls_.list(kIdOctaveList + k)->addItem(QString::fromLatin1(entry));
    // Comes after the entries are added, because the longest one decides the font.
    for (int first :
         {kIdChannelList, kIdPatternList, kIdLengthList, kIdOctaveList})
      condense_to_fit(*controls_.list(first + k));
    for (const auto& [base, kind] :
         {std::pair{kIdCrescendoEdit, EditKind::Crescendo},
          std::pair{kIdTransposeEdit, EditKind::Transpose}}) {
      QLineEdit* value_edit = controls_.edit(base + k);
      // The role tells later events which field the edit belongs to; edit_event ignores an edit
      // that has none.
      edit_roles_[value_edit] = EditRole{kind, k};
      value_edit->setMaxLength(kEditMaxChars);
      value_edit->installEventFilter(&window);
    }
    show_crescendo(k);
    show_transpose(k);
  }
  show_start_stop(data_.stopped != 0);
  show_sync_source();
  for (const GlobalToggle& toggle : kGlobalToggles)
    controls_.set_check(toggle.id, (data_.*toggle.field) != 0);
  QScrollBar* bar = controls_.tempo_scroll_bar();
  bar->setRange(kMinTempoBpm, kMaxTempoBpm);
  bar->setValue(data_.tempo_x100 / kTempoUnit);
  QLineEdit* tempo = controls_.edit(kIdTempoEdit);
  tempo->setMaxLength(kEditMaxChars);
  edit_roles_[tempo] = EditRole{EditKind::Tempo, 0};
  tempo->installEventFilter(&window);
  // Kept so that follow_tempo_lead can put them back. The tips must therefore be on the controls
  // before setup() runs.
  tempo_bar_tip_ = bar->toolTip();
  tempo_edit_tip_ = tempo->toolTip();
  show_tempo();
}

// Sets the text of the edits too, so text typed but not committed is replaced by the field's
// value.
void PanelBinder::refresh() {
  for (int k = 0; k < kPanelCount; ++k) {
    const ArpObject& object = objects_[k];
    for (const ObjectBinding& toggle : kObjectToggles)
      controls_.set_check(toggle.base_id + k, (object.*toggle.field) != 0);
    // Row 0 stands for channel -1, so the row is one more than the field. object_command takes the
    // 1 off again: row 3 is stored as 2.
    controls_.list(kIdChannelList + k)->setCurrentIndex(object.channel + 1);
    for (const ObjectBinding& binding : kObjectLists)
      controls_.list(binding.base_id + k)
          ->setCurrentIndex(object.*binding.field);
    show_crescendo(k);
    show_transpose(k);
  }
  show_sync_source();
  for (const GlobalToggle& toggle : kGlobalToggles)
    controls_.set_check(toggle.id, (data_.*toggle.field) != 0);
  // The tempo can be changed by hand only while the internal clock is chosen.
  const bool internal = data_.external_sync == 0;
  controls_.tempo_scroll_bar()->setEnabled(internal);
  controls_.edit(kIdTempoEdit)->setEnabled(internal);
  controls_.tempo_scroll_bar()->setValue(data_.tempo_x100 / kTempoUnit);
  show_tempo();
}

void PanelBinder::stop_watching_edits(QObject& window) {
  for (const auto& [line, role] : edit_roles_) line->removeEventFilter(&window);
}

// Tries the toggles, then the plain lists, then the channel list. A toggle flips at whatever
// notification comes with it, while a list stores its row only when the selection has ended.
bool PanelBinder::object_command(int id, Notification notification) {
  for (const ObjectBinding& toggle : kObjectToggles) {
    const int k = panel_of(id, toggle.base_id);
    if (k < 0) continue;
    auto& field = objects_[k].*toggle.field;
    field = toggled(field);
    controls_.set_check(id, field != 0);
    return true;
  }
  const bool selection_ended = notification == Notification::SelectionEnded;
  for (const ObjectBinding& binding : kObjectLists) {
    const int k = panel_of(id, binding.base_id);
    if (k < 0) continue;
    // The identifier is known, so the command counts as handled although nothing is stored yet.
    if (!selection_ended) return true;
    objects_[k].*binding.field = controls_.list(id)->currentIndex();
    refresh();
    return true;
  }
  const int k = panel_of(id, kIdChannelList);
  if (k < 0) return false;
  if (!selection_ended) return true;
  // The held notes end on the channel they were played on.
  flush_and_set_channel_in_dll(k, controls_.list(id)->currentIndex() - 1);
  refresh();
  return true;
}

bool PanelBinder::global_command(int id) {
  for (const GlobalToggle& toggle : kGlobalToggles) {
    if (toggle.id != id) continue;
    auto& field = data_.*toggle.field;
    field = static_cast<int16_t>(toggled(field));
    // Runs after the field holds the new setting.
    if (toggle.flush_after) FlushArpNoteBuffer_in_dll();
    controls_.set_check(id, field != 0);
    return true;
  }
  switch (id) {
    case kIdStart:
      // Following JACK transport, Start rolls the transport and the
      // engine starts with it (and says so).
      if (request_sync_play_in_dll(1) == 0) data_.stopped = 0;
      // Shows the field and does not assume a start: when the sync request was taken, stopped is
      // not cleared here, and Start is marked only if the field already says so.
      show_start_stop(data_.stopped != 0);
      return true;
    case kIdStop:
      // Set before the flush, so the engine is already marked as stopped when the held notes are
      // ended.
      data_.stopped = 1;
      show_start_stop(true);
      FlushArpNoteBuffer_in_dll();
      request_sync_play_in_dll(0);
      return true;
    case kIdInternal:
      data_.external_sync = 0;
      show_sync_source();
      // Also enables the tempo controls again, which refresh() derives from external_sync.
      refresh();
      return true;
    case kIdExternal:
      data_.external_sync = 1;
      show_sync_source();
      refresh();
      // Under an external clock the engine runs only after the clock's own
      // Start or Continue, so a running engine stops here.
      if (data_.stopped == 0) {
        data_.stopped = 1;
        FlushArpNoteBuffer_in_dll();
        // The Stop command also marks the buttons and asks the sync side to stop.
        global_command(kIdStop);
      }
      return true;
    default: return false;
  }
}

void PanelBinder::scroll(ScrollCode code, int thumb_position) {
  // Steps from the stored tempo, not from the bar's whole BPM: one line right from 120.50 stores
  // 121.50, and the bar shows 121.
  const int32_t tempo =
      tempo_after_scroll(data_.tempo_x100, code, thumb_position);
  set_tempo(data_, tempo);
  controls_.tempo_scroll_bar()->setValue(tempo / kTempoUnit);
  show_tempo();
  tempo_chosen(tempo);
}

void PanelBinder::edit_event(QObject* watched, QEvent* event) {
  auto* line = qobject_cast<QLineEdit*>(watched);
  // The window may pass on events of other objects; only edits registered in setup() go further.
  if (!line || !edit_roles_.count(line)) return;
  // A menu or other popup opening leaves the keyboard focus where it was;
  // only a real loss of the focus commits.
  if (event->type() == QEvent::FocusOut &&
      static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
    commit_edit(line);
  } else if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) commit_edit(line);
  }
}

void PanelBinder::commit_edit(QLineEdit* line) {
  const auto role = edit_roles_.find(line);
  // Moving the focus below raises a FocusOut for this same edit, and the flag turns that nested
  // call away.
  if (role == edit_roles_.end() || committing_) return;
  committing_ = true;
  apply_edit(line, role->second);
  // The edit's own loss of the focus comes back here while committing_
  // holds, and commits nothing twice.
  window_->setFocus(Qt::OtherFocusReason);
  committing_ = false;
}

void PanelBinder::commit_typed_values() {
  if (committing_) return;
  committing_ = true;
  for (const auto& [watched, role] : edit_roles_) {
    auto* line = static_cast<QLineEdit*>(watched);
    // Edits left alone must not be applied again: a tempo of 121.37 is shown as "121", and
    // applying that text would store 121.00 and lose the hundredths.
    if (line->text() != shown_text(role)) apply_edit(line, role);
  }
  committing_ = false;
}

// Shows the field again even when the rule stored nothing, so unreadable text such as "abc" gives
// way to the old value and a number out of range to its limit.
void PanelBinder::apply_edit(QLineEdit* line, const EditRole& role) {
  const QString text = line->text();
  const int k = role.panel;
  switch (role.kind) {
    case EditKind::Crescendo:
      if (const auto value = offset_from_edit(text))
        objects_[k].crescendo = *value;
      show_crescendo(k);
      break;
    case EditKind::Transpose:
      if (const auto value = offset_from_edit(text))
        objects_[k].transpose = *value;
      show_transpose(k);
      break;
    case EditKind::Tempo:
      if (const auto tempo = tempo_from_edit(text)) {
        set_tempo(data_, *tempo);
        controls_.tempo_scroll_bar()->setValue(*tempo / kTempoUnit);
        tempo_chosen(*tempo);
      }
      show_tempo();
      break;
  }
}

QString PanelBinder::shown_text(const EditRole& role) const {
  switch (role.kind) {
    case EditKind::Crescendo: return edit_text(objects_[role.panel].crescendo);
    case EditKind::Transpose: return edit_text(objects_[role.panel].transpose);
    case EditKind::Tempo: break;
  }
  // Must produce the same text as show_tempo, or commit_typed_values would take an untouched edit
  // for a typed one.
  return edit_text(data_.tempo_x100 / kTempoUnit);
}

void PanelBinder::show_start_stop(bool stopped) {
  controls_.set_check(kIdStart, !stopped);
  controls_.set_check(kIdStop, stopped);
}

void PanelBinder::show_sync_source() {
  const bool external = data_.external_sync != 0;
  controls_.set_check(kIdInternal, !external);
  controls_.set_check(kIdExternal, external);
}

void PanelBinder::show_crescendo(int panel) {
  controls_.edit(kIdCrescendoEdit + panel)
      ->setText(edit_text(objects_[panel].crescendo));
}

void PanelBinder::show_transpose(int panel) {
  controls_.edit(kIdTransposeEdit + panel)
      ->setText(edit_text(objects_[panel].transpose));
}

// Called from scroll() and apply_edit() but not from follow_tempo_lead(), so a tempo taken from
// the leading clock is not sent back to it as a request.
void PanelBinder::tempo_chosen(int32_t tempo_x100) {
  request_sync_tempo_in_dll(tempo_x100);
}

void PanelBinder::follow_tempo_lead() {
  SyncLead lead;
  read_sync_lead_in_dll(&lead);
  const TempoLeadShown shown = tempo_lead_shown(lead);
  QScrollBar* bar = controls_.tempo_scroll_bar();
  QLineEdit* edit = controls_.edit(kIdTempoEdit);
  // Tips are set only when the text changes, not at each timer tick. This comes before the early
  // returns below, so the tip is right even when the tempo stays as it is.
  if (shown.tip != lead_tip_) {
    lead_tip_ = shown.tip;
    const QString tip = QString::fromStdString(shown.tip);
    bar->setToolTip(shown.follows ? tip : tempo_bar_tip_);
    edit->setToolTip(shown.follows ? tip : tempo_edit_tip_);
  }
  // A tempo of 0 means that the leading clock has given none yet.
  if (!shown.follows || shown.tempo_x100 == 0 ||
      shown.tempo_x100 == data_.tempo_x100)
    return;
  // The field is left alone too, so a later tick finds the difference again and catches up once
  // the user is done.
  if (bar->isSliderDown() || edit->hasFocus()) return;
  set_tempo(data_, shown.tempo_x100);
  bar->setValue(shown.tempo_x100 / kTempoUnit);
  show_tempo();
}

void PanelBinder::show_tempo() {
  controls_.edit(kIdTempoEdit)
      ->setText(edit_text(data_.tempo_x100 / kTempoUnit));
}

}  // namespace tarvel
