/*
 * Finds the tip for one control of the layout by searching two constant tables. The rhythm boxes
 * are tried first, and their tip is put together from a note value and one shared rule. The other
 * controls are matched by the scope of their table entry: by identifier in any panel, by one exact
 * identifier, or by text. The first match wins, and a control that matches nothing gets an empty
 * string.
 */
#include "app/controls/control_tooltips.h"

#include <QString>
#include <array>
#include <cstring>

#include "resources/control_ids.h"
#include "resources/dialog_template.h"

namespace tarvel {
namespace {

// Tells control_tooltip how to compare an entry: Panel matches the same control in whichever panel
// it stands, Global one identifier exactly, and Label the text.
enum class Scope { Panel, Global, Label };

struct ControlTip {
  Scope scope;
  int id;            // panel 0's for a panel's control
  const char* text;  // a label's, which has no identifier
  const char* tip;
};

// Every rhythm value's box tells the same rule after its note value.
struct RhythmTip {
  int id;  // panel 0's
  const char* note_value;
};

constexpr const char* kRhythmRule =
    ": each step lasts one of the ticked note values, picked at random";

constexpr std::array<RhythmTip, 7> kRhythmTips = {{
    {kIdRhythm32, "32nd notes"},
    {kIdRhythm16T, "16th-note triplets"},
    {kIdRhythm16, "16th notes"},
    {kIdRhythm8T, "8th-note triplets"},
    {kIdRhythm8, "8th notes"},
    {kIdRhythm4T, "Quarter-note triplets"},
    {kIdRhythm4, "Quarter notes"},
}};

// Shared by two entries of kTips, so the edit and its label give the same tip.
constexpr const char* kCrescendoTip =
    "Crescendo: added to a note's velocity each time the pattern plays it "
    "again, -99 to 99 (type a number and press Enter)";

constexpr std::array<ControlTip, 8> kTips = {{
    {Scope::Panel, kIdOnRestarts, nullptr,
     "Every key pressed starts the pattern again from its beginning"},
    {Scope::Panel, kIdOffRestarts, nullptr,
     "Every key released starts the pattern again from its beginning"},
    {Scope::Panel, kIdCrescendoEdit, nullptr, kCrescendoTip},
    {Scope::Label, kNoControlId, "Crescendo", kCrescendoTip},
    {Scope::Global, kIdTempoScrollBar, nullptr,
     "Tempo, 25 to 250 BPM: drag, click an arrow (1 BPM) or beside the "
     "thumb (6 BPM)"},
    {Scope::Global, kIdQuantize, nullptr,
     "A new chord's first note waits for the next beat of a grid that fits "
     "the ticked note values"},
    {Scope::Global, kIdStart, nullptr,
     "Starts the arpeggiators (F5 starts and stops)"},
    {Scope::Global, kIdStop, nullptr,
     "Stops the arpeggiators and ends their notes (F5 starts and stops)"},
}};

}  // namespace

QString control_tooltip(const ControlTemplate& control) {
  // panel_of gives a negative number when the identifier is not this control's in some panel, so
  // one entry with panel 0's identifier serves all panels.
  for (const RhythmTip& rhythm : kRhythmTips)
    if (panel_of(control.id, rhythm.id) >= 0)
      return QString::fromLatin1(rhythm.note_value) +
             QString::fromLatin1(kRhythmRule);
  for (const ControlTip& tip : kTips) {
    switch (tip.scope) {
      case Scope::Panel:
        if (panel_of(control.id, tip.id) >= 0)
          return QString::fromLatin1(tip.tip);
        break;
      case Scope::Global:
        if (control.id == tip.id) return QString::fromLatin1(tip.tip);
        break;
      case Scope::Label:
        // kNoControlId alone does not tell one label from another, so the text decides. The null
        // check must come before strcmp, which may not be given a null pointer.
        if (control.id == kNoControlId && control.text &&
            std::strcmp(control.text, tip.text) == 0)
          return QString::fromLatin1(tip.tip);
        break;
    }
  }
  return {};
}

}  // namespace tarvel
