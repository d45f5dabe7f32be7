#include "app/midi_setup/midi_setup_dialog.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <optional>
#include <vector>

#include "app/controls/dialog_units.h"
#include "app/files/setup_file_glue.h"
#include "app/main_window/message_box.h"
#include "app/main_window/window_context.h"
#include "app/main_window/window_services.h"
#include "app/menu/help_window.h"
#include "engine/records.h"
#include "resources/midi_setup_template.h"

namespace tarvel {
namespace {

// The line of the ports in use sits this far below the buttons and from
// the dialog's edges, in dialog units.
constexpr int kPortsLineGapUnits = 4;
constexpr int kPortsLineMarginUnits = 7;

template <class Caps>
void fill_list(QComboBox* list, const Caps* caps, int count, int saved) {
  for (int i = 0; caps && i < count; ++i)
    list->addItem(QString::fromLocal8Bit(
        caps[i].product_name, static_cast<qsizetype>(strnlen(
                                  caps[i].product_name, kProductNameSize))));
  list->setCurrentIndex(selection_for_saved_index(saved, list->count()));
}

// A chosen port the system does not have now is shown below the list's
// entries; it cannot be chosen, since it cannot be opened. Its index, or
// kNoSelection without one.
int add_missing_entry(QComboBox* list, const std::string& name) {
  if (name.empty()) return kNoSelection;
  list->addItem(QString::fromLocal8Bit(kMissingPortPrefix + name));
  const int entry = list->count() - 1;
  if (auto* model = qobject_cast<QStandardItemModel*>(list->model()))
    model->item(entry)->setEnabled(false);
  return entry;
}

// A drop-down list's template height is its opened height; closed, it is
// as high as the font needs.
void place_list(QComboBox* list, const DialogUnits& units,
                const ControlTemplate& control) {
  const QRect opened = units.to_pixels(control);
  const int closed_height = list->sizeHint().height();
  list->setGeometry(opened.x(), opened.y(), opened.width(), closed_height);
  const int row_height = list->fontMetrics().height();
  list->setMaxVisibleItems(
      std::max(1, (opened.height() - closed_height) / std::max(1, row_height)));
}

}  // namespace

MidiSetupDialog::MidiSetupDialog(DllData& data, WindowContext& context,
                                 QWidget* owner)
    : QDialog(owner), data_(data), context_(context), owner_(owner) {
  context_.midi_setup_dialogs.push_back(this);
  setWindowTitle(QString::fromLatin1(kMidiSetupTemplate.title));
  setObjectName(QString::fromLatin1(kMidiSetupTemplate.name));
  // Modal to the main window only, so that the help window it opens takes
  // input while the dialog stays open.
  setWindowModality(Qt::WindowModal);
  setFont(DialogUnits::layout_font());
  build_controls();
  fill_lists();
  interval_edit_->setText(QString::number(data_.timer_interval_ms));
  ok_button_->setFocus();
}

// Here rather than on QObject::destroyed, which comes when this dialog's
// own members are already gone.
MidiSetupDialog::~MidiSetupDialog() {
  std::erase(context_.midi_setup_dialogs, this);
}

void MidiSetupDialog::build_controls() {
  const DialogUnits units(font());
  setFixedSize(units.to_x(kMidiSetupTemplate.width),
               units.to_y(kMidiSetupTemplate.height));
  if (owner_)
    move(owner_->geometry().topLeft() +
         QPoint(units.to_x(kMidiSetupTemplate.x),
                units.to_y(kMidiSetupTemplate.y)));

  for (const ControlTemplate& control : kMidiSetupTemplate.controls) {
    const QString text = QString::fromLatin1(control.text);
    const QRect rect = units.to_pixels(control);
    switch (control.kind) {
      case ControlKind::GroupBox: {
        auto* group = new QGroupBox(text, this);
        group->setGeometry(rect);
        group->lower();
        break;
      }
      case ControlKind::Label:
      case ControlKind::CenteredLabel: {
        auto* label = new QLabel(text, this);
        label->setGeometry(rect);
        if (control.kind == ControlKind::CenteredLabel)
          label->setAlignment(Qt::AlignCenter);
        break;
      }
      case ControlKind::DropDownList: {
        auto* list = new QComboBox(this);
        place_list(list, units, control);
        if (control.id == kSetupOutList) out_list_ = list;
        if (control.id == kSetupInList) in_list_ = list;
        if (control.id == kSetupSyncList) sync_list_ = list;
        break;
      }
      case ControlKind::Edit:
        interval_edit_ = new QLineEdit(this);
        interval_edit_->setGeometry(rect);
        interval_edit_->setAlignment(Qt::AlignCenter);
        interval_edit_->setMaxLength(kIntervalTextLength);
        break;
      case ControlKind::PushButton:
      case ControlKind::DefaultPushButton: {
        auto* button = new QPushButton(text, this);
        button->setGeometry(rect);
        if (control.kind == ControlKind::DefaultPushButton)
          button->setDefault(true);
        if (control.id == kSetupOk) ok_button_ = button;
        if (control.id == kSetupCancel) cancel_button_ = button;
        if (control.id == kSetupHelp) help_button_ = button;
        break;
      }
      default: break;
    }
  }
  // The template lists the controls in tab order: lists, edit, buttons.
  setTabOrder(out_list_, in_list_);
  setTabOrder(in_list_, sync_list_);
  setTabOrder(sync_list_, interval_edit_);
  setTabOrder(interval_edit_, ok_button_);
  setTabOrder(ok_button_, cancel_button_);
  setTabOrder(cancel_button_, help_button_);

  add_ports_line(units);

  connect(ok_button_, &QPushButton::clicked, this,
          &MidiSetupDialog::apply_and_close);
  connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
  connect(help_button_, &QPushButton::clicked, this,
          &MidiSetupDialog::show_setup_help);
}

// Below the layout's buttons, the dialog growing by as much as the line
// needs; the layout itself stays as it is.
void MidiSetupDialog::add_ports_line(const DialogUnits& units) {
  ports_label_ = new QLabel(this);
  ports_label_->setObjectName(QStringLiteral("ports_in_use"));
  ports_label_->setWordWrap(true);
  ports_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  const std::string text = ports_in_use_text(platform::system_status());
  ports_label_->setText(QString::fromStdString(text));
  if (text.empty()) {
    ports_label_->hide();
    return;
  }
  const int top =
      ok_button_->geometry().bottom() + 1 + units.to_y(kPortsLineGapUnits);
  const int margin = units.to_x(kPortsLineMarginUnits);
  const int width = units.to_x(kMidiSetupTemplate.width) - 2 * margin;
  const int height = ports_label_->heightForWidth(width);
  ports_label_->setGeometry(margin, top, width, height);
  const int bottom = top + height + units.to_y(kPortsLineGapUnits);
  setFixedSize(width + 2 * margin,
               std::max(units.to_y(kMidiSetupTemplate.height), bottom));
}

void MidiSetupDialog::fill_lists() {
  fill_list(out_list_, data_.out_caps, data_.out_caps_count, data_.out_device);
  fill_list(in_list_, data_.in_caps, data_.in_caps_count, data_.in_device);
  fill_list(sync_list_, data_.in_caps, data_.in_caps_count, data_.sync_device);
  const MissingPorts& missing = context_.missing_ports;
  QComboBox* lists[] = {out_list_, in_list_, sync_list_};
  for (const PortRole role : kPortRoles) {
    const auto at = static_cast<std::size_t>(role);
    missing_entry_[at] = add_missing_entry(lists[at], missing[role]);
    // With no port open for it, the list shows the missing port it keeps
    // chosen rather than a blank box or "No device".
    if (missing_entry_[at] != kNoSelection && lists[at]->currentIndex() <= 0)
      lists[at]->setCurrentIndex(missing_entry_[at]);
    shown_selection_[at] = lists[at]->currentIndex();
  }
}

void MidiSetupDialog::follow_device_lists() {
  QComboBox* lists[] = {out_list_, in_list_, sync_list_};
  std::optional<QString> chosen[std::size(lists)];
  for (const PortRole role : kPortRoles) {
    const auto at = static_cast<std::size_t>(role);
    const int index = lists[at]->currentIndex();
    if (index != shown_selection_[at] && index != missing_entry_[at])
      chosen[at] = lists[at]->itemText(index);
  }
  for (QComboBox* list : lists) list->clear();
  fill_lists();
  for (const PortRole role : kPortRoles) {
    const auto at = static_cast<std::size_t>(role);
    if (!chosen[at]) continue;
    const int found = lists[at]->findText(*chosen[at], Qt::MatchExactly);
    if (found >= 0 && found != missing_entry_[at])
      lists[at]->setCurrentIndex(found);
  }
}

// OK is a choice for the lists the user changed; a missing port whose
// list was left as shown stays chosen and opens when it comes back.
void MidiSetupDialog::keep_missing_ports_left_alone() {
  MissingPorts& missing = context_.missing_ports;
  const QComboBox* lists[] = {out_list_, in_list_, sync_list_};
  for (const PortRole role : kPortRoles) {
    const auto at = static_cast<std::size_t>(role);
    if (lists[at]->currentIndex() != shown_selection_[at])
      missing[role].clear();
  }
}

int MidiSetupDialog::chosen_index(PortRole role) const {
  const QComboBox* lists[] = {out_list_, in_list_, sync_list_};
  const auto at = static_cast<std::size_t>(role);
  const int index = lists[at]->currentIndex();
  return index == missing_entry_[at] ? 0 : index;
}

void MidiSetupDialog::apply_and_close() {
  const QByteArray interval = interval_edit_->text().toLatin1();
  const MidiSetupChoice choice{
      chosen_index(PortRole::out), chosen_index(PortRole::in),
      chosen_index(PortRole::sync),
      std::string_view(interval.constData(),
                       static_cast<std::size_t>(interval.size()))};
  keep_missing_ports_left_alone();
  note_midi_setup_choice(context_.lists_left_empty, choice.out_index,
                         choice.in_index);
  apply_midi_setup(choice, [this](const char* text) {
    show_warning(owner_, QString::fromLatin1(text));
  });
  accept();
}

void MidiSetupDialog::show_setup_help() {
  show_help_context(owner_, kHelpContextMidiSetup);
}

bool midi_setup_is_open(const WindowContext& context) {
  return !context.midi_setup_dialogs.empty();
}

void follow_device_lists_in_midi_setup(WindowContext& context) {
  for (MidiSetupDialog* dialog : context.midi_setup_dialogs)
    dialog->follow_device_lists();
}

void open_midi_setup(WindowServices& window) {
  open_midi_setup(window, *get_pointer_to_dll_data());
}

void open_midi_setup(WindowServices& window, DllData& data) {
  MidiSetupDialog dialog(data, window.context(), window.window_widget());
  dialog.exec();
}

}  // namespace tarvel
