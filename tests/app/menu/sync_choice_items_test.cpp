// The Options menu's sync choices: their check marks follow the sync file
// that start-up reads, choosing one turns it over in the engine and writes
// the file at once, a write that fails leaves the old file whole and says
// so, and the setup's save (the exit's, a session's) keeps them.
#include "app/menu/sync_choice_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <fstream>

#include "app/files/setup_file_glue.h"
#include "app/files/sync_choices_glue.h"
#include "app/main_window/main_window.h"
#include "app/main_window/message_box.h"
#include "app/startup/startup.h"
#include "engine/records.h"
#include "engine/sync_exports.h"
#include "files/sync_choices.h"
#include "resources/command_ids.h"
#include "tests/app/fake_window.h"
#include "tests/files/file_size_limit.h"
#include "tests/files/files_fixture.h"
#include "tests/support/test_backend.h"

namespace tarvel::testing {
namespace {

// Binary mode keeps the line ends as written, so texts can be compared byte for byte. A file that
// can't be opened reads as an empty string.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  // Replaces what the file held. The unnamed stream is closed at the end of this statement, so the
  // text is on disk before the code under test reads it.
  std::ofstream(path, std::ios::binary) << text;
}

// Ties together the three names of one sync choice: the menu command, the engine's choice and the
// key in the file.
struct Item {
  int command_id;
  SyncChoice choice;
  const char* key;
};
// The order matters: the checked arrays in the start-up test are matched to these entries by
// index.
constexpr Item kItems[] = {
    {kCmdFollowJackTransport, kSyncFollowJackTransport,
     "follow_jack_transport"},
    {kCmdTempoMaster, kSyncJackTempoMaster, "tempo_master"},
    {kCmdAbletonLink, kSyncAbletonLink, "ableton_link"},
    {kCmdSendMidiClock, kSyncSendMidiClock, "send_midi_clock"},
};

class SyncChoiceItems : public ::testing::Test {
 protected:
  // The choices live in the engine and the presenter is global, so neither belongs to one test.
  // The choices are switched off both before and after, and the presenter collects the boxes
  // instead of showing them.
  SyncChoiceItems() {
    apply_sync_choices({});
    set_message_box_presenter([this](const MessageBoxRequest& request) {
      boxes_.push_back(request);
      return BoxAnswer::Ok;
    });
  }
  ~SyncChoiceItems() override {
    // The presenter captures this fixture, so it has to go before the fixture does.
    set_message_box_presenter({});
    apply_sync_choices({});
  }

  QAction* item(const QWidget* root, int command_id) {
    return find_menu_action(root, command_id);
  }

