#include "app/files/setup_file_glue.h"

#include <QWidget>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/files/sync_choices_glue.h"
#include "app/main_window/message_box.h"
#include "app/main_window/window_context.h"
#include "app/main_window/window_services.h"
#include "app/midi_setup/chosen_ports.h"
#include "app/startup/program_name.h"
#include "engine/records.h"
#include "files/file_problem.h"
#include "files/port_names.h"
#include "files/setup_path.h"
#include "platform/platform.h"
#include "platform/system/port_driver.h"

namespace tarvel {
namespace {

// The reason as a clause of a line on stderr: "permission denied".
std::string as_clause(std::string sentence) {
  if (!sentence.empty() && sentence.back() == '.') sentence.pop_back();
  if (!sentence.empty() && sentence[0] >= 'A' && sentence[0] <= 'Z')
    sentence[0] = static_cast<char>(sentence[0] - 'A' + 'a');
  return sentence;
}

constexpr const char* kOutList = "out";
constexpr const char* kInList = "in";

ListsLeftEmpty lists_from_text(const std::string& text) {
  ListsLeftEmpty lists;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    if (item == kOutList) lists.out = true;
    if (item == kInList) lists.in = true;
    start = end + 1;
  }
  return lists;
}

// Only what still stands: a list the user has since set to a port is no
// longer left empty.
std::string lists_to_text(const ListsLeftEmpty& lists, const DllData& data) {
  std::string text;
  if (lists.out && data.out_device == 0) text = kOutList;
  if (lists.in && data.in_device == 0)
    text += std::string(text.empty() ? "" : ",") + kInList;
  return text;
}

// The ports file calls our own port by the program's name, whatever name
// our client has in this run (a second copy's, --client-name, a session's),
// so that it is found again in the next run under its name then.
std::string own_port_in_lists() {
  if (platform::midi_out_get_num_devs() == 0) return {};
  MidiOutCaps caps{};
  if (platform::midi_out_get_dev_caps(0, &caps) != kMmNoError) return {};
  return std::string(caps.product_name,
                     strnlen(caps.product_name, kProductNameSize));
}

void replace_name(PortNames& names, const std::string& from,
                  const std::string& to) {
  if (from.empty() || to.empty() || from == to) return;
  for (std::string* name : {&names.out, &names.in, &names.sync})
    if (*name == from) *name = to;
}

// A ports file that cannot be read costs only the names: the ports are then
// taken by their list positions, and the start goes on.
void tell_unread_port_names(const PortNamesRead& names) {
  std::fprintf(
      stderr,
      "%s: the ports file %s was not read: %s; the ports are taken by their "
      "places in the lists\n",
      kExecutableName, names.read_path.c_str(),
      as_clause(why_not_loaded(names.read_path, names.result, 0)).c_str());
}

}  // namespace

SetupStore& setup_store(WindowContext& context) {
  if (!context.setup_store)
    context.setup_store = std::make_unique<SetupStore>(build_setup_location());
  return *context.setup_store;
}

const std::string& setup_path(WindowContext& context) {
  return setup_store(context).location().path;
}

void set_setup_path(WindowContext& context, std::string path) {
  context.setup_store =
      std::make_unique<SetupStore>(explicit_setup_location(std::move(path)));
  context.kept_file_told = false;
}

WindowPosition load_setup_at_start_up(WindowContext& context, DllData& data,
                                      ArpObject* objects) {
  WindowPosition position;
  SetupStore& store = setup_store(context);
  context.start_up_result =
      store.load(context.file_layer, data, objects, position);
  PortsFile ports;
  const PortNamesRead names =
      load_port_names_of_setup(store.read_path(), ports);
  context.lists_left_empty = lists_from_text(ports.none);
  PortNames& stored = ports.names;
  replace_name(stored, system::kVirtualPortName, own_port_in_lists());
  if (names.result == LoadResult::Loaded)
    take_stored_names(data, stored, platform_list_names(PortRole::out),
                      platform_list_names(PortRole::in), context.missing_ports);
  else if (names.result != LoadResult::Missing)
    tell_unread_port_names(names);
  load_sync_choices_at_start_up(store.read_path());
  return position;
}

void note_midi_setup_choice(ListsLeftEmpty& lists, int out_index,
                            int in_index) {
  lists = {out_index == 0, in_index == 0};
}

