// Names the calling thread, as tools (top -H, gdb, perf) show it.
#pragma once

#include <pthread.h>

namespace tarvel::system {

// Linux keeps at most this many characters of a thread's name.
inline constexpr int kThreadNameLength = 15;

// name: at most kThreadNameLength characters; a longer one is refused and
// the thread keeps the name it had.
inline void name_current_thread(const char* name) noexcept {
  pthread_setname_np(pthread_self(), name);
}

}  // namespace tarvel::system
