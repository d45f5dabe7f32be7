#include "app/main_window/engine_mailbox.h"

namespace tarvel {

std::optional<uint32_t> EngineMailbox::take() noexcept {
  const uint32_t* msg = ring_.front();
  if (!msg) return std::nullopt;
  const uint32_t taken = *msg;
  ring_.pop();
  return taken;
}

}  // namespace tarvel