bool midi_setup_needed(const ListsLeftEmpty& left, const DllData& data) {
  // Without a list left empty on purpose, the report stands as it came.
  if (!(left.out && data.out_device < 1) && !(left.in && data.in_device < 1))
    return true;
  const bool out_needed =
      data.out_device < 1 ? !left.out : data.midi_out.load() == nullptr;
  const bool in_needed =
      data.in_device < 1 ? !left.in : data.midi_in.load() == nullptr;
  // No sync port is no error; the input port can be the sync port too.
  const bool sync_needed = data.sync_device >= 1 &&
                           data.sync_device != data.in_device &&
                           data.midi_sync_in.load() == nullptr;
  return out_needed || in_needed || sync_needed;
}

void tell_about_kept_setup_file(WindowContext& context, QWidget* owner) {
  const SetupStore& store = setup_store(context);
  if (!store.keeps_unreadable_file() || context.kept_file_told) return;
  context.kept_file_told = true;
  const std::string why =
      as_clause(why_not_loaded(store.read_path(), context.start_up_result, 0));
  if (message_boxes_are_seen()) {
    show_warning(owner,
                 QStringLiteral("%1\n\n%2\n\nThe file is left as it is (%3); "
                                "the settings of this run will not be saved.")
                     .arg(QString::fromLatin1(kCouldNotReadSetup),
                          QString::fromStdString(store.read_path()),
                          QString::fromStdString(why)));
    return;
  }
  std::fprintf(stderr,
               "%s: %s %s: %s; it is left as it is and the settings of this "
               "run will not be saved\n",
               kExecutableName, kCouldNotReadSetup, store.read_path().c_str(),
               why.c_str());
}

QPoint saved_position_point(WindowPosition position) {
  return QPoint(position.window_left, position.window_top);
}

void save_setup_at_exit(WindowServices& window, ExitKind kind) {
  save_setup_at_exit(window, kind, *get_pointer_to_dll_data(),
                     get_pointer_to_arp_note_data_in_dll());
}

SetupSaveOutcome save_setup_now(WindowServices& window, const DllData& data,
                                const ArpObject* objects) {
  QWidget* widget = window.window_widget();
  // The outer rectangle, frame included, as the window manager placed it,
  // back at the first copy's place, so that a further copy does not move
  // the next start's window.
  const QPoint corner =
      widget ? widget->frameGeometry().topLeft() - window.copy_offset()
             : QPoint();
  const WindowPosition position{corner.x(), corner.y()};
  WindowContext& context = window.context();
  SetupStore& store = setup_store(context);
  const SaveResult result =
      store.save(context.file_layer, data, objects, position);
  if (result == SaveResult::KeptUnreadable) return {result, {}, {}};
  // The names go beside the setup file only when it was written, so the
  // two never tell of different choices.
  if (result != SaveResult::Saved)
    return {result, store.saved_path(),
            why_not_saved(store.saved_path(), result)};
  const std::string names_path = port_names_path(store.saved_path());
  PortsFile ports{names_to_save(data, context.missing_ports),
                  lists_to_text(context.lists_left_empty, data)};
  replace_name(ports.names, own_port_in_lists(), system::kVirtualPortName);
  const SaveResult names_result = save_ports_file(names_path, ports);
  if (names_result != SaveResult::Saved)
    return {names_result, names_path, why_not_saved(names_path, names_result)};
  const SyncSaveOutcome sync = save_sync_choices(store.saved_path());
  if (sync.result == SaveResult::Saved) return {sync.result, {}, {}};
  return {sync.result, sync.path, sync.why};
}

std::string why_setup_not_saved(const SetupSaveOutcome& outcome) {
  return std::string(kCouldNotSaveSetup) + " " + outcome.failed_path + ": " +
         as_clause(outcome.why);
}

void save_setup_at_exit(WindowServices& window, ExitKind kind,
                        const DllData& data, const ArpObject* objects) {
  const SetupSaveOutcome outcome = save_setup_now(window, data, objects);
  if (outcome.result == SaveResult::KeptUnreadable ||
      outcome.result == SaveResult::Saved)
    return;
  if (kind == ExitKind::Asked) {
    show_warning(window.window_widget(),
                 QStringLiteral("%1\n%2\n%3")
                     .arg(QString::fromLatin1(kCouldNotSaveSetup),
                          QString::fromStdString(outcome.failed_path),
                          QString::fromStdString(outcome.why)));
    return;
  }
  std::fprintf(stderr, "%s: %s\n", kExecutableName,
               why_setup_not_saved(outcome).c_str());
}

}  // namespace tarvel
