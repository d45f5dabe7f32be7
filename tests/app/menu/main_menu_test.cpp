// The menu "MAIN_MENU": every title, identifier and separator in order,
// the 128 program names, no greyed item, check marks only on the Options
// (Always on top and the four sync choices), and every item
// sending its own command.
#include "app/menu/main_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

namespace tarvel::testing {
namespace {

// One line per entry: "path/text id", "path/-" for a separator; a submenu
// gives its entries under its title.
void describe(const QMenu* menu, const std::string& path,
              std::vector<std::string>& lines) {
  // Entries are taken in menu order and submenus are followed where they stand, so the finished
  // list also fixes the position of each entry.
  for (const QAction* action : menu->actions()) {
    if (action->isSeparator()) {
      lines.push_back(path + "/-");
    } else if (action->menu()) {
      describe(action->menu(), path + "/" + action->text().toStdString(),
               lines);
    } else {
      // The command number travels in the action's data; Load File comes out as "&File/&Load File
      // 105".
      lines.push_back(path + "/" + action->text().toStdString() + " " +
                      std::to_string(action->data().toInt()));
    }
  }
}

// Expects each title on the bar to open a menu, since its actions are read straight away.
std::vector<std::string> describe(const QMenuBar* bar) {
  std::vector<std::string> lines;
  for (const QAction* title : bar->actions())
    describe(title->menu(), title->text().toStdString(), lines);
  return lines;
}

// Each row is a family title followed by its eight programs. Order carries meaning: the command is
// 301 + 8 * row + column - 1, so "Tenor Sax" in row 8, column 3 is 301 + 64 + 2 = 367. Moving a
// name changes the number it is expected to send.
const char* const kFamilies[16][9] = {
    {"Piano", "Ac Gr Piano", "Br Ac Piano", "El Gr Piano", "Honky Piano",
     "El Piano 1", "El Piano 2", "Harpsichord", "Clavinet"},
    {"Chromatic Perc", "Celesta", "Glockenspiel", "Music Box", "Vibraphone",
     "Marimba", "Xylophone", "Tubular Bells", "Dulcimer"},
    {"Organ", "Draw Organ", "Perc Organ", "Rock Organ", "Church Organ",
     "Reed Organ", "Accordion", "Harmonica", "Tango Acordion"},
    {"Guitar", "Ac Guit Nyl", "Ac Guit Steel", "El Guit Jazz", "El Guit Clean",
     "El Guit Mute", "Overdr Guit", "Dist Guit", "Guit Harmonics"},
    {"Bass", "Ac Bass", "El Bass Fing", "El Bass Pick", "Fretless Bass",
     "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2"},
    {"Strings", "Violin", "Viola", "Cello", "Contrabass", "Trem Strings",
     "Pizz Strings", "Orch Harp", "Timpani"},
    {"Ensemble", "String Ens 1", "String Ens 2", "Syn String 1", "Syn String 2",
     "Choir Aahs", "Voice Oohs", "Synth Voice", "Orch Hit"},
    {"Brass", "Trumpet", "Trombone", "Tuba", "Muted Trpt", "French Horn",
     "Brass Section", "SynthBrass 1", "SynthBrass 2"},
    {"Reed", "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe",
     "English Horn", "Bassoon", "Clarinet"},
    {"Pipe", "Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle",
     "Shakuhachi", "Whistle", "Ocarina"},
    {"Synth Lead", "Lead 1 square", "Lead 2 sawtooth", "Lead 3 calliope",
     "Lead 4 chiff", "Lead 5 charang", "Lead 6 voice", "Lead 7 fifths",
     "Lead 8 bass+lead"},
    {"Synth Pad", "Pad 1 new age", "Pad 2 warm", "Pad 3 polysynth",
     "Pad 4 choir", "Pad 5 bowed", "Pad 6 metallic", "Pad 7 halo",
     "Pad 8 sweep"},
    {"Synth Effects", "FX 1 rain", "FX 2 soundtrack", "FX 3 crystal",
     "FX 4 atmosphere", "FX 5 brightness", "FX 6 golblins", "FX 7 echoes",
     "FX 8 sci-fi"},
    {"Ethnic", "Sitar", "Banjo", "Shamisen", "Koto", "Kalimba", "Bag pipe",
     "Fiddle", "Shanai"},
    {"Percussive", "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock",
     "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal"},
    {"Sound Effects", "Guit Fret Noise", "Breath Noise", "Seashore",
     "Bird Tweet", "Telephone Ring", "Helicopter", "Applause", "Gunshot"},
};

std::vector<std::string> expected_menu() {
  std::vector<std::string> lines = {
      "&File/&Load File 105",
      "&File/&Save File 106",
      "&File/-",
      "&File/&Exit 1",
      "&Options/&Show Objects/&1 object 809",
      "&Options/&Show Objects/&2 objects 810",
      "&Options/&Show Objects/&3 objects 811",
      "&Options/&Show Objects/&Whole Screen 812",
      "&Options/&Always on top 813",
      "&Options/-",
      "&Options/&Follow JACK Transport 840",
      "&Options/&Tempo Master 841",
      "&Options/Ableton &Link 842",
      "&Options/Send MIDI &Clock 843",
      "&MIDI/&MIDI Setup... 104",
  };
  // The number runs on from one family to the next without a gap, from 301 for the first program
  // to 428 for the last.
  int id = 301;
  for (const auto& family : kFamilies)
    for (int i = 1; i <= 8; ++i)
      lines.push_back(std::string("&MIDI/&Program/") + family[0] + "/" +
                      family[i] + " " + std::to_string(id++));
  for (const char* line :
       {"&MIDI/&Reset Devices \tF12 103", "&Help/&Index 24341",
        "&Help/&Using help 24345", "&Help/-",
        "&Help/&Mossgrove Web Site... 24351", "&Help/-", "&Help/&About 24346"})
    lines.push_back(line);
  return lines;
}

class MainMenu : public ::testing::Test {
 protected:
  // The callback stands in for the main window's command handling: it records each number in sent_
  // instead of acting on it.
  void SetUp() override {
    bar_ = build_main_menu(&window_, [this](int id) { sent_.push_back(id); });
  }

