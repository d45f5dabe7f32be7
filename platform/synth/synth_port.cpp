/*
 * Starts the synthesizer on the first attach and destroys it when the last slot detaches. Both
 * calls share the attached_ count, which rises only after a successful attach.
 */
#include "platform/synth/synth_port.h"

namespace tarvel::system {

SynthPort::SynthPort(OptionsSource options,
                     const std::atomic<uint32_t>& interval, ProblemSink tell)
    : options_(std::move(options)),
      interval_(interval),
      tell_(std::move(tell)) {}

SynthPort::~SynthPort() = default;

MmResult SynthPort::attach_output(std::size_t slot, const std::string& name,
                                  OutputQueue& queue) {
  if (!synth_) {
    problem_.clear();
    synth_ = SynthDriver::start(options_(), interval_, &problem_);
    if (!synth_) {
      if (tell_) tell_(problem_);
      return kMmError;
    }
  }
  const MmResult result = synth_->attach_output(slot, name, queue);
  if (result == kMmNoError) ++attached_;
  // Stops a synthesizer just started for an attach that then failed, since no later detach would
  // do it.
  if (attached_ == 0) synth_.reset();
  return result;
}

void SynthPort::detach_output(std::size_t slot) {
  if (!synth_) return;
  synth_->detach_output(slot);
  if (attached_ > 0) --attached_;
  if (attached_ == 0) synth_.reset();
}

}  // namespace tarvel::system
