// The engine on the offline host: input at its times, nothing lost, the
// same seed the same draws, and every note ended when the render stops.
#include "platform/offline/offline_render.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "engine/tempo.h"
#include "platform/midi_protocol.h"

namespace tarvel::offline {
namespace {

constexpr uint32_t note_on(int channel, int key, int velocity = 100) {
  return ShortMessage::make(kNoteOn | channel, key, velocity).packed();
}

struct Rendered {
  OfflineHost host;
  Engine engine{host};
  std::vector<OfflineHost::Sent> sent;
};

// Objects 0 to 3 on channels 0 to 3 as at a first start, MIDI Thru on.
template <class Setup>
void render_with(Rendered& r, const RenderInput& input, Setup setup) {
  set_tempo(r.engine.data(), 12000);
  r.engine.data().midi_thru = 1;
  setup(r.engine);
  r.sent = render(r.engine, r.host, input);
}

std::map<std::pair<int, int>, int> still_sounding(
    const std::vector<OfflineHost::Sent>& sent) {
  std::map<std::pair<int, int>, int> count;
  for (const OfflineHost::Sent& s : sent) {
    const ShortMessage message(s.message);
    if (message.kind() != kNoteOn) continue;
    const std::pair<int, int> key{message.channel(),
                                  message.data1() & kDataMax};
    count[key] += message.is_note_on() ? 1 : -1;
  }
  std::erase_if(count, [](const auto& entry) { return entry.second == 0; });
  return count;
}

TEST(OfflineRender, InputBeyondTheQueueWaitsForRoomAndNoneIsLost) {
  // 600 controller messages at one moment on a channel no object plays:
  // more than the engine's queue holds at once.
  RenderInput input;
  for (int i = 0; i < 600; ++i)
    input.messages.push_back(
        {1000, ShortMessage::make(0xB5, i % 128, 1).packed()});
  input.end_us = 2000;
  Rendered r;
  render_with(r, input, [](Engine&) {});
  ASSERT_EQ(r.sent.size(), 600u);
  for (int i = 0; i < 600; ++i)
    EXPECT_EQ(r.sent[i].message, input.messages[i].message);
  for (std::size_t i = 1; i < r.sent.size(); ++i)
    EXPECT_GE(r.sent[i].time_us, r.sent[i - 1].time_us);
}

TEST(OfflineRender, TheSameSeedDrawsTheSameRandomPatternAnotherSeedAnother) {
  RenderInput input;
  for (int key : {60, 62, 64, 65, 67, 69, 71})
    input.messages.push_back({0, note_on(0, key)});
  input.end_us = 4000000;
  auto random_run = [&](uint32_t seed) {
    auto r = std::make_unique<Rendered>();
    render_with(*r, input, [seed](Engine& engine) {
      engine.objects()[0].pattern = kPatternRandom;
      engine.objects()[0].octaves = 2;
      engine.objects()[0].use_8 = 1;
      engine.objects()[0].use_4t = 1;
      engine.parts().random.seed(seed);
    });
    return r->sent;
  };
  const auto first = random_run(7);
  EXPECT_GT(first.size(), 20u);
  EXPECT_EQ(random_run(7), first);
  EXPECT_NE(random_run(8), first);
}

TEST(OfflineRender, EveryNoteStartedEndsWhenTheRenderStops) {
  // A chord still held at the end, a pedal holding released keys, and a
  // note MIDI Thru passed on a channel no object plays: nothing of them
  // may be left sounding.
  RenderInput input;
  input.messages = {
      {0, note_on(0, 60)},
      {0, note_on(0, 64)},
      {0, ShortMessage::make(0xB1, kSustainController, 127).packed()},
      {0, note_on(1, 50)},
      {100000, note_on(1, 50, 0)},
      {0, note_on(9, 36)}};
  std::stable_sort(input.messages.begin(), input.messages.end(),
                   [](const TimedInput& a, const TimedInput& b) {
                     return a.time_us < b.time_us;
                   });
  input.end_us = 1000000;
  Rendered r;
  render_with(r, input,
              [](Engine& engine) { engine.data().sustain_pedal = 1; });
  EXPECT_TRUE(still_sounding(r.sent).empty());
  EXPECT_GE(r.sent.back().time_us, input.end_us);
  EXPECT_LT(r.sent.back().time_us, input.end_us + 10000);
}

}  // namespace
}  // namespace tarvel::offline
