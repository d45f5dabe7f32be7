// Reading a Standard MIDI File: the header chunk, then the track chunks,
// each a run of delta times and events with running status. Every length
// is checked against the bytes that are there before it is used.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/midi_file.h"
#include "files/midi_file_format.h"
#include "files/open_for_reading.h"
#include "platform/midi_protocol.h"

namespace tarvel {
namespace {

using namespace midi_file;

// Format, track count and division, two bytes each. A header may state a greater length; the rest
// of it is skipped.
constexpr uint32_t kHeaderLength = 6;
constexpr uint32_t kChunkHeadBytes = 8;
// In a track 0xF7 begins a SysEx continued from an earlier event.
constexpr uint8_t kSysExContinued = kEndOfExclusive;

std::string hex_byte(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// Bytes of one chunk, read front to back; every read says whether the
// bytes were there.
class Bytes {
 public:
  // Holds only a view, so the caller's buffer must outlive this object.
  explicit Bytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  std::size_t left() const noexcept { return bytes_.size() - at_; }
  std::size_t offset() const noexcept { return at_; }
  bool take(uint8_t& value) noexcept {
    if (left() < 1) return false;
    value = bytes_[at_++];
    return true;
  }
  bool peek(uint8_t& value) const noexcept {
    if (left() < 1) return false;
    value = bytes_[at_];
    return true;
  }
  // All or nothing: when bytes are lacking, neither value nor the position changes. The bytes 01
  // E0 at width 2 give 0x01E0, which is 480. A width over 4 would push the first bytes out of
  // value.
  bool take_be(uint32_t& value, int width) noexcept {
    if (left() < static_cast<std::size_t>(width)) return false;
    value = 0;
    for (int i = 0; i < width; ++i) value = value << 8 | bytes_[at_++];
    return true;
  }
  // 0 when the quantity was read, 1 when the bytes ran out, 2 when it
  // is longer than four bytes.
  int take_quantity(uint32_t& value) noexcept {
    value = 0;
    for (int i = 0; i < kMaxQuantityBytes; ++i) {
      uint8_t byte = 0;
      if (!take(byte)) return 1;
      // For the bytes 81 48 the first leaves 1 and the second gives 1 << 7 | 0x48, which is 200.
      value = value << 7 | (byte & kQuantityBits);
      if ((byte & kQuantityContinues) == 0) return 0;
    }
    return 2;
  }
  bool skip(std::size_t count) noexcept {
    // Compared with what is left rather than added to the position, so a huge count cannot wrap
    // around.
    if (left() < count) return false;
    at_ += count;
    return true;
  }
  // Neither moves nor checks: count must already have been compared with left(), as both callers
  // do.
  std::span<const uint8_t> slice(std::size_t count) const noexcept {
    return bytes_.subspan(at_, count);
  }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t at_ = 0;
};

// A message with the keys that fix its place in the merged list: tick, then track, then index. The
// index is the size of the shared list when the message was added, so it rises within a track.
struct TrackEvent {
  int64_t tick;
  int track;
  std::size_t index;
  uint32_t message;
};

class TrackReader {
 public:
  // Both lists are shared by the readers of all tracks and are appended to as events are read. A
  // track that fails halfway leaves its events there, and parse_midi_file then gives up the whole
  // file.
  TrackReader(std::span<const uint8_t> chunk, int track,
              std::vector<TrackEvent>& messages, std::vector<MidiTempo>& tempos)
      : bytes_(chunk), track_(track), messages_(messages), tempos_(tempos) {}

  // Empty when the track is sound, else what is wrong with it.
  std::string read(int64_t& end_tick) {
    // Ends at End of Track or where the chunk runs out, so a track without End of Track is
    // accepted, and bytes after that event are ignored.
    while (bytes_.left() > 0) {
      uint32_t delta = 0;
      if (const int fault = bytes_.take_quantity(delta); fault != 0)
        return fault == 1 ? where("ends inside a delta time")
                          : where("has a delta time longer than four bytes");
      // Deltas are at most 28 bits and a chunk has fewer than 2^32 bytes, so the 64-bit sum cannot
      // overflow.
      tick_ += delta;
      bool ended = false;
      if (std::string fault = read_event(ended); !fault.empty()) return fault;
      if (ended) break;
    }
    end_tick = tick_;
    return {};
  }

 private:
  // Tracks are counted from 1 for the user. The byte is where reading stopped, after whatever was
  // already taken, not where the event began.
  std::string where(const std::string& what) const {
    return "track " + std::to_string(track_ + 1) + " " + what + " (byte " +
           std::to_string(bytes_.offset()) + " of the track)";
  }

  std::string read_event(bool& ended) {
    uint8_t first = 0;
    // Only peeked at, because under running status this byte is already the message's first data
    // byte.
    bytes_.peek(first);
    // The order of these tests matters: 0xFF and the two SysEx bytes would also pass the range
    // test that refuses the other system statuses. What is left is a channel status or a data
    // byte.
    if (first == kMeta) return read_meta(ended);
    if (first == kSystemExclusive || first == kSysExContinued)
      return skip_sysex();
    if (first >= kSystemExclusive)
      return where("has a status byte " + hex_byte(first) +
                   ", which a MIDI file does not hold");
    return read_channel_message();
  }

  std::string read_channel_message() {
    uint8_t status = 0;
    bytes_.peek(status);
    // With the top bit set it is a new status and is taken. Otherwise it stays unread for the data
    // loop: after 90 3C 40, a delta time and then 3C 00 make another 0x90 message.
    if (status & kStatusBit) {
      bytes_.take(status);
      running_status_ = status;
    } else if (running_status_ == 0) {
      return where("has a data byte " + hex_byte(status) +
                   " with no status before it");
    } else {
      status = running_status_;
    }
    uint8_t data[2] = {0, 0};
    // The length counts the status byte. For messages with one data byte, data[1] stays 0.
    const std::size_t data_bytes = channel_message_length(status) - 1;
    for (std::size_t i = 0; i < data_bytes; ++i) {
      if (!bytes_.take(data[i])) return where("ends inside a message");
      // Keeps a status byte from being swallowed as data when a message is cut short.
      if (data[i] & kStatusBit)
        return where("has a byte " + hex_byte(data[i]) +
                     " where a data byte belongs");
    }
    const ShortMessage message = ShortMessage::make(status, data[0], data[1]);
    messages_.push_back({tick_, track_, messages_.size(), message.packed()});
    return {};
  }

  // SysEx and meta events cancel running status.
  std::string skip_sysex() {
    uint8_t kind = 0;
    bytes_.take(kind);
    running_status_ = 0;
    uint32_t length = 0;
    // The length covers the rest of the event, so the body is passed over without looking for its
    // end byte.
    if (bytes_.take_quantity(length) != 0 || !bytes_.skip(length))
      return where("ends inside a SysEx message");
    return {};
  }

  std::string read_meta(bool& ended) {
    uint8_t meta = 0, type = 0;
    bytes_.take(meta);
    running_status_ = 0;
    uint32_t length = 0;
    // The order of the operands matters: left() has to be asked after the type and the length have
    // been taken. A length of more than four bytes is reported the same way.
    if (!bytes_.take(type) || bytes_.take_quantity(length) != 0 ||
        bytes_.left() < length)
      return where("ends inside a meta event");
    const std::span<const uint8_t> body = bytes_.slice(length);
    // Moves past the body whatever the type, which is how unknown meta events are skipped. body
    // remains valid, since it views the chunk itself.
    bytes_.skip(length);
    if (type == kMetaEndOfTrack) {
      ended = true;
    } else if (type == kMetaTempo) {
      if (length != kTempoBytes)
        return where("has a tempo event of " + std::to_string(length) +
                     " bytes instead of 3");
      // Big-endian: 07 A1 20 is 500000, or 120 BPM.
      const uint32_t us = static_cast<uint32_t>(body[0]) << 16 |
                          static_cast<uint32_t>(body[1]) << 8 | body[2];
      // A tempo of 0 would make MidiTimeMap::tick_at divide by zero.
      if (us == 0) return where("has a tempo of 0 microseconds per quarter");
      tempos_.push_back({tick_, us});
    }
    return {};
  }

  Bytes bytes_;
  const int track_;
  std::vector<TrackEvent>& messages_;
  std::vector<MidiTempo>& tempos_;
  // Sum of the delta times so far; each track starts again from 0.
  int64_t tick_ = 0;
  // The status that data bytes without one belong to; 0 while there is none.
  uint8_t running_status_ = 0;
};

MidiFileRead refused(std::string error) {
  return MidiFileRead{std::nullopt, std::move(error)};
}

}  // namespace

// Checks the header, reads chunks until as many tracks as it announces have been found, then
// merges their events by tick. Anything after the last announced track is not looked at. The first
// fault ends the work, and the partly filled file is dropped.
MidiFileRead parse_midi_file(std::span<const uint8_t> span) {
  Bytes bytes(span);
  uint32_t kind = 0, length = 0, format = 0, tracks = 0, division = 0;
  // take_be goes first because it proves that the four bytes memcmp compares are there, even for
  // an empty span.
  if (!bytes.take_be(kind, 4) || std::memcmp(span.data(), "MThd", 4) != 0)
    return refused("not a MIDI file (it does not begin with MThd)");
  if (!bytes.take_be(length, 4) || length < kHeaderLength ||
      bytes.left() < length)
    return refused("not a MIDI file (its header is cut short)");
  // These cannot fail: the header was just found to have at least six bytes.
  bytes.take_be(format, 2);
  bytes.take_be(tracks, 2);
  bytes.take_be(division, 2);
  bytes.skip(length - kHeaderLength);
  if (format > 1)
    return refused("a MIDI file of format " + std::to_string(format) +
                   "; only formats 0 and 1 are read");
  if (tracks == 0) return refused("a MIDI file without tracks");
  const auto header_division = static_cast<uint16_t>(division);
  // Without the SMPTE bit, 0x0000 and 0x8000 both come out as 0. The second test catches a rate
  // with no ticks, such as 0xE700, which is 25 frames of 0 ticks.
  if ((header_division & ~kSmpteBit) == 0 ||
      (is_smpte(header_division) &&
       smpte_ticks_per_frame(header_division) == 0))
    return refused("a MIDI file with a division of 0");
  if (is_smpte(header_division)) {
    const int frames = smpte_frames_per_second(header_division);
    if (frames != 24 && frames != 25 && frames != 29 && frames != 30)
      return refused("a MIDI file with a SMPTE rate of " +
                     std::to_string(frames) + " frames per second");
  }

  MidiFile file;
  file.format = static_cast<uint16_t>(format);
  file.division = static_cast<uint16_t>(division);
  std::vector<TrackEvent> events;
  int track = 0;
  while (track < static_cast<int>(tracks)) {
    uint32_t chunk_kind = 0, chunk_length = 0;
    // Kept because the kind and the error texts need the chunk's start after its head has been
    // taken. Offsets in bytes are also indexes into span, as both begin at the file's first byte.
    const std::size_t chunk_at = bytes.offset();
    const std::string name = "track " + std::to_string(track + 1);
    if (bytes.left() == 0)
      return refused(name + " of " + std::to_string(tracks) +
                     " is missing: the file ends before it");
    if (!bytes.take_be(chunk_kind, 4) || !bytes.take_be(chunk_length, 4))
      return refused("the file ends inside the chunk header at byte " +
                     std::to_string(chunk_at));
    const bool is_track = std::memcmp(span.data() + chunk_at, "MTrk", 4) == 0;
    if (bytes.left() < chunk_length)
      return refused(
          (is_track ? name : "the chunk at byte " + std::to_string(chunk_at)) +
          " is longer than the file (" + std::to_string(chunk_length) +
          " bytes, " + std::to_string(bytes.left()) + " left)");
    const std::span<const uint8_t> body = bytes.slice(chunk_length);
    bytes.skip(chunk_length);
    // Chunks of other kinds are skipped, as the format asks.
    if (!is_track) continue;
    int64_t end_tick = 0;
    TrackReader reader(body, track, events, file.tempos);
    if (std::string fault = reader.read(end_tick); !fault.empty())
      return refused(fault);
    file.end_tick = std::max(file.end_tick, end_tick);
    ++track;
  }

  // A MidiTempo has no track or index to break a tie, so the sort must be stable to keep track
  // order at one tick. MidiTimeMap lets the last of them win.
  std::stable_sort(
      file.tempos.begin(), file.tempos.end(),
      [](const MidiTempo& a, const MidiTempo& b) { return a.tick < b.tick; });
  // No two events share all three keys, so the order is fully determined without a stable sort.
  std::sort(events.begin(), events.end(),
            [](const TrackEvent& a, const TrackEvent& b) {
              if (a.tick != b.tick) return a.tick < b.tick;
              if (a.track != b.track) return a.track < b.track;
              return a.index < b.index;
            });
  file.messages.reserve(events.size());
  for (const TrackEvent& e : events)
    file.messages.push_back({e.tick, e.message});
  return MidiFileRead{std::move(file), {}};
}

MidiFileRead read_midi_file(const std::string& path) {
  const OpenedFile opened = open_for_reading(path);
  switch (opened.failure) {
    case LoadResult::Loaded: break;
    case LoadResult::Missing: return refused("no such file");
    case LoadResult::NotAFile: return refused("not a regular file");
    default:
      return refused(std::string("cannot be read: ") + std::strerror(errno));
  }
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, opened.file)) > 0)
    bytes.insert(bytes.end(), block, block + got);
  const bool failed = std::ferror(opened.file) != 0;
  // Saved before fclose, which may change errno.
  const int error = errno;
  std::fclose(opened.file);
  if (failed)
    return refused(std::string("cannot be read: ") + std::strerror(error));
  // An empty file arrives here as no bytes and is refused for lacking MThd.
  return parse_midi_file(bytes);
}

}  // namespace tarvel
