/*
 * Checks the window's two layouts, in dialog units, against literal tables and numbers kept here,
 * without opening a window. For "ArpeggioW95" an expected row is moved to its panel, replaced
 * where a deviation is listed, and compared with the control of the same identifier. Labels have
 * no identifier and are found by text and place instead. "ArpeggioW31" is compared with the first
 * layout control by control for identifier, kind and text, and then by the measures in which it
 * differs. A deliberate change to a layout therefore needs the matching change in these tables.
 */
#include "resources/main_window_templates.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace tarvel {
namespace {

// The defaulted comparison covers all four numbers, so one EXPECT_EQ checks a whole rectangle.
struct Rect {
  int x, y, width, height;
  bool operator==(const Rect&) const = default;
};

// The test library finds this operator through Rect's namespace and prints a mismatch as, say,
// "10,9,60,177".
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.x << "," << r.y << "," << r.width << "," << r.height;
}

Rect rect_of(const ControlTemplate& c) {
  return {c.x, c.y, c.width, c.height};
}

// Returns the first match as a pointer into the layout, or null when no control has the
// identifier.
const ControlTemplate* find_id(const DialogTemplate& layout, int id) {
  for (const ControlTemplate& c : layout.controls)
    if (c.id == id) return &c;
  return nullptr;
}

// A label has no identifier; panel k's is the one with its text inside the
// panel's frame.
const ControlTemplate* find_label(const DialogTemplate& layout,
                                  const char* text, int panel) {
  // Panel k takes x from 10 + 70k up to but not including 80 + 70k, so panel 3 covers 220 to 289.
  // The text is tested for null before a std::string is made from it, which null would not allow.
  for (const ControlTemplate& c : layout.controls)
    if (c.id == kNoControlId && c.text && std::string(c.text) == text &&
        c.x >= 10 + 70 * panel && c.x < 80 + 70 * panel)
      return &c;
  return nullptr;
}

// One expected control. A null text means that the control shows none.
struct Row {
  int id;  // panel 0
  ControlKind kind;
  const char* text;
  Rect rect;
};

// Panel 0 of "ArpeggioW95", which the others repeat 70 units further right
// but for kW95Deviations: each control's identifier, kind, text and
// rectangle in dialog units.
const Row kPanel0[] = {
    {814, ControlKind::GrayFrame, nullptr, {10, 9, 60, 177}},
    {500, ControlKind::DropDownList, nullptr, {15, 13, 51, 158}},
    {290, ControlKind::DropDownList, nullptr, {15, 28, 51, 76}},
    {280, ControlKind::DropDownList, nullptr, {15, 43, 51, 65}},
    {270, ControlKind::DropDownList, nullptr, {15, 58, 51, 48}},
    {260, ControlKind::CheckBox, "32", {17, 79, 21, 12}},
    {250, ControlKind::CheckBox, "16T", {43, 85, 23, 12}},
    {240, ControlKind::CheckBox, "16", {17, 91, 21, 12}},
    {230, ControlKind::CheckBox, "8T", {43, 97, 21, 12}},
    {210, ControlKind::CheckBox, "8", {17, 103, 21, 12}},
    {200, ControlKind::CheckBox, "4T", {43, 109, 21, 12}},
    {220, ControlKind::CheckBox, "4", {17, 115, 23, 12}},
    {818, ControlKind::Edit, nullptr, {51, 130, 16, 10}},
    {828, ControlKind::Edit, nullptr, {51, 146, 16, 10}},
    {204, ControlKind::CheckBox, "On restarts", {17, 159, 49, 12}},
    {214, ControlKind::CheckBox, "Off restarts", {17, 171, 49, 12}},
};

// These controls occur once, so their identifiers are used as they stand, with no panel number
// added.
const Row kGlobals[] = {
    {608, ControlKind::GroupBox, "Control", {10, 194, 60, 42}},
    {609, ControlKind::RadioButton, "Start", {24, 205, 34, 12}},
    {614, ControlKind::RadioButton, "Stop", {24, 219, 34, 12}},
    {619, ControlKind::HorizontalScrollBar, nullptr, {98, 206, 74, 9}},
    {624, ControlKind::Edit, nullptr, {176, 205, 16, 11}},
    {616, ControlKind::RadioButton, "Internal", {233, 205, 37, 12}},
    {617, ControlKind::RadioButton, "External", {233, 219, 37, 12}},
    {208, ControlKind::CheckBox, "MIDI Thru", {78, 227, 42, 12}},
    {209, ControlKind::CheckBox, "Sustain Ped", {124, 227, 50, 12}},
    {218, ControlKind::CheckBox, "Quantize", {176, 227, 41, 12}},
};

