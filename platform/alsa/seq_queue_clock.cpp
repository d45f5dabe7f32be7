/*
 * Brackets each reading of the queue's time between two readings of the monotonic clock and keeps
 * the offset from the tightest bracket.
 */
#include "platform/alsa/seq_queue_clock.h"

#include "platform/timing/rt_clock.h"

namespace tarvel::system {
namespace {

constexpr int kReadings = 8;

}  // namespace

int64_t queue_clock_offset_us(snd_seq_t* seq, int queue) noexcept {
  snd_seq_queue_status_t* status;
  snd_seq_queue_status_alloca(&status);
  int64_t shortest = -1;
  int64_t offset = 0;
  for (int i = 0; i < kReadings; ++i) {
    const int64_t before = monotonic_us();
    if (snd_seq_get_queue_status(seq, queue, status) < 0) continue;
    const int64_t after = monotonic_us();
    if (shortest >= 0 && after - before >= shortest) continue;
    shortest = after - before;
    // Takes the queue's time as read midway: with before 1000, after 1040 and a queue time of 300,
    // the offset is 720, at most 20 off.
    offset = (before + after) / 2 -
             real_time_us(*snd_seq_queue_status_get_real_time(status));
  }
  return offset;
}

}  // namespace tarvel::system
