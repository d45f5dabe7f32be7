// What the engine's own free functions work on (each names its threads):
// the records the engine owns and its inner state: its host, its input
// queue, the flags that keep its threads apart, the external sync state, the
// clock and the random generator. The Engine owns one and keeps it out of
// its own face; its methods hand it to those functions, and the tests that
// drive them one by one reach it through Engine::parts().
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/clock_grants.h"
#include "engine/clock_out.h"
#include "engine/engine_blocks.h"
#include "engine/engine_random.h"
#include "engine/external_sync.h"
#include "engine/light_hold.h"
#include "engine/midi_in_queue.h"
#include "engine/records.h"
#include "engine/sync_lead.h"
#include "engine/sync_mailbox.h"
#include "engine/tick_guard.h"
#include "engine/tick_scheduler.h"
#include "engine/timeline_follow.h"
#include "platform/engine_host.h"

namespace tarvel {

struct EngineParts {
  EngineParts(DllData& engine_data, ArpObject* engine_objects,
              EngineHost& engine_host, uint32_t seed) noexcept
      : data(engine_data),
        objects(engine_objects),
        host(&engine_host),
        random(seed) {}
  EngineParts(const EngineParts&) = delete;
  EngineParts& operator=(const EngineParts&) = delete;

  // The engine's records (Engine::data() and Engine::objects()): the
  // objects are kObjectCount in a row.
  DllData& data;
  ArpObject* const objects;
  // Never null. Changed only while the engine is stopped (Engine::use_host),
  // so no callback ever meets a host that is being replaced.
  EngineHost* host;
  // The queue's storage keeps its address for the engine's life: DllData
  // queue_storage shows it to the window program while the engine runs.
  uint32_t queue_storage[MidiInQueue::kSize] = {};
  MidiInQueue queue;
  BusyFlag input_busy;
  BusyFlag timer_busy;
  BusyFlag tick_guard;
  // Raised after each push into sync_mailbox: the timer looks into the
  // mailbox only while it is up. It sits beside the guards, which the
  // timer reads on every call; the mailbox's indexes would be two more
  // cache lines to fetch on every JACK cycle.
  std::atomic<bool> sync_handed_over{false};
  SyncState sync_state;
  SyncMailbox sync_mailbox;
  ClockGrants clock_grants;
  SyncLeadCell sync_lead;
  EngineRandom random;
  ClockCrossing last_advance;
  TimelineFollow timeline_follow;
  ClockOutState clock_out;
  LightHold light_hold;
  // The device lists' blocks come from here (nullptr: calloc); tests make
  // the allocation fail with their own. Window thread only.
  BlockAllocator block_allocator = nullptr;
};

}  // namespace tarvel