  // findChildren searches at any depth, so the program families and Show Objects are reached
  // without recursion. Actions that open a submenu are left out because they send no command of
  // their own.
  QList<QAction*> command_items() const {
    QList<QAction*> items;
    for (QMenu* menu : window_.findChildren<QMenu*>())
      for (QAction* action : menu->actions())
        if (!action->isSeparator() && !action->menu()) items.push_back(action);
    return items;
  }

  QWidget window_;
  // Owned by window_, its Qt parent, so the fixture doesn't delete it.
  QMenuBar* bar_ = nullptr;
  std::vector<int> sent_;
};

TEST_F(MainMenu, HasEveryItemInOrderWithItsIdentifier) {
  EXPECT_EQ(bar_->objectName(), "MAIN_MENU");
  EXPECT_EQ(bar_->parent(), &window_);
  // Comparing whole lists catches a missing, extra, renamed or moved entry as well as a wrong
  // number.
  EXPECT_EQ(describe(bar_), expected_menu());
}

TEST_F(MainMenu, NothingIsGreyedAndOnlyTheOptionsCarryACheckMark) {
  const QList<QAction*> items = command_items();
  // The 14 are three File items, four Show Objects sizes, Always on top, two MIDI items and four
  // Help items. The 4 are the sync choices and the 128 the programs, 146 in all.
  EXPECT_EQ(items.size(), 14 + 4 + 128);
  for (const QAction* item : items) {
    EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    const int id = item->data().toInt();
    // Checked in both directions: a sync choice that can't carry a mark fails, and so does a
    // program or a window size that can.
    EXPECT_EQ(item->isCheckable(), id == 813 || (id >= 840 && id <= 843))
        << item->text().toStdString();
    EXPECT_FALSE(item->isChecked());
  }
  // Submenu titles are missing from command_items(), so their enabled state is looked at through
  // the menus themselves.
  for (QMenu* menu : window_.findChildren<QMenu*>())
    EXPECT_TRUE(menu->menuAction()->isEnabled());
}

TEST_F(MainMenu, EachItemSendsItsCommandOnce) {
  for (QAction* item : command_items()) {
    // Cleared for each item, so the comparison below fails on a command sent twice as well as on a
    // wrong or missing one.
    sent_.clear();
    item->trigger();
    EXPECT_EQ(sent_, std::vector<int>{item->data().toInt()})
        << item->text().toStdString();
  }
}

// F12 belongs to the main window's accelerator; the item only shows it, so
// one key press cannot run the command twice. Load File, Save File and Exit
// carry the keys every Linux program has for them, and show them.
TEST_F(MainMenu, ResetDevicesShowsF12WithoutAShortcutOfItsOwn) {
  // Qt shows the text after a tab in the shortcut column without binding the key, which is how the
  // item can display F12 and still have an empty shortcut().
  QAction* reset = find_menu_action(&window_, 103);
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->text(), "&Reset Devices \tF12");
  const std::map<int, QString> standard_keys = {
      {105, "Ctrl+O"}, {106, "Ctrl+S"}, {1, "Ctrl+Q"}};
  for (const QAction* item : command_items()) {
    const auto key = standard_keys.find(item->data().toInt());
    // Items outside the map must have an empty shortcut, so a key given to another item by mistake
    // fails here, Reset Devices included.
    EXPECT_EQ(item->shortcut().toString(),
              key == standard_keys.end() ? QString() : key->second)
        << item->text().toStdString();
  }
  // The items' own texts are as they were.
  EXPECT_EQ(find_menu_action(&window_, 105)->text(), "&Load File");
  EXPECT_EQ(find_menu_action(&window_, 1)->text(), "&Exit");
}

TEST_F(MainMenu, ItemsAreFoundByCommandNumber) {
  // Takes in both ends of the program range, 301 and 428, and one number from its middle.
  for (const int id : {1, 103, 104, 105, 106, 301, 367, 428, 809, 812, 813,
                       24341, 24345, 24346, 24351}) {
    const QAction* item = find_menu_action(&window_, id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_EQ(item->data().toInt(), id);
  }
  // 300 and 429 lie just outside the program range. 0 is what toInt() gives for an action that
  // carries no data, so looking it up must not turn up a separator or a submenu title.
  EXPECT_EQ(find_menu_action(&window_, 300), nullptr);
  EXPECT_EQ(find_menu_action(&window_, 429), nullptr);
  EXPECT_EQ(find_menu_action(&window_, 0), nullptr);
  EXPECT_EQ(find_menu_action(&window_, 367)->text(), "Tenor Sax");
}

}  // namespace
}  // namespace tarvel::testing
