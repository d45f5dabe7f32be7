// Each control of the main window writes its own field and shows it.
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <cctype>
#include <functional>
#include <string>

#include "resources/control_ids.h"
#include "tests/app/window_fixture.h"

namespace tarvel {
namespace {

enum class Action { Click, Choose, TypeAndEnter, LineRight };

// One row of the table: the control to work, how to work it, and the field to read afterwards.
// index and text matter just for the action noted beside them; other rows hold 0 and an empty
// text.
struct FieldCase {
  const char* what;
  int id;
  Action action;
  int index;         // Choose
  const char* text;  // TypeAndEnter
  // Returns int so that flags, numbers and atomic fields can all be compared with expected.
  std::function<int(const DllData&, const ArpObject*)> field;
  int expected;
  // Runs before the window opens, for rows whose field already holds the expected value by
  // default.
  std::function<void(DllData&)> prepare = nullptr;
};

using D = const DllData&;
using O = const ArpObject*;

// A panel's control has the id of panel 0's plus the panel number: 8T starts at 230, so panel 3
// has 233. The expected value depends on the start state: "16" and MIDI Thru begin ticked, so a
// click gives 0. A channel is stored as its list index minus one, so entry 0 gives -1 and entry 16
// gives 15. The tempo is kept in hundredths: typing 99 gives 9900, and one step right from 120
// gives 12100. Stop and Internal are first set the other way, or their click would prove nothing.
const FieldCase kFieldCases[] = {
    {"4 of panel 0", 220, Action::Click, 0, "",
     [](D, O o) { return o[0].use_4.load(); }, 1},
    {"4T of panel 1", 201, Action::Click, 0, "",
     [](D, O o) { return o[1].use_4t.load(); }, 1},
    {"8 of panel 2", 212, Action::Click, 0, "",
     [](D, O o) { return o[2].use_8.load(); }, 1},
    {"8T of panel 3", 233, Action::Click, 0, "",
     [](D, O o) { return o[3].use_8t.load(); }, 1},
    {"16 of panel 0", 240, Action::Click, 0, "",
     [](D, O o) { return o[0].use_16.load(); }, 0},
    {"16T of panel 1", 251, Action::Click, 0, "",
     [](D, O o) { return o[1].use_16t.load(); }, 1},
    {"32 of panel 2", 262, Action::Click, 0, "",
     [](D, O o) { return o[2].use_32.load(); }, 1},
    {"On restarts of panel 3", 207, Action::Click, 0, "",
     [](D, O o) { return o[3].on_restarts.load(); }, 1},
    {"Off restarts of panel 0", 214, Action::Click, 0, "",
     [](D, O o) { return o[0].off_restarts.load(); }, 1},
    {"pattern of panel 1", 291, Action::Choose, 5, "",
     [](D, O o) { return o[1].pattern.load(); }, 5},
    {"length of panel 2", 272, Action::Choose, 0, "",
     [](D, O o) { return o[2].length_mode.load(); }, 0},
    {"octaves of panel 3", 283, Action::Choose, 3, "",
     [](D, O o) { return o[3].octaves.load(); }, 3},
    {"channel Not active", 500, Action::Choose, 0, "",
     [](D, O o) { return o[0].channel.load(); }, -1},
    {"channel MIDI Ch 16", 503, Action::Choose, 16, "",
     [](D, O o) { return o[3].channel.load(); }, 15},
    {"MIDI Thru", 208, Action::Click, 0, "",
     [](D d, O) { return int{d.midi_thru}; }, 0},
    {"Sustain Ped", 209, Action::Click, 0, "",
     [](D d, O) { return int{d.sustain_pedal}; }, 1},
    {"Quantize", 218, Action::Click, 0, "",
     [](D d, O) { return int{d.quantize}; }, 1},
    {"Start", 609, Action::Click, 0, "", [](D d, O) { return int{d.stopped}; },
     0},
    {"Stop", 614, Action::Click, 0, "", [](D d, O) { return int{d.stopped}; },
     1, [](DllData& d) { d.stopped = 0; }},
    {"External", 617, Action::Click, 0, "",
     [](D d, O) { return int{d.external_sync}; }, 1},
    {"Internal", 616, Action::Click, 0, "",
     [](D d, O) { return int{d.external_sync}; }, 0,
     [](DllData& d) { d.external_sync = 1; }},
    {"Crescendo of panel 1", 819, Action::TypeAndEnter, 0, "12",
     [](D, O o) { return o[1].crescendo.load(); }, 12},
    {"Transpose of panel 2", 830, Action::TypeAndEnter, 0, "-7",
     [](D, O o) { return o[2].transpose.load(); }, -7},
    {"tempo edit", 624, Action::TypeAndEnter, 0, "99",
     [](D d, O) { return int{d.tempo_x100}; }, 9900},
    {"tempo scroll bar", 619, Action::LineRight, 0, "",
     [](D d, O) { return int{d.tempo_x100}; }, 12100},
};

class ControlFieldTest : public WindowTest,
                         public ::testing::WithParamInterface<FieldCase> {};

// Reads the field from the record, not from the control, so a control that merely looks changed
// fails.
TEST_P(ControlFieldTest, TheControlWritesItsField) {
  const FieldCase& c = GetParam();
  // Comes before open_window(), so the window starts from the prepared record.
  if (c.prepare) c.prepare(data_);
  open_window();
  switch (c.action) {
    case Action::Click: click(c.id); break;
    case Action::Choose: choose(c.id, c.index); break;
    case Action::TypeAndEnter:
      type_and_enter(c.id, QString::fromLatin1(c.text));
      break;
    case Action::LineRight:
      // One single step, the same action as a click on the bar's arrow.
      scroll_bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      break;
  }
  EXPECT_EQ(c.field(data_, objects_), c.expected);
}

INSTANTIATE_TEST_SUITE_P(EveryControl, ControlFieldTest,
                         ::testing::ValuesIn(kFieldCases),
                         [](const ::testing::TestParamInfo<FieldCase>& info) {
                           // GoogleTest takes no spaces or punctuation in these names, so "4T of
                           // panel 1" becomes "4Tofpanel1". Names must stay unique, so two rows
                           // may not differ in such characters alone.
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p)))
                               name += *p;
                           return name;
                         });

