#include "platform/synth/library_messages.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>

#include <array>
#include <atomic>
#include <cstring>

namespace tarvel::system {
namespace {

constexpr std::size_t kErrorTextSize = 256;

// Written only while a capture runs, which is on the window thread; the
// flag keeps FluidSynth's own threads out of the buffer.
std::atomic<bool> capturing{false};
std::array<char, kErrorTextSize> last_error_text{};

void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

void keep_fluid_message(int, const char* message, void*) {
  if (!capturing.load() || !message) return;
  std::strncpy(last_error_text.data(), message, kErrorTextSize - 1);
  last_error_text[kErrorTextSize - 1] = '\0';
}

}  // namespace

void quiet_library_messages() {
  snd_lib_error_set_handler(quiet_alsa);
  for (const int level :
       {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
    fluid_set_log_function(level, keep_fluid_message, nullptr);
}

FluidErrorCapture::FluidErrorCapture() {
  last_error_text[0] = '\0';
  capturing.store(true);
}

FluidErrorCapture::~FluidErrorCapture() {
  capturing.store(false);
}

std::string FluidErrorCapture::last_error() const {
  return last_error_text.data();
}

}  // namespace tarvel::system
