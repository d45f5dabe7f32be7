// Output timing on the ALSA sequencer, run in the guest of
// scripts/alsa-vm-run (scripts/run-benchmarks does): the engine host on our
// ALSA back-end, a keyboard client that plays C-E-G and a recorder client
// whose own queue stamps our output. One row per timer interval, idle and
// with one busy loop per CPU. An emulated machine makes the figures a check
// of correctness, not of real-time performance.
//
//   alsa_timing_bench HOST [--seconds S] [--intervals 1,6,20] [--out FILE]
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi_protocol.h"
#include "platform/system/port_driver.h"
#include "platform/time_units.h"
#include "platform/timing/rt_clock.h"
#include "tests/alsa/host_process.h"
#include "tests/alsa/seq_peer.h"

namespace {

using tarvel::system::monotonic_us;
using tarvel::system::sleep_until_us;
using tarvel::test::HostProcess;
using tarvel::test::Received;
using tarvel::test::SeqPeer;

// A quarter note at 120 BPM lasts 500000 us, and a fourth of that is 125000 us.
constexpr double kStepUs = 125000.0;  // sixteenths at the host's 120 BPM
constexpr int64_t kSettleUs = 300000;
constexpr int64_t kQuietUs = 400000;

// One line of the result table. fit_grid adds to missing and doubled instead of setting them, so a
// row must start from zero for every run.
struct Row {
  int interval_ms = 0;
  bool loaded = false;
  int steps = 0;
  int expected = 0;
  int missing = 0;
  int doubled = 0;
  double median_ms = 0, p99_ms = 0, max_ms = 0;
  double first_ms = 0;
};

// A busy loop on every CPU, for the loaded rows.
class Load {
 public:
  explicit Load(bool on) {
    if (!on) return;
    // hardware_concurrency() may return 0 when the count is unknown; max keeps at least one busy
    // thread.
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cpus; ++i)
      workers_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~Load() {
    // The flag must be set before the joins, or they would wait for loops that do not end.
    stop_.store(true);
    for (auto& worker : workers_) worker.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> workers_;
};

// Nearest-rank pick from a sorted copy, so the caller's order survives. With 160 values and
// fraction 0.99, 0.99 * 159 = 157.41 rounds to index 157, the third largest. values must not be
// empty, as size() - 1 would wrap around.
double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(
      std::lround(fraction * static_cast<double>(values.size() - 1)));
  return values[std::min(index, values.size() - 1)];
}

// Onset errors against the least-squares grid of all steps, and the step
// numbers the onsets fall on.
void fit_grid(const std::vector<int64_t>& onsets, Row& row) {
  std::vector<double> steps, times;
  for (int64_t onset : onsets) {
    times.push_back(static_cast<double>(onset - onsets.front()));
    // Rounds to the nearest step counted from the first onset: 251 ms is 2.008 steps, so step 2.
    // This holds while an onset strays less than half a step, 62.5 ms, from the nominal grid.
    steps.push_back(std::round(times.back() / kStepUs));
  }
  const double n = static_cast<double>(steps.size());
  double mean_s = 0, mean_t = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    mean_s += steps[i] / n;
    mean_t += times[i] / n;
  }
  double covariance = 0, variance = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    covariance += (steps[i] - mean_s) * (times[i] - mean_t);
    variance += (steps[i] - mean_s) * (steps[i] - mean_s);
  }
  // Fitting slope and start keeps a constant delay or a slightly different tempo out of the
  // errors. Onsets at 0, 126 and 250 ms give a slope of 125 ms, a start of 0.333 ms and errors of
  // 0.333, 0.667 and 0.333 ms. The variance is zero when all onsets round to one step; the nominal
  // step then stands in.
  const double slope = variance > 0 ? covariance / variance : kStepUs;
  const double start = mean_t - slope * mean_s;
  std::vector<double> errors;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    errors.push_back(std::fabs(times[i] - (start + slope * steps[i])) /
                     tarvel::kUsPerMs);
    if (i == 0) continue;
    // Steps 4 and 7 in a row give a gap of 3, so two are missing. Steps lost after the last onset
    // do not count here and show up as steps below expected.
    const double gap = steps[i] - steps[i - 1];
    if (gap == 0) ++row.doubled;
    if (gap > 1) row.missing += static_cast<int>(gap) - 1;
  }
  row.median_ms = percentile(errors, 0.5);
  row.p99_ms = percentile(errors, 0.99);
  row.max_ms = *std::max_element(errors.begin(), errors.end());
}