class ControlFieldsTest : public WindowTest {};

TEST_F(ControlFieldsTest, ToggleBoxesShowTheirFieldAndFlipBack) {
  open_window();
  // Rhythm and restart boxes from different panels, with Sustain Ped and Quantize. Each is
  // compared with its own state before the click, so it does not matter that 240 begins ticked.
  for (int id : {220, 201, 212, 233, 240, 251, 262, 207, 214, 209, 218}) {
    SCOPED_TRACE(id);
    const bool before = checked(id);
    click(id);
    EXPECT_NE(checked(id), before);
    click(id);
    EXPECT_EQ(checked(id), before);
  }
  // Two clicks bring the record back to its defaults as well, not just the boxes.
  EXPECT_EQ(objects_[0].use_4, 0);
  EXPECT_EQ(objects_[0].use_16, 1);
}

TEST_F(ControlFieldsTest, BoxesShowTheRecordNotTheirOwnState) {
  // A box shows what the record holds, not what a click would make of it.
  open_window();
  // Written behind the window's back, so the box can learn of it just through refresh_panels().
  objects_[2].use_8t = 1;
  window().refresh_panels();
  EXPECT_TRUE(checked(232));
  // The click turns the record's 1 into 0. A box that went by a stale, unticked state of its own
  // would write 1 again.
  click(232);
  EXPECT_EQ(objects_[2].use_8t, 0);
  EXPECT_FALSE(checked(232));
}

TEST_F(ControlFieldsTest, ListsActOnlyWhenASelectionIsEnded) {
  open_window();
  // Moving the list's index in code leaves the record alone; the notifications are then sent by
  // hand to tell the two apart. Passing over entries must not write the pattern, while ending the
  // selection writes index 4.
  list(290)->setCurrentIndex(4);
  window().command(290, Notification::SelectionChanged);
  EXPECT_EQ(objects_[0].pattern, 0);
  window().command(290, Notification::SelectionEnded);
  EXPECT_EQ(objects_[0].pattern, 4);
}

