// Thread-locals that the real-time path reads every cycle. In a shared
// library the default model reaches a thread-local through a call to
// __tls_get_addr on each access; the initial-exec model reads it at a fixed
// offset from the thread pointer. That model needs the library to be
// loaded with the program, not opened later, as ours are; a build that is
// opened later (the LV2 plug-in) defines it as a plain thread_local.
#pragma once

#ifndef TARVEL_REAL_TIME_THREAD_LOCAL
#define TARVEL_REAL_TIME_THREAD_LOCAL \
  [[gnu::tls_model("initial-exec")]] thread_local
#endif