// The rows where panels 1 to 3 do not simply repeat panel 0 in "ArpeggioW95".
struct Deviation {
  // Already includes the panel number: 215 is row 214 in panel 1.
  int id;  // of that panel
  Rect rect;
};
// Each rectangle is complete and already in its panel's place; it replaces the shifted one and is
// not added to it. Control 221, for example, would be 23 wide as a copy of 220, but is 21.
const Deviation kW95Deviations[] = {
    {221, {87, 115, 21, 12}},  {222, {157, 115, 21, 12}},
    {223, {227, 115, 21, 12}}, {215, {87, 171, 50, 12}},
    {501, {85, 13, 51, 159}},  {502, {155, 13, 51, 160}},
    {503, {225, 13, 51, 160}}, {291, {85, 28, 51, 75}},
    {292, {155, 28, 51, 71}},  {293, {225, 28, 51, 79}},
    {281, {85, 43, 51, 66}},   {282, {155, 43, 51, 66}},
    {283, {225, 43, 51, 66}},  {271, {85, 58, 51, 53}},
    {272, {155, 58, 51, 49}},  {273, {225, 58, 51, 48}},
};

// The rectangle is taken by value, so the table row stays as it is. For panel 2, x = 15 becomes
// 155.
Rect shifted(Rect r, int panel) {
  r.x += 70 * panel;
  return r;
}

TEST(MainWindowTemplates, NamesTitlesPlacesAndSizes) {
  const DialogTemplate& w95 = main_window_template(WindowVariant::W95);
  const DialogTemplate& w31 = main_window_template(WindowVariant::W31);
  // Wrapping one side in std::string compares the characters and not the pointers.
  EXPECT_EQ(std::string(w95.name), "ArpeggioW95");
  EXPECT_EQ(std::string(w31.name), "ArpeggioW31");
  for (const DialogTemplate* layout : {&w95, &w31}) {
    EXPECT_EQ(std::string(layout->title), "Tarvel MIDI Arpeggiator");
    EXPECT_EQ(layout->width, 290);
    EXPECT_EQ(layout->height, 255);
  }
  EXPECT_EQ(w95.x, 4);
  EXPECT_EQ(w95.y, 17);
  EXPECT_EQ(w31.x, 7);
  EXPECT_EQ(w31.y, 18);
}

TEST(MainWindowTemplates, EveryPanelRepeatsPanelZeroWithItsDeviations) {
  const DialogTemplate& layout = main_window_template(WindowVariant::W95);
  for (int k = 0; k < 4; ++k) {
    for (const Row& row : kPanel0) {
      // A control's identifiers run on from panel to panel, so row 500 is 503 in panel 3.
      const ControlTemplate* c = find_id(layout, row.id + k);
      // ASSERT ends the test here, before the null pointer would be read below.
      ASSERT_NE(c, nullptr) << row.id + k;
      EXPECT_EQ(c->kind, row.kind) << row.id + k;
      EXPECT_EQ(c->text == nullptr, row.text == nullptr) << row.id + k;
      if (row.text) {
        EXPECT_EQ(std::string(c->text), row.text);
      }
      // The regular place comes first, and a listed deviation then overrides it.
      Rect expected = shifted(row.rect, k);
      for (const Deviation& d : kW95Deviations)
        if (d.id == row.id + k) expected = d.rect;
      EXPECT_EQ(rect_of(*c), expected) << "control " << row.id + k;
    }
    // The two labels are missing from kPanel0 because they have no identifier to look up.
    const ControlTemplate* crescendo = find_label(layout, "Crescendo", k);
    const ControlTemplate* transpose = find_label(layout, "Transpose", k);
    ASSERT_NE(crescendo, nullptr);
    ASSERT_NE(transpose, nullptr);
    EXPECT_EQ(crescendo->kind, ControlKind::Label);
    // Panel 3 breaks the pattern by one unit: 13 + 70 * 3 would be 223, but the label is at 222.
    // "Transpose" keeps to 223.
    EXPECT_EQ(rect_of(*crescendo),
              (Rect{k == 3 ? 222 : 13 + 70 * k, 131, 39, 8}));
    EXPECT_EQ(rect_of(*transpose), (Rect{13 + 70 * k, 147, 39, 8}));
  }
}

