// The entries of the panels' drop-down lists, in list order. A list's
// selection index is the value its field stores (the channel list's index
// is the channel plus one).
#pragma once

#include <array>
#include <span>

namespace tarvel {

inline constexpr std::array<const char*, 17> kChannelEntries = {
    "Not active", "MIDI Ch 1",  "MIDI Ch 2",  "MIDI Ch 3",  "MIDI Ch 4",
    "MIDI Ch 5",  "MIDI Ch 6",  "MIDI Ch 7",  "MIDI Ch 8",  "MIDI Ch 9",
    "MIDI Ch 10", "MIDI Ch 11", "MIDI Ch 12", "MIDI Ch 13", "MIDI Ch 14",
    "MIDI Ch 15", "MIDI Ch 16"};

inline constexpr std::array<const char*, 6> kPatternEntries = {
    "Up", "Down", "Up-Down", "Down-Up", "Random", "Order Received"};

inline constexpr std::array<const char*, 3> kLengthEntries = {
    "Very Short", "Stacato", "Legato"};

inline constexpr std::array<const char*, 4> kOctaveEntries = {
    "1 octave", "2 octaves", "3 octaves", "4 octaves"};

}  // namespace tarvel
