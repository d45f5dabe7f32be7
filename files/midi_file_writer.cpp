// Writing a format 0 Standard MIDI File: the header, then one track with
// its name, the tempo changes and the messages, each status written out
// (no running status), and End of Track.
#include <algorithm>

#include "files/midi_file.h"
#include "files/midi_file_format.h"
#include "platform/midi_protocol.h"

namespace tarvel {
namespace {

using namespace midi_file;

void put_be(std::vector<uint8_t>& out, uint32_t value, int width) {
  for (int i = width - 1; i >= 0; --i)
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void put_quantity(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t groups[4];
  int count = 0;
  do {
    groups[count++] = value & kQuantityBits;
    value >>= 7;
  } while (value != 0 && count < kMaxQuantityBytes);
  for (int i = count - 1; i >= 0; --i)
    out.push_back(
        static_cast<uint8_t>(groups[i] | (i > 0 ? kQuantityContinues : 0)));
}

// Delta times longer than a quantity holds (over 2^28 ticks) go in steps,
// each on an empty text event.
class TrackBytes {
 public:
  void delta_to(int64_t tick) {
    int64_t delta = std::max<int64_t>(tick - at_, 0);
    while (delta > kLargestQuantity) {
      put_quantity(bytes_, kLargestQuantity);
      bytes_.insert(bytes_.end(), {kMeta, kMetaText, 0x00});
      delta -= kLargestQuantity;
    }
    put_quantity(bytes_, static_cast<uint32_t>(delta));
    at_ = std::max(at_, tick);
  }
  void meta(uint8_t type, const std::vector<uint8_t>& body) {
    bytes_.push_back(kMeta);
    bytes_.push_back(type);
    put_quantity(bytes_, static_cast<uint32_t>(body.size()));
    bytes_.insert(bytes_.end(), body.begin(), body.end());
  }
  void message(uint32_t packed) {
    const ShortMessage message(packed);
    bytes_.push_back(message.status());
    bytes_.push_back(message.data1() & kDataMax);
    if (channel_message_length(message.status()) == 3)
      bytes_.push_back(message.data2() & kDataMax);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int64_t at_ = 0;
};

}  // namespace

std::vector<uint8_t> midi_file_bytes(const MidiTrackToWrite& track) {
  TrackBytes body;
  body.delta_to(0);
  body.meta(kMetaTrackName,
            std::vector<uint8_t>(track.name.begin(), track.name.end()));
  // Tempo changes go before the messages of their tick.
  std::size_t next_tempo = 0;
  auto tempos_up_to = [&](int64_t tick) {
    for (; next_tempo < track.tempos.size() &&
           track.tempos[next_tempo].tick <= tick;
         ++next_tempo) {
      const MidiTempo& tempo = track.tempos[next_tempo];
      body.delta_to(tempo.tick);
      body.meta(kMetaTempo, {static_cast<uint8_t>(tempo.us_per_quarter >> 16),
                             static_cast<uint8_t>(tempo.us_per_quarter >> 8),
                             static_cast<uint8_t>(tempo.us_per_quarter)});
    }
  };
  for (const MidiFileMessage& m : track.messages) {
    tempos_up_to(m.tick);
    body.delta_to(m.tick);
    body.message(m.message);
  }
  tempos_up_to(track.end_tick);
  body.delta_to(track.end_tick);
  body.meta(kMetaEndOfTrack, {});

  std::vector<uint8_t> out;
  out.insert(out.end(), {'M', 'T', 'h', 'd'});
  put_be(out, 6, 4);
  put_be(out, 0, 2);  // format 0
  put_be(out, 1, 2);  // one track
  put_be(out, track.division, 2);
  out.insert(out.end(), {'M', 'T', 'r', 'k'});
  put_be(out, static_cast<uint32_t>(body.bytes().size()), 4);
  out.insert(out.end(), body.bytes().begin(), body.bytes().end());
  return out;
}

}  // namespace tarvel
