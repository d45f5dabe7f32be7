// Preloaded (LD_PRELOAD) into a JACK client by the timing benchmark, ours
// or the bare one alike: it times every call of the client's process
// callback on the monotonic clock. The benchmark signals SIGUSR1 once where
// its CPU window begins and once where it ends; only the calls between are
// counted. At exit the figures go to the file TARVEL_PROCESS_TIMER_FILE
// names, one line:
//   cycles=N mean_us=M p50_us=A p90_us=B p99_us=C
// CPU shares of a core tell whether a client costs more; this tells where:
// what the process callback itself costs per cycle.
#include <dlfcn.h>
#include <jack/jack.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/time_units.h"

namespace {

using tarvel::kNsPerSecond;
constexpr double kNsPerUs = tarvel::kNsPerUs;

constexpr int64_t kBucketNs = 50;
constexpr int kBuckets = 4000;  // up to 200 us; longer calls land in the last

enum Phase : int { kWaiting = 0, kCounting = 1, kDone = 2 };
std::atomic<int> phase{kWaiting};

JackProcessCallback wrapped_callback = nullptr;
void* wrapped_arg = nullptr;
uint64_t histogram[kBuckets];
uint64_t calls = 0;
int64_t total_ns = 0;

int64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

int timed_process(jack_nframes_t frames, void*) {
  const int64_t start = now_ns();
  const int result = wrapped_callback(frames, wrapped_arg);
  const int64_t spent = now_ns() - start;
  if (phase.load(std::memory_order_relaxed) == kCounting) {
    const int64_t bucket = spent / kBucketNs;
    ++histogram[bucket < kBuckets ? bucket : kBuckets - 1];
    ++calls;
    total_ns += spent;
  }
  return result;
}

void next_phase(int) {
  const int now = phase.load();
  if (now < kDone) phase.store(now + 1);
}

double percentile_us(double fraction) {
  const auto wanted = static_cast<uint64_t>(fraction * calls);
  uint64_t seen = 0;
  for (int i = 0; i < kBuckets; ++i) {
    seen += histogram[i];
    if (seen > wanted) return (i + 0.5) * kBucketNs / kNsPerUs;
  }
  return kBuckets * kBucketNs / kNsPerUs;
}

void write_report() {
  const char* path = std::getenv("TARVEL_PROCESS_TIMER_FILE");
  if (!path || !wrapped_callback) return;
  FILE* file = std::fopen(path, "w");
  if (!file) return;
  std::fprintf(file,
               "cycles=%llu mean_us=%.3f p50_us=%.3f p90_us=%.3f "
               "p99_us=%.3f\n",
               static_cast<unsigned long long>(calls),
               calls ? total_ns / kNsPerUs / calls : 0.0, percentile_us(0.5),
               percentile_us(0.9), percentile_us(0.99));
  std::fclose(file);
}

[[gnu::constructor]] void install() {
  struct sigaction action = {};
  action.sa_handler = next_phase;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);
  std::atexit(write_report);
}

}  // namespace

extern "C" int jack_set_process_callback(jack_client_t* client,
                                         JackProcessCallback callback,
                                         void* arg) {
  using Real = int (*)(jack_client_t*, JackProcessCallback, void*);
  static const auto real =
      reinterpret_cast<Real>(dlsym(RTLD_NEXT, "jack_set_process_callback"));
  if (!real) return -1;
  wrapped_callback = callback;
  wrapped_arg = arg;
  return real(client, callback ? timed_process : nullptr, nullptr);
}
