// The menu commands: program change, Exit, Always on top, Reset Devices,
// help, About, the web page, and numbers that are not menu commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include "app/files/file_commands.h"
#include "app/menu/about_box.h"
#include "app/menu/help_window.h"
#include "app/menu/web_site.h"
#include "app/midi_setup/midi_setup_dialog.h"
#include "engine/records.h"
#include "tests/app/fake_window.h"
#include "tests/app/setup_fixture.h"

namespace tarvel::testing {
namespace {

class MenuCommandsTest : public SetupFixture {
 protected:
  // The openers set by the tests capture local variables by reference, so the opener is taken out
  // before another test could call it. The base class cleans up last, once the help window is
  // closed.
  void TearDown() override {
    set_url_opener({});
    close_help_window();
    SetupFixture::TearDown();
  }

  // Opens a port on the test backend and puts its handle where the program command looks for an
  // output. A failed ASSERT here leaves this helper but not the calling test, and midi_out then
  // keeps its old value.
  void open_output(int32_t device_id) {
    MidiOutHandle port = nullptr;
    ASSERT_EQ(backend_.open_output(device_id, &port), kMmNoError);
    data_->midi_out = port;
  }

  FakeWindow window_{data_};
};

TEST_F(MenuCommandsTest, TenorSaxOnChannelTenSendsProgramChangeC9_42_00) {
  open_output(0);
  data_->last_channel = 9;
  QAction* tenor_sax = find_menu_action(&window_.widget_, 367);
  ASSERT_NE(tenor_sax, nullptr);
  tenor_sax->trigger();
  EXPECT_EQ(data_->program, 66);
  // The status byte sits lowest: 0xC0 with channel 9 gives C9, and the program 367 - 301 = 66, or
  // 0x42, goes in the byte above it.
  EXPECT_EQ(backend_.sent_messages(), std::vector<uint32_t>{0x0042C9});
  EXPECT_EQ(backend_.sent()[0].device_id, 0);
  EXPECT_FALSE(tenor_sax->isChecked());
}

TEST_F(MenuCommandsTest, ProgramChangeGoesOnTheLastChannelAtOnce) {
  struct Case {
    int command;
    int16_t last_channel;
    uint32_t message;
  };
  // Both ends of the program and channel ranges are here: 428 - 301 = 127 gives 0x7F on channel
  // 15, while 325 - 301 = 24 gives 0x18 on channel 3.
  const Case cases[] = {
      {301, 0, 0x0000C0},
      {428, 15, 0x007FCF},
      {325, 3, 0x0018C3},
      // A channel beyond 15 read from a file still makes a program change.
      {302, 17, 0x0001C1},
  };
  open_output(kMidiMapper);
  for (const Case& c : cases) {
    backend_.clear_sent();
    data_->last_channel = c.last_channel;
    EXPECT_TRUE(window_.commands().run(c.command));
    EXPECT_EQ(data_->program, c.command - 301);
    ASSERT_EQ(backend_.sent().size(), 1u) << c.command;
    EXPECT_EQ(backend_.sent()[0].message, c.message) << c.command;
    // The message carries -1 in place of a due time, as it is sent at once and not scheduled.
    EXPECT_EQ(backend_.sent()[0].due_us, -1) << c.command;
  }
}

TEST_F(MenuCommandsTest, ProgramWithoutAnOutputOnlyStoresTheProgram) {
  // Starts from a program other than the one chosen, so the stored 40 must come from the command.
  // No port is open, and that is neither an error nor a reason for a message box.
  data_->program = 5;
  EXPECT_TRUE(window_.commands().run(301 + 40));
  EXPECT_EQ(data_->program, 40);
  EXPECT_TRUE(backend_.sent().empty());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MenuCommandsTest, ExitAsksTheWindowToClose) {
  find_menu_action(&window_.widget_, 1)->trigger();
  EXPECT_EQ(window_.close_requests_, 1);
}

TEST_F(MenuCommandsTest, MidiSetupRunsTheDialogOverTheWindowUntilItCloses) {
  build_lists(false, false);
  data_->out_device = 2;
  bool seen = false;
  // run(104) doesn't return until the dialog closes, so the checks are queued beforehand and run
  // inside the dialog's own event loop. The click on Cancel at their end lets run() return.
  QTimer::singleShot(0, [&] {
    const auto dialogs = window_.widget_.findChildren<MidiSetupDialog*>();
    ASSERT_EQ(dialogs.size(), 1);
    MidiSetupDialog* dialog = dialogs[0];
    seen = dialog->isVisible();
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // It shows the records the commands work on.
    EXPECT_EQ(dialog->out_list()->currentIndex(), 2);
    dialog->cancel_button()->click();
  });
  EXPECT_TRUE(window_.commands().run(104));
  // Without this flag the test would also pass if the queued checks had not run.
  EXPECT_TRUE(seen);
  EXPECT_TRUE(window_.widget_.findChildren<MidiSetupDialog*>().isEmpty());
  // Opening the dialog and cancelling it must leave the MIDI devices untouched.
  EXPECT_TRUE(backend_.calls().empty());
}

// The file dialogs belong to the file commands; cancelling them here shows
// what the menu adds: Load File refreshes the panels, loaded or not.
TEST_F(MenuCommandsTest, LoadFileCancelledStillRefreshesThePanels) {
  int dialogs = 0;
  // An empty name is how the chooser reports that the user cancelled.
  window_.context().file_name_chooser = [&](const FileDialogRequest& request) {
    ++dialogs;
    EXPECT_EQ(request.owner, &window_.widget_);
    return QString();
  };
  data_->tempo_x100 = 9000;
  find_menu_action(&window_.widget_, 105)->trigger();
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(window_.refreshes_, 1);
  EXPECT_EQ(data_->tempo_x100, 9000);
  find_menu_action(&window_.widget_, 106)->trigger();
  EXPECT_EQ(dialogs, 2);
  // Save File opens its dialog too but changes nothing the panels show, so the count stays at the
  // one refresh from Load File.
  EXPECT_EQ(window_.refreshes_, 1);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MenuCommandsTest, AlwaysOnTopTwiceLeavesTheNormalBandUnchecked) {
  QAction* item = find_menu_action(&window_.widget_, 813);
  ASSERT_NE(item, nullptr);
  // Qt hides a top-level window when its flags change. The command therefore has to show it again,
  // and the position and size are compared to prove that it comes back in the same place.
  const QRect where = window_.widget_.geometry();

  item->trigger();
  EXPECT_TRUE(window_.commands().always_on_top());
  EXPECT_TRUE(item->isChecked());
  EXPECT_TRUE(window_.widget_.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(window_.widget_.isVisible());
  EXPECT_EQ(window_.widget_.geometry(), where);

  item->trigger();
  EXPECT_FALSE(window_.commands().always_on_top());
  EXPECT_FALSE(item->isChecked());
  EXPECT_FALSE(window_.widget_.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(window_.widget_.isVisible());
  EXPECT_EQ(window_.widget_.geometry(), where);
}

// The command may come without the menu (a test, another window): the
// check mark follows the state, not the clicks on the item.
TEST_F(MenuCommandsTest, CheckMarkFollowsTheCommandFromAnySource) {
  QAction* item = find_menu_action(&window_.widget_, 813);
  // The first change comes from the command and the second from a click. If the item kept its own
  // count of clicks, the mark and the state would disagree after the second.
  window_.commands().run(813);
  EXPECT_TRUE(item->isChecked());
  item->trigger();
  EXPECT_FALSE(item->isChecked());
  EXPECT_FALSE(window_.commands().always_on_top());
}

TEST_F(MenuCommandsTest, HelpCommandsShowTheirPagesInTheHelpWindow) {
  const std::pair<int, HelpTopic> cases[] = {
      {24341, HelpTopic::Contents},
      {24345, HelpTopic::UsingHelp},
  };
  // The help window stays open between the two commands, so the second must change the page in a
  // window that is already showing.
  for (const auto& [command, topic] : cases) {
    EXPECT_TRUE(window_.commands().run(command));
    HelpWindow* help = existing_help_window();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->browser()->source(), help_page(topic));
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MenuCommandsTest, AboutBoxHasNoIconAndNamesProgramAndMaker) {
  EXPECT_TRUE(window_.commands().run(24346));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].icon, BoxIcon::None);
  EXPECT_EQ(boxes_[0].buttons, BoxButtons::Ok);
  EXPECT_EQ(boxes_[0].owner, &window_.widget_);
  EXPECT_TRUE(boxes_[0].text.contains("Tarvel MIDI Arpeggiator"));
  EXPECT_TRUE(boxes_[0].text.contains("Mossgrove"));
  EXPECT_TRUE(boxes_[0].text.contains(kMakerWebAddress));
}

TEST_F(MenuCommandsTest, WebSiteOpensTheMakersAddressOnce) {
  std::vector<QUrl> opened;
  set_url_opener([&](const QUrl& url) {
    opened.push_back(url);
    // Returning true reports that the address was opened, which is why no message box may follow.
    return true;
  });
  find_menu_action(&window_.widget_, 24351)->trigger();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl(kMakerWebAddress));
  EXPECT_TRUE(opened[0].isValid());
  EXPECT_EQ(opened[0].scheme(), "https");
  EXPECT_TRUE(opened[0].host().contains("mossgrove"));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MenuCommandsTest, WhenNoBrowserAnswersABoxGivesTheAddress) {
  int tries = 0;
  set_url_opener([&](const QUrl&) {
    ++tries;
    // Returning false stands for a desktop with no browser to answer. The opener is tried once,
    // and the box then gives the address for the user to copy.
    return false;
  });
  find_menu_action(&window_.widget_, 24351)->trigger();
  EXPECT_EQ(tries, 1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].owner, &window_.widget_);
  EXPECT_EQ(boxes_[0].icon, BoxIcon::Warning);
  EXPECT_EQ(boxes_[0].buttons, BoxButtons::Ok);
  EXPECT_TRUE(boxes_[0].text.contains(kMakerWebAddress))
      << boxes_[0].text.toStdString();
}

TEST_F(MenuCommandsTest, NumbersThatAreNotMenuCommandsAreLeftAlone) {
  // Mostly the neighbours of the valid ranges: 102 and 107 around 103 to 106, 300 and 429 around
  // the programs, 808 and 814 around the Options items, 24340 and 24352 around Help. run() answers
  // false for them and does nothing.
  for (const int id :
       {0, 2, 9, 102, 107, 300, 429, 808, 814, 24340, 24352, 500, 609}) {
    EXPECT_FALSE(window_.commands().run(id)) << id;
  }
  EXPECT_TRUE(backend_.sent().empty());
  EXPECT_EQ(window_.close_requests_, 0);
}

}  // namespace
}  // namespace tarvel::testing