TEST(MainWindowTemplates, GlobalControls) {
  const DialogTemplate& layout = main_window_template(WindowVariant::W95);
  for (const Row& row : kGlobals) {
    const ControlTemplate* c = find_id(layout, row.id);
    ASSERT_NE(c, nullptr) << row.id;
    EXPECT_EQ(c->kind, row.kind) << row.id;
    // The scroll bar and the tempo edit have no text in the table, so their text is not compared.
    if (row.text) {
      EXPECT_EQ(std::string(c->text), row.text);
    }
    EXPECT_EQ(rect_of(*c), row.rect) << row.id;
  }
  // The tempo and sync frames are not in kGlobals; this set checks them by title alone, whatever
  // their order.
  std::set<std::string> groups;
  for (const ControlTemplate& c : layout.controls)
    if (c.kind == ControlKind::GroupBox) groups.insert(c.text);
  EXPECT_EQ(groups,
            (std::set<std::string>{"Control", "Tempo in BPM", "Sync Source"}));
}

TEST(MainWindowTemplates, BothLayoutsHaveTheSameControlsAndTexts) {
  const DialogTemplate& w95 = main_window_template(WindowVariant::W95);
  const DialogTemplate& w31 = main_window_template(WindowVariant::W31);
  // The loop below uses one index for both lists, so unequal sizes must end the test first.
  ASSERT_EQ(w95.controls.size(), w31.controls.size());
  std::set<int> ids;
  // Controls are paired by position, so both layouts must also list them in the same order.
  for (size_t i = 0; i < w95.controls.size(); ++i) {
    const ControlTemplate& a = w95.controls[i];
    const ControlTemplate& b = w31.controls[i];
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.text == nullptr, b.text == nullptr);
    if (a.text && b.text) {
      EXPECT_EQ(std::string(a.text), b.text);
    }
    // Labels share kNoControlId and are left out; another identifier may occur once only, or
    // find_id would miss the later control.
    if (a.id != kNoControlId) {
      EXPECT_TRUE(ids.insert(a.id).second) << a.id;
    }
  }
  // Each panel has the 16 rows of kPanel0 and two labels. The other 12 are the 10 rows of kGlobals
  // and the two further group boxes, 84 in all.
  EXPECT_EQ(w95.controls.size(), 4u * 18u + 12u);
}

// Widths by panel number. The other layout has 49 throughout for the first list, and 49 for the
// second except 50 in panel 1.
constexpr std::array<int, 4> kOnRestartsW31 = {47, 49, 51, 47};
constexpr std::array<int, 4> kOffRestartsW31 = {48, 50, 48, 48};

TEST(MainWindowTemplates, TheOlderLayoutDiffersOnlyWhereItIsDrawnSo) {
  const DialogTemplate& w31 = main_window_template(WindowVariant::W31);
  // The edits are 13 high here against 10 and start one or two units higher; the lists are
  // shorter, 38 against 48 to 53 for those from 270.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(rect_of(*find_id(w31, 818 + k)),
              (Rect{51 + 70 * k, 128, 16, 13}));
    EXPECT_EQ(rect_of(*find_id(w31, 828 + k)),
              (Rect{51 + 70 * k, 145, 16, 13}));
    EXPECT_EQ(find_label(w31, "Transpose", k)->y, 148);
    EXPECT_EQ(find_id(w31, 250 + k)->width, 22);
    EXPECT_EQ(find_id(w31, 204 + k)->width, kOnRestartsW31[k]);
    EXPECT_EQ(find_id(w31, 214 + k)->width, kOffRestartsW31[k]);
    EXPECT_EQ(find_id(w31, 270 + k)->height, 38);
    // The list heights vary a little between panels, so a range is checked and not one number.
    EXPECT_GE(find_id(w31, 500 + k)->height, 149);
    EXPECT_LE(find_id(w31, 500 + k)->height, 152);
    EXPECT_GE(find_id(w31, 290 + k)->height, 60);
    EXPECT_LE(find_id(w31, 290 + k)->height, 61);
    EXPECT_GE(find_id(w31, 280 + k)->height, 45);
    EXPECT_LE(find_id(w31, 280 + k)->height, 46);
  }
  EXPECT_EQ(rect_of(*find_id(w31, 624)), (Rect{176, 204, 16, 13}));
  EXPECT_EQ(find_id(w31, 609)->x, 23);
  EXPECT_EQ(find_id(w31, 614)->x, 23);
  EXPECT_EQ(find_id(w31, 209)->width, 48);
  EXPECT_EQ(find_id(w31, 218)->width, 37);
}

}  // namespace
}  // namespace tarvel
