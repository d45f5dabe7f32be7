#include "platform/offline/offline_render.h"

#include "engine/tempo.h"
#include "platform/engine_timing.h"
#include "platform/platform_types.h"

namespace tarvel::offline {
namespace {

// The render's clock starts here rather than at 0, on a whole millisecond,
// so the step that the start schedules is the first one at the render's
// time 0.
constexpr int64_t kClockOriginUs = 1000000;

class Session {
 public:
  Session(Engine& engine, OfflineHost& host) : engine_(engine), host_(host) {}

  void start() {
    DllData& data = engine_.data();
    // The host's one output and one input; no sync port, internal clock.
    data.out_device = 1;
    data.in_device = 1;
    data.sync_device = 0;
    data.external_sync = 0;
    host_.set_now_us(kClockOriginUs);
    engine_.start();
    // Start, as the window's Start control presses it.
    data.stopped = 0;
  }

  // Every clock step due before time_us is computed.
  void run_to(int64_t time_us) {
    host_.set_now_us(kClockOriginUs + time_us);
    engine_.on_timer();
  }

  // A live port holds input back while the engine's queue is full; here
  // the clock runs on a step at a time until the engine has taken some.
  void deliver(uint32_t message) {
    while (engine_.input_room() == 0) step();
    engine_.on_midi_in(kMimData, message);
  }

  // Stop, as the window's Stop control presses it, once the engine has
  // taken every input message; then what MIDI Thru left sounding ends as
  // the port's close ends it.
  void stop() {
    while (!engine_.queue().is_empty()) step();
    engine_.data().stopped = 1;
    engine_.flush();
    host_.resolve_sounding();
    engine_.clean_up();
  }

 private:
  void step() {
    host_.set_now_us(host_.now_us() + kClockStepUs);
    engine_.on_timer();
  }

  Engine& engine_;
  OfflineHost& host_;
};

}  // namespace

std::vector<OfflineHost::Sent> render(Engine& engine, OfflineHost& host,
                                      const RenderInput& input) {
  Session session(engine, host);
  session.start();
  std::size_t next_tempo = 0;
  auto tempos_up_to = [&](int64_t time_us) {
    for (; next_tempo < input.tempos.size() &&
           input.tempos[next_tempo].time_us <= time_us;
         ++next_tempo) {
      session.run_to(input.tempos[next_tempo].time_us);
      set_tempo(engine.data(), input.tempos[next_tempo].tempo_x100);
    }
  };
  for (const TimedInput& in : input.messages) {
    tempos_up_to(in.time_us);
    session.run_to(in.time_us);
    session.deliver(in.message);
  }
  tempos_up_to(input.end_us);
  session.run_to(input.end_us);
  session.stop();

  std::vector<OfflineHost::Sent> sent = host.sent();
  for (OfflineHost::Sent& s : sent) s.time_us -= kClockOriginUs;
  return sent;
}

}  // namespace tarvel::offline
