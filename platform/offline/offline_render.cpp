/*
 * Merges two time-ordered lists, tempos and messages, into one run of the driver, moving the clock
 * up to each entry before applying it.
 */
#include "platform/offline/offline_render.h"

#include "engine/tempo.h"
#include "platform/offline/virtual_clock_driver.h"

namespace tarvel::offline {

std::vector<OfflineHost::Sent> render(Engine& engine, OfflineHost& host,
                                      const RenderInput& input) {
  VirtualClockDriver session(engine, host);
  session.start(kClockOriginUs);
  std::size_t next_tempo = 0;
  auto tempos_up_to = [&](int64_t time_us) {
    for (; next_tempo < input.tempos.size() &&
           input.tempos[next_tempo].time_us <= time_us;
         ++next_tempo) {
      // Steps due before the change are computed first, so they still use the old tempo.
      session.run_to(kClockOriginUs + input.tempos[next_tempo].time_us);
      set_tempo(engine.data(), input.tempos[next_tempo].tempo_x100);
    }
  };
  for (const TimedInput& in : input.messages) {
    tempos_up_to(in.time_us);
    session.run_to(kClockOriginUs + in.time_us);
    session.deliver(in.message);
  }
  tempos_up_to(input.end_us);
  session.run_to(kClockOriginUs + input.end_us);
  session.stop();

  std::vector<OfflineHost::Sent> sent = host.sent();
  // Times return to the render's own zero in the copy; the host's record keeps clock times.
  for (OfflineHost::Sent& s : sent) s.time_us -= kClockOriginUs;
  return sent;
}

}  // namespace tarvel::offline
