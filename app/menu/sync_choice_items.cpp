/*
 * Ties the sync menu commands to the engine's choices through one table. The engine holds the
 * state: a toggle reads the choice there, stores the opposite, redraws the check marks from the
 * engine and then saves beside the current setup file. The marks are only written here, not read.
 */
#include "app/menu/sync_choice_items.h"

#include <QAction>
#include <QString>
#include <QWidget>
#include <array>

#include "app/files/setup_file_glue.h"
#include "app/files/sync_choices_glue.h"
#include "app/main_window/message_box.h"
#include "app/main_window/window_context.h"
#include "app/main_window/window_services.h"
#include "app/menu/main_menu.h"
#include "engine/sync_exports.h"
#include "resources/command_ids.h"

namespace tarvel {
namespace {

struct SyncChoiceItem {
  int command_id;
  SyncChoice choice;
};

constexpr std::array<SyncChoiceItem, kSyncChoiceCount> kSyncChoiceItems = {{
    {kCmdFollowJackTransport, kSyncFollowJackTransport},
    {kCmdTempoMaster, kSyncJackTempoMaster},
    {kCmdAbletonLink, kSyncAbletonLink},
    {kCmdSendMidiClock, kSyncSendMidiClock},
}};

const SyncChoiceItem* item_of(int command_id) {
  for (const SyncChoiceItem& item : kSyncChoiceItems)
    if (item.command_id == command_id) return &item;
  return nullptr;
}

// The setup file the next start reads: the one this run saved, else the
// one it read.
const std::string& current_setup_file(WindowContext& context) {
  const SetupStore& store = setup_store(context);
  return store.saved_path().empty() ? store.read_path() : store.saved_path();
}

}  // namespace

bool is_sync_choice_command(int command_id) {
  return item_of(command_id) != nullptr;
}

void show_sync_choices(const QWidget* root) {
  // An item that is not found under root is passed over, so a partial menu is no error.
  for (const SyncChoiceItem& item : kSyncChoiceItems)
    if (QAction* action = find_menu_action(root, item.command_id))
      action->setChecked(sync_choice_in_dll(item.choice) != 0);
}

void toggle_sync_choice(WindowServices& window, int command_id) {
  const SyncChoiceItem* item = item_of(command_id);
  // An unknown command changes no choice and writes no file.
  if (!item) return;
  const bool on = sync_choice_in_dll(item->choice) == 0;
  set_sync_choice_in_dll(item->choice, on ? 1 : 0);
  // Qt has already flipped the clicked item's own mark, so the marks are set again from the
  // engine, before saving, and are right even when the save fails.
  show_sync_choices(window.window_widget());
  const SyncSaveOutcome saved =
      save_sync_choices(current_setup_file(window.context()));
  if (saved.result == SaveResult::Saved) return;
  show_warning(window.window_widget(),
               QStringLiteral("%1\n%2\n%3")
                   .arg(QString::fromLatin1(kCouldNotSaveSetup),
                        QString::fromStdString(saved.path),
                        QString::fromStdString(saved.why)));
}

}  // namespace tarvel
