/*
 * Builds the menu bar as a tree of constant tables: a submenu entry holds a span over another
 * array, so that array has to stand above the entry that refers to it. The helpers fill the fields
 * that plain, checkable and separator entries leave empty, and kMainMenu exposes the root.
 * Shortcut keys and program names lie outside the tree, and a shortcut is tied to its item by the
 * command number alone.
 */
#include "resources/main_menu_table.h"

#include "resources/command_ids.h"

namespace tarvel {
namespace {

constexpr MenuEntry item(const char* text, int id) {
  return {MenuEntryKind::Item, text, id, {}};
}
// Only the kind differs from item(). The table is constant, so the state behind the check mark has
// to be kept elsewhere.
constexpr MenuEntry check_item(const char* text, int id) {
  return {MenuEntryKind::CheckItem, text, id, {}};
}
// The text is null, so code that walks a menu must look at the kind before it reads the text.
constexpr MenuEntry separator() {
  return {MenuEntryKind::Separator, nullptr, 0, {}};
}

// Access keys differ within one menu, here L, S and E; a new item needs a letter its neighbours
// don't use.
constexpr MenuEntry kFileMenu[] = {
    item("&Load File", kCmdLoadFile),
    item("&Save File", kCmdSaveFile),
    separator(),
    item("&Exit", kCmdExit),
};

constexpr MenuEntry kShowObjectsMenu[] = {
    item("&1 object", kCmdShowOneObject),
    item("&2 objects", kCmdShowTwoObjects),
    item("&3 objects", kCmdShowThreeObjects),
    item("&Whole Screen", kCmdShowWholeScreen),
};

constexpr MenuEntry kOptionsMenu[] = {
    {MenuEntryKind::Submenu, "&Show Objects", 0, kShowObjectsMenu},
    {MenuEntryKind::CheckItem, "&Always on top", kCmdAlwaysOnTop, {}},
    separator(),
    check_item("&Follow JACK Transport", kCmdFollowJackTransport),
    check_item("&Tempo Master", kCmdTempoMaster),
    check_item("Ableton &Link", kCmdAbletonLink),
    check_item("Send MIDI &Clock", kCmdSendMidiClock),
};

// The Program entry has no children although it is a submenu: its content is found by its kind, in
// kProgramFamilies. A program's number is family index times 8 plus place in the family, so
// Violin, first of family 5, is 40.
constexpr MenuEntry kMidiMenu[] = {
    item("&MIDI Setup...", kCmdMidiSetup),
    {MenuEntryKind::ProgramSubmenu, "&Program", 0, {}},
    // The blank before the tab belongs to the item's text.
    item("&Reset Devices \tF12", kCmdResetDevices),
};

constexpr MenuEntry kHelpMenu[] = {
    item("&Index", kCmdHelpIndex),
    item("&Using help", kCmdUsingHelp),
    separator(),
    item("&Mossgrove Web Site...", kCmdWebSite),
    separator(),
    item("&About", kCmdAbout),
};

constexpr MenuEntry kMenuBar[] = {
    {MenuEntryKind::Submenu, "&File", 0, kFileMenu},
    {MenuEntryKind::Submenu, "&Options", 0, kOptionsMenu},
    {MenuEntryKind::Submenu, "&MIDI", 0, kMidiMenu},
    {MenuEntryKind::Submenu, "&Help", 0, kHelpMenu},
};

}  // namespace

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const is otherwise local to its file.
const MenuTemplate kMainMenu = {"MAIN_MENU", kMenuBar};

// The outer braces are the std::array's, the inner ones its elements'. A fourth entry fails to
// compile until kMenuShortcutCount is raised; raising the count alone leaves an entry with id 0
// and null keys.
const std::array<MenuShortcut, kMenuShortcutCount> kMenuShortcuts = {{
    {kCmdLoadFile, "Ctrl+O"},
    {kCmdSaveFile, "Ctrl+S"},
    {kCmdExit, "Ctrl+Q"},
}};

// General MIDI programs 0 to 127 in order, as the menu spells them.
const std::array<ProgramFamily, kProgramFamilyCount> kProgramFamilies = {{
    {"Piano",
     {"Ac Gr Piano", "Br Ac Piano", "El Gr Piano", "Honky Piano", "El Piano 1",
      "El Piano 2", "Harpsichord", "Clavinet"}},
    {"Chromatic Perc",
     {"Celesta", "Glockenspiel", "Music Box", "Vibraphone", "Marimba",
      "Xylophone", "Tubular Bells", "Dulcimer"}},
    {"Organ",
     {"Draw Organ", "Perc Organ", "Rock Organ", "Church Organ", "Reed Organ",
      "Accordion", "Harmonica", "Tango Acordion"}},
    {"Guitar",
     {"Ac Guit Nyl", "Ac Guit Steel", "El Guit Jazz", "El Guit Clean",
      "El Guit Mute", "Overdr Guit", "Dist Guit", "Guit Harmonics"}},
    {"Bass",
     {"Ac Bass", "El Bass Fing", "El Bass Pick", "Fretless Bass", "Slap Bass 1",
      "Slap Bass 2", "Synth Bass 1", "Synth Bass 2"}},
    {"Strings",
     {"Violin", "Viola", "Cello", "Contrabass", "Trem Strings", "Pizz Strings",
      "Orch Harp", "Timpani"}},
    {"Ensemble",
     {"String Ens 1", "String Ens 2", "Syn String 1", "Syn String 2",
      "Choir Aahs", "Voice Oohs", "Synth Voice", "Orch Hit"}},
    {"Brass",
     {"Trumpet", "Trombone", "Tuba", "Muted Trpt", "French Horn",
      "Brass Section", "SynthBrass 1", "SynthBrass 2"}},
    {"Reed",
     {"Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe",
      "English Horn", "Bassoon", "Clarinet"}},
    {"Pipe",
     {"Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle", "Shakuhachi",
      "Whistle", "Ocarina"}},
    {"Synth Lead",
     {"Lead 1 square", "Lead 2 sawtooth", "Lead 3 calliope", "Lead 4 chiff",
      "Lead 5 charang", "Lead 6 voice", "Lead 7 fifths", "Lead 8 bass+lead"}},
    {"Synth Pad",
     {"Pad 1 new age", "Pad 2 warm", "Pad 3 polysynth", "Pad 4 choir",
      "Pad 5 bowed", "Pad 6 metallic", "Pad 7 halo", "Pad 8 sweep"}},
    {"Synth Effects",
     {"FX 1 rain", "FX 2 soundtrack", "FX 3 crystal", "FX 4 atmosphere",
      "FX 5 brightness", "FX 6 golblins", "FX 7 echoes", "FX 8 sci-fi"}},
    {"Ethnic",
     {"Sitar", "Banjo", "Shamisen", "Koto", "Kalimba", "Bag pipe", "Fiddle",
      "Shanai"}},
    {"Percussive",
     {"Tinkle Bell", "Agogo", "Steel Drums", "Woodblock", "Taiko Drum",
      "Melodic Tom", "Synth Drum", "Reverse Cymbal"}},
    {"Sound Effects",
     {"Guit Fret Noise", "Breath Noise", "Seashore", "Bird Tweet",
      "Telephone Ring", "Helicopter", "Applause", "Gunshot"}},
}};

}  // namespace tarvel
