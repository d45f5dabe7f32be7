// The built-in synthesizer as the output mapper: listed whenever it could
// play (FluidSynth and a GM soundfont are there), running only while a
// port is open on it. Opening the first port starts it (on JACK with a
// client of its own, on the server that runs then); closing the last one,
// once the port has resolved what sounds, stops it and its client.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/synth/output_only_driver.h"
#include "platform/synth/synth_driver.h"

namespace tarvel::system {

class SynthPort final : public OutputOnlyDriver {
 public:
  // Window thread, at each start: the options to start with (on JACK the
  // client's name follows our port client's name of the moment).
  using OptionsSource = std::function<SynthDriver::Options()>;
  // Told why a start failed, once for each failed start.
  using ProblemSink = std::function<void(const std::string& why)>;

  SynthPort(OptionsSource options, const std::atomic<uint32_t>& interval,
            ProblemSink tell);
  ~SynthPort() override;

  MmResult attach_output(std::size_t slot, const std::string& name,
                         OutputQueue& queue) override;
  void detach_output(std::size_t slot) override;

  // Window thread: the synthesizer while it runs, else nullptr.
  const SynthDriver* running() const { return synth_.get(); }
  // Why the last start failed; empty after one that worked.
  const std::string& problem() const { return problem_; }

 private:
  const OptionsSource options_;
  const std::atomic<uint32_t>& interval_;
  const ProblemSink tell_;
  std::unique_ptr<SynthDriver> synth_;
  std::size_t attached_ = 0;
  std::string problem_;
};

}  // namespace tarvel::system