// Runs one measurement and fills row; false when a port does not connect, the chord was not
// recorded or fewer than two steps came. load is declared last, so its threads end before the host
// and the two peers are destroyed.
bool run_row(const std::string& host_path, int interval, bool loaded,
             double seconds, Row& row) {
  row.interval_ms = interval;
  row.loaded = loaded;
  const std::string ours = tarvel::system::kVirtualPortName;
  SeqPeer keyboard("Bench Keyboard");
  SeqPeer recorder("Bench Recorder");
  HostProcess host(
      host_path, {"--backend", "alsa", "--interval", std::to_string(interval)});
  if (!keyboard.play_into(ours + ":in") || !recorder.listen_to(ours + ":out"))
    return false;
  // The recorder stamps the chord too: its own time is the reference.
  if (!recorder.listen_to(keyboard.out_name())) return false;
  Load load(loaded);
  host.command("start");
  sleep_until_us(monotonic_us() + kSettleUs);
  // No note-off follows, so the chord stays held for the whole measurement.
  for (int key : {60, 64, 67})
    keyboard.send(
        tarvel::ShortMessage::make(tarvel::kNoteOn, key, 100).packed());
  sleep_until_us(monotonic_us() +
                 static_cast<int64_t>(seconds * tarvel::kUsPerSecond));
  host.command("stop");
  const std::vector<Received> events = recorder.receive_until_quiet(kQuietUs);
  host.quit();

  int64_t chord = -1;
  std::vector<int64_t> onsets;
  for (const Received& r : events) {
    const tarvel::ShortMessage message(r.message);
    const bool note_on =
        message.status() == tarvel::kNoteOn && message.is_note_on();
    if (!note_on) continue;
    // The source client tells the chord from the host's output; the first chord note sets the
    // reference.
    if (r.source.client == keyboard.client()) {
      if (chord < 0) chord = r.time_us;
    } else {
      onsets.push_back(r.time_us);
    }
  }
  // Two onsets are the least that give a gap, and fit_grid needs a non-empty list.
  if (onsets.size() < 2 || chord < 0) return false;
  row.steps = static_cast<int>(onsets.size());
  // 20 s gives 20000000 / 125000 = 160 steps; a fraction is cut off.
  row.expected = static_cast<int>(seconds * tarvel::kUsPerSecond / kStepUs);
  row.first_ms = static_cast<double>(onsets.front() - chord) / tarvel::kUsPerMs;
  fit_grid(onsets, row);
  return true;
}

std::vector<int> parse_list(const std::string& text) {
  std::vector<int> values;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ','))
    values.push_back(std::atoi(item.c_str()));
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s HOST [--seconds S] [--intervals 1,6,20] "
                 "[--out FILE]\n",
                 argv[0]);
    return 2;
  }
  const std::string host = argv[1];
  double seconds = 20;
  std::vector<int> intervals{1, 6, 20};
  std::string out;
  // Options are read in pairs, so a last option without a value is ignored.
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--seconds") seconds = std::atof(argv[i + 1]);
    if (arg == "--intervals") intervals = parse_list(argv[i + 1]);
    if (arg == "--out") out = argv[i + 1];
  }

  std::ostringstream table;
  table << "| load | timer | steps (expected) | missing | doubled | onset "
           "error median / p99 / max (ms) | first note after chord (ms) |\n"
           "|---|---|---|---|---|---|---|\n";
  int failed = 0;
  for (bool loaded : {false, true})
    for (int interval : intervals) {
      Row row;
      if (!run_row(host, interval, loaded, seconds, row)) {
        std::fprintf(stderr, "interval %d ms: no steps recorded\n", interval);
        ++failed;
        continue;
      }
      char line[256];
      std::snprintf(line, sizeof line,
                    "| %s | %d ms | %d (%d) | %d | %d | %.3f / %.3f / %.3f | "
                    "%.1f |\n",
                    row.loaded ? "loaded" : "idle", row.interval_ms, row.steps,
                    row.expected, row.missing, row.doubled, row.median_ms,
                    row.p99_ms, row.max_ms, row.first_ms);
      table << line;
      std::fputs(line, stdout);
      // Flushed so that a finished row shows at once even when stdout is a pipe.
      std::fflush(stdout);
    }
  std::printf("\n%s", table.str().c_str());
  if (!out.empty()) std::ofstream(out) << table.str();
  return failed == 0 ? 0 : 1;
}
