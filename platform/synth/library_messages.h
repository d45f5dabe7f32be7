// alsa-lib and FluidSynth print their complaints to stderr themselves: a
// machine without a sound card gets a screenful of "ALSA lib ... cannot
// find card" lines at every start. We keep them quiet and say in one line
// of our own what it means for the user.
#pragma once

#include <string>

namespace tarvel::system {

// Window thread, before FluidSynth or an ALSA device is first used. From
// then on the libraries print nothing.
void quiet_library_messages();

// While one lives, FluidSynth's last error message is kept (window thread,
// one at a time); outside, messages are dropped without a lock.
class FluidErrorCapture {
 public:
  FluidErrorCapture();
  ~FluidErrorCapture();
  FluidErrorCapture(const FluidErrorCapture&) = delete;
  FluidErrorCapture& operator=(const FluidErrorCapture&) = delete;

  // The last error or warning FluidSynth gave since this began; empty if
  // none.
  std::string last_error() const;
};

}  // namespace tarvel::system