TEST_F(ControlFieldsTest, AllRhythmBoxesOfAPanelMayBeCleared) {
  open_window();
  click(240);  // "16", the only one ticked
  // These ids are the ones of panel 0, since its panel number adds nothing.
  for (int base : {kIdRhythm32, kIdRhythm16T, kIdRhythm16, kIdRhythm8T,
                   kIdRhythm8, kIdRhythm4T, kIdRhythm4})
    EXPECT_FALSE(checked(base)) << base;
  // The same seven boxes in the record, reached through pointers to members. No other rhythm may
  // be ticked in place of the one cleared.
  for (auto field : {&ArpObject::use_32, &ArpObject::use_16t,
                     &ArpObject::use_16, &ArpObject::use_8t, &ArpObject::use_8,
                     &ArpObject::use_4t, &ArpObject::use_4})
    EXPECT_EQ(objects_[0].*field, 0);
}

TEST_F(ControlFieldsTest, ListsShowTheEntriesInOrder) {
  open_window();
  for (int k = 0; k < 4; ++k) {
    // "Not active" and the 16 channels, so that entry n is channel n.
    ASSERT_EQ(list(500 + k)->count(), 17);
    EXPECT_EQ(list(500 + k)->itemText(0), "Not active");
    EXPECT_EQ(list(500 + k)->itemText(16), "MIDI Ch 16");
    // By default panel k plays on channel k + 1: panel 0 shows "MIDI Ch 1" and panel 3 "MIDI Ch
    // 4".
    EXPECT_EQ(list(500 + k)->currentText(), QString("MIDI Ch %1").arg(k + 1));
    ASSERT_EQ(list(290 + k)->count(), 6);
    EXPECT_EQ(list(290 + k)->itemText(2), "Up-Down");
    EXPECT_EQ(list(290 + k)->itemText(5), "Order Received");
    ASSERT_EQ(list(270 + k)->count(), 3);
    EXPECT_EQ(list(270 + k)->itemText(1), "Stacato");
    EXPECT_EQ(list(270 + k)->currentText(), "Legato");
    ASSERT_EQ(list(280 + k)->count(), 4);
    EXPECT_EQ(list(280 + k)->itemText(3), "4 octaves");
    EXPECT_EQ(list(280 + k)->currentText(), "1 octave");
  }
}

TEST_F(ControlFieldsTest, AFirstRunShowsTheDefaults) {
  open_window();
  // The edit and the scroll bar both show whole beats, 120, while the record counts in hundredths.
  EXPECT_EQ(edit(kIdTempoEdit)->text(), "120");
  EXPECT_EQ(scroll_bar()->value(), 120);
  EXPECT_EQ(data_.timer_interval_ms, 6);
  EXPECT_TRUE(checked(kIdMidiThru));
  EXPECT_FALSE(checked(kIdSustainPed));
  // Start and Stop show one field, stopped, so exactly one of them is ticked.
  EXPECT_TRUE(checked(kIdStop));
  EXPECT_FALSE(checked(kIdStart));
  EXPECT_TRUE(checked(kIdInternal));
  for (int k = 0; k < 4; ++k) {
    // Panel k has its crescendo at 818 + k, its transpose at 828 + k and its "16" box at 240 + k.
    EXPECT_EQ(edit(818 + k)->text(), "0");
    EXPECT_EQ(edit(828 + k)->text(), "0");
    EXPECT_TRUE(checked(240 + k));
  }
}

TEST_F(ControlFieldsTest, CommandsNobodyKnowsAreIgnored) {
  open_window();
  // An id without a control, and then a click on a frame, which has nothing to switch. The default
  // "16" must stay ticked and no message box may come up.
  window().send_command(9999);
  window().command(kIdPanelFrame, Notification::Clicked);
  EXPECT_EQ(objects_[0].use_16, 1);
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace tarvel
