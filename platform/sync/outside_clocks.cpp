/*
 * Keeps, for each kind of outside clock, the source on offer and the user's wish apart, so that
 * either can come first. A new wish or a new offer brings the two together in apply_wish(). The
 * timer's calls read the sources under a count of readers, and a withdrawal swaps the pointer
 * first and then waits for that count to reach zero.
 */
#include "platform/sync/outside_clocks.h"

#include <array>
#include <atomic>
#include <thread>

namespace tarvel::platform {
namespace {

// The clocks in the order in which they lead.
constexpr std::array<OutsideClock, kOutsideClockCount> kLeadOrder = {
    OutsideClock::kJackTransport, OutsideClock::kAbletonLink};

struct Offer {
  std::atomic<OutsideClockSource*> source{nullptr};
  std::atomic<bool> wanted{false};
};

std::array<Offer, kOutsideClockCount> offers;
std::atomic<bool> tempo_master{false};
// Timer calls inside a source now: a withdrawal waits for them (they never
// wait themselves, so the wait is short).
std::atomic<int> readers{0};

// The enum's value is the index, so the values must stay 0 to kOutsideClockCount - 1.
Offer& offer_of(OutsideClock kind) {
  return offers[static_cast<std::size_t>(kind)];
}

class Reading {
 public:
  // Create it before loading a source and keep it until the last use of that pointer; the
  // withdrawal's wait counts on both.
  Reading() noexcept { readers.fetch_add(1, std::memory_order_seq_cst); }
  ~Reading() { readers.fetch_sub(1, std::memory_order_release); }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;
};

bool apply_wish(OutsideClock kind) {
  Offer& offer = offer_of(kind);
  OutsideClockSource* source = offer.source.load();
  if (!source) return false;
  // Called for a wish of false too, which is how a running clock is let go.
  const bool on = source->enable(offer.wanted.load());
  if (kind == OutsideClock::kJackTransport)
    source->set_tempo_master(tempo_master.load());
  return on;
}

}  // namespace

void offer_outside_clock(OutsideClock kind, OutsideClockSource* source) {
  Offer& offer = offer_of(kind);
  OutsideClockSource* old =
      offer.source.exchange(source, std::memory_order_seq_cst);
  // Offering the same source again leaves nothing to wait for. The count covers both kinds, and a
  // caller that itself held a Reading would wait here forever.
  if (old && old != source) {
    while (readers.load(std::memory_order_acquire) != 0)
      std::this_thread::yield();
  }
  if (source) apply_wish(kind);
}

bool set_outside_clock_wanted(OutsideClock kind, bool on) {
  offer_of(kind).wanted.store(on);
  // The order matters: with on tested first, switching off would never reach the source. The final
  // test makes switching off return false even if enable(false) returned true.
  return apply_wish(kind) && on;
}

bool set_tempo_master_wanted(bool on) {
  tempo_master.store(on);
  OutsideClockSource* source =
      offer_of(OutsideClock::kJackTransport).source.load();
  return source && source->set_tempo_master(on) && on;
}

bool outside_clock_wanted(OutsideClock kind) {
  return offer_of(kind).wanted.load();
}

bool tempo_master_wanted() {
  return tempo_master.load();
}

bool outside_clock_offered(OutsideClock kind) {
  return offer_of(kind).source.load() != nullptr;
}

bool request_outside_tempo(OutsideClock kind, double quarters_per_minute) {
  // No Reading is needed: withdrawals happen on this same window thread.
  OutsideClockSource* source = offer_of(kind).source.load();
  return source && source->request_tempo(quarters_per_minute);
}

bool request_outside_play(OutsideClock kind, bool play) {
  OutsideClockSource* source = offer_of(kind).source.load();
  return source && source->request_play(play);
}

double outside_clock_shown_tempo(OutsideClock kind) {
  const Reading reading;
  OutsideClockSource* source = offer_of(kind).source.load();
  return source ? source->shown_tempo() : 0.0;
}

bool read_leading_timeline(int64_t now_us, TimelinePoint& point,
                           OutsideClock& kind) noexcept {
  const Reading reading;
  for (OutsideClock candidate : kLeadOrder) {
    Offer& offer = offer_of(candidate);
    if (!offer.wanted.load(std::memory_order_relaxed)) continue;
    OutsideClockSource* source = offer.source.load(std::memory_order_seq_cst);
    // A wanted clock that gives no timeline does not block the next: if JACK's read() fails and
    // Link's succeeds, kind becomes kAbletonLink.
    if (source && source->read(now_us, point)) {
      kind = candidate;
      return true;
    }
  }
  return false;
}

void publish_own_timeline(const TimelinePoint& own) noexcept {
  const Reading reading;
  // The wish is not looked at here, so a source that is offered but not wanted gets the timeline
  // too.
  for (Offer& offer : offers) {
    if (OutsideClockSource* source =
            offer.source.load(std::memory_order_seq_cst))
      source->take_own_timeline(own);
  }
}

}  // namespace tarvel::platform