  TestBackend backend_;
  ScratchFolder folder_;
  // Only this path is handed to the code; the sync file is found beside it, under the same base
  // name. Both paths are built from folder_, which must stay declared above them.
  std::filesystem::path setup_ = folder_ / "arpeggio.set";
  std::filesystem::path sync_ = folder_ / "arpeggio.sync";
  std::vector<MessageBoxRequest> boxes_;
};

// Start-up reads the file; the window made after it shows what it holds.
TEST_F(SyncChoiceItems, TheCheckMarksFollowTheFileStartUpRead) {
  struct Case {
    const char* what;
    const char* text;  // nullptr: no file
    std::array<bool, 4> checked;
  };
  // The last two rows show that a bad file doesn't switch anything on. In the last one
  // tempo_master=on is well formed, yet the bytes after it that aren't UTF-8 make the whole file
  // count for nothing.
  const Case cases[] = {
      {"no file", nullptr, {false, false, false, false}},
      {"two on",
       "ableton_link=on\nsend_midi_clock=on\n",
       {false, false, true, true}},
      {"every one on",
       "follow_jack_transport=on\ntempo_master=on\nableton_link=on\n"
       "send_midi_clock=on\n",
       {true, true, true, true}},
      {"damaged",
       "follow_jack_transport=maybe\n\x01\x02junk\n",
       {false, false, false, false}},
      {"not UTF-8",
       "tempo_master=on\nname=\xff\xfe\n",
       {false, false, false, false}},
  };
  DllData& data = *get_pointer_to_dll_data();
  ArpObject* objects = get_pointer_to_arp_note_data_in_dll();
  backend_.set_out_devices({"Test Out"});
  backend_.set_in_devices({"Test In"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    apply_sync_choices(
        {true, true, true, true});  // a run before, with everything on
    std::filesystem::remove(sync_);
    if (c.text) write_text(sync_, c.text);
    // Defaults come first, then the file, then the window, since the window takes its check marks
    // from what the engine holds when it is made.
    set_startup_defaults(data);
    WindowContext context;
    set_setup_path(context, setup_.string());
    load_setup_at_start_up(context, data, objects);
    data.out_device = 1;
    data.in_device = 1;
    MainWindowOptions options;
    // Both callbacks do nothing, so the window can go away after each case without saving a setup
    // or ending the test program.
    options.save_setup = [](WindowServices&, ExitKind) {};
    options.quit = [] {};
    std::unique_ptr<MainWindow> window =
        make_main_window(data, objects, std::move(options));
    for (std::size_t i = 0; i < std::size(kItems); ++i) {
      QAction* action = item(window.get(), kItems[i].command_id);
      ASSERT_NE(action, nullptr) << kItems[i].key;
      EXPECT_TRUE(action->isCheckable());
      EXPECT_EQ(action->isChecked(), c.checked[i]) << kItems[i].key;
      // The mark and the engine are checked separately, as either could be right while the other
      // still held the choice from the run before.
      EXPECT_EQ(sync_choice_in_dll(kItems[i].choice) != 0, c.checked[i])
          << kItems[i].key;
    }
  }
}

TEST_F(SyncChoiceItems, ChoosingAnItemTurnsItOverAndWritesTheFile) {
  FakeWindow window;
  set_setup_path(window.context(), setup_.string());
  for (const Item& each : kItems) {
    SCOPED_TRACE(each.key);
    QAction* action = item(&window.widget_, each.command_id);
    ASSERT_NE(action, nullptr);
    // The first click turns the choice on and the second turns it off again, so the next item
    // starts with the others off.
    for (const bool on : {true, false}) {
      action->trigger();
      EXPECT_EQ(action->isChecked(), on);
      EXPECT_EQ(sync_choice_in_dll(each.choice) != 0, on);
      SyncFile written;
      // Read back after each click, not at the end, which shows that the file is written at once
      // and agrees with the engine on all four choices.
      ASSERT_EQ(load_sync_file(sync_.string(), written), LoadResult::Loaded);
      EXPECT_EQ(written.choices, engine_sync_choices());
      EXPECT_NE(read_text(sync_).find(std::string(each.key) +
                                      (on ? "=on\n" : "=off\n")),
                std::string::npos);
    }
  }
  EXPECT_TRUE(boxes_.empty());
  // Only the file itself: no temporary file is left beside it.
  EXPECT_EQ(names_in(folder_.path()),
            std::vector<std::string>{"arpeggio.sync"});
}

TEST_F(SyncChoiceItems, AWriteThatFailsLeavesTheOldFileWholeAndSaysSo) {
  const std::string before = "ableton_link=on\n";
  write_text(sync_, before);
  load_sync_choices_at_start_up(setup_.string());
  FakeWindow window;
  set_setup_path(window.context(), setup_.string());
  // The choices were loaded into the engine directly, so the items are brought into line with them
  // before the click.
  show_sync_choices(&window.widget_);
  QAction* clock = item(&window.widget_, kCmdSendMidiClock);
  ASSERT_NE(clock, nullptr);
  {
    // The old text is 16 bytes long, so the limit is 20. The line for follow_jack_transport alone
    // needs more than that, so the new text can't be written in full. The inner block lifts the
    // limit again before the checks.
    const FileSizeLimit limit(before.size() + 4);
    clock->trigger();
  }
  EXPECT_EQ(read_text(sync_), before);
  EXPECT_EQ(names_in(folder_.path()),
            std::vector<std::string>{"arpeggio.sync"});
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].owner, &window.widget_);
  EXPECT_EQ(boxes_[0].icon, BoxIcon::Warning);
  EXPECT_TRUE(
      boxes_[0].text.startsWith(QStringLiteral("Couldn't save Setup file!\n") +
                                QString::fromStdString(sync_.string())))
      << boxes_[0].text.toStdString();
  // The choice holds for this run, and the item says so.
  EXPECT_TRUE(clock->isChecked());
  EXPECT_EQ(sync_choice_in_dll(kSyncSendMidiClock), 1);
}

// What a session's save writes (the same save as the exit's) holds the
// choices, and the next start in the session's folder takes them back.
TEST_F(SyncChoiceItems, TheSetupsSaveKeepsTheChoicesForTheNextStart) {
  // link_quantum is no menu choice; it is here to show that a save carries the file's other
  // settings along with the four choices.
  write_text(sync_, "link_quantum=8\n");
  DllData& data = *get_pointer_to_dll_data();
  ArpObject* objects = get_pointer_to_arp_note_data_in_dll();
  set_startup_defaults(data);
  FakeWindow window;
  set_setup_path(window.context(), setup_.string());
  load_setup_at_start_up(window.context(), data, objects);
  // Set after the load, which would otherwise replace them, and without touching the file, so the
  // lines expected below can come only from the save.
  apply_sync_choices({true, false, false, true});
  const SetupSaveOutcome saved = save_setup_now(window, data, objects);
  EXPECT_EQ(saved.result, SaveResult::Saved) << saved.why;
  EXPECT_EQ(read_text(sync_),
            "follow_jack_transport=on\ntempo_master=off\nableton_link=off\n"
            "send_midi_clock=on\nlink_quantum=8\n");

  // Switched off in the engine first, so the choices seen at the end must have come from the file.
  apply_sync_choices({});
  set_setup_path(window.context(), setup_.string());
  load_setup_at_start_up(window.context(), data, objects);
  EXPECT_EQ(engine_sync_choices(), (SyncChoices{true, false, false, true}));
}

}  // namespace
}  // namespace tarvel::testing
