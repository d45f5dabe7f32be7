// The engine's host for an offline render: the virtual clock host, with a
// record of every message the engine sends, at the time it falls due.
// Nothing here is real time: the renderer's one thread drives the engine,
// so a send may allocate.
//
// A message due before the one sent ahead of it goes out at that one's time,
// as a live port writes it: the record keeps the engine's order and its times
// never go backwards.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/offline/virtual_clock_host.h"

namespace tarvel::offline {

class OfflineHost final : public VirtualClockHost {
 public:
  struct Sent {
    int64_t time_us;
    uint32_t message;
    bool operator==(const Sent&) const = default;
  };

  const std::vector<Sent>& sent() const noexcept { return sent_; }

 private:
  void record(int64_t time_us, uint32_t message) noexcept override {
    sent_.push_back({time_us, message});
  }

  std::vector<Sent> sent_;
};

}  // namespace tarvel::offline
