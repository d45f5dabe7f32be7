// A headless engine of the test's own on the test backend: records in their
// load state (plus the window program's start-up defaults), an output
// device, an input device and a sync device, and helpers to run the clock
// step by step.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/records.h"
#include "engine/window_messages.h"
#include "tests/engine/runtime/engine_records.h"
#include "tests/support/test_backend.h"

namespace tarvel::testing {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apply_window_defaults(data);
    backend.set_out_devices({"Out A", "Out B"});
    backend.set_in_devices({"In A", "In B", "In C"});
    backend.set_time_ms(kStartMs);
  }

  void TearDown() override { engine.clean_up(); }

  // Stops the engine and builds a new one in its place, as the library
  // would load afresh; data, objects and engine name the new one.
  void rebuild_engine() {
    engine.clean_up();
    std::destroy_at(&engine);
    std::construct_at(&engine, backend);
    apply_window_defaults(data);
  }

  // Starts the engine with the fixture's ports (sync port none by default)
  // and forgets what the start sent and posted.
  int32_t start(int16_t out = kOutIndex, int16_t in = kInIndex,
                int16_t sync = 0) {
    data.out_device = out;
    data.in_device = in;
    data.sync_device = sync;
    const auto code = static_cast<int32_t>(engine.start());
    backend.clear_sent();
    backend.clear_posts();
    backend.clear_calls();
    return code;
  }

  // Runs n 2 ms clock steps, one timer call each.
  void clock_steps(int n) {
    for (int i = 0; i < n; ++i) {
      backend.advance_ms(2);
      engine.on_timer();
    }
  }

  // Clock steps until `tick` has been processed.
  void run_through_tick(int32_t t) {
    for (int guard = 0; guard < 100000 && data.tick <= t; ++guard) {
      clock_steps(1);
    }
  }

  void input(uint32_t m) { ASSERT_TRUE(backend.inject(kInId, m)); }
  void sync_input(uint32_t m) { ASSERT_TRUE(backend.inject(kSyncId, m)); }

  std::vector<uint32_t> sent() const { return backend.sent_messages(); }

  // The engine's posts but the lights' (light_hold_test.cpp counts those),
  // which come with every note that a test plays.
  std::vector<uint32_t> posted() const {
    std::vector<uint32_t> ids;
    for (const PostedMessage& p : backend.posts())
      if (p.msg != kWmLightsChanged) ids.push_back(p.msg);
    return ids;
  }

  static constexpr uint32_t kStartMs = 1000000;

  TestBackend backend;
  Engine engine{backend};
  DllData& data = engine.data();
  ArpObject* objects = engine.objects();
};

}  // namespace tarvel::testing
