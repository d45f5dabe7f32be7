/*
 * Carries short MIDI messages between the slots and the ALSA sequencer, with one thread for each
 * direction. The window thread connects slots and publishes their queue or target through atomics.
 * The output thread moves messages from those queues to a kernel queue with a due time; the input
 * thread hands arriving events to the targets and marks vanished ports. To take a pointer back,
 * the window thread clears it first and then waits for the pass counter of the thread that uses
 * it, so that order must be kept.
 */
#include "platform/alsa/alsa_driver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/alsa/seq_event_codec.h"
#include "platform/alsa/seq_names.h"
#include "platform/alsa/seq_ports.h"
#include "platform/alsa/seq_queue_clock.h"
#include "platform/system/output_latency.h"
#include "platform/system/thread_name.h"

namespace tarvel::system {
namespace {

constexpr const char* kInPortName = "in";
constexpr const char* kOutPortName = "out";
// A port needs both bits to be listed or found, because opening it means subscribing to it, not
// just writing to it.
constexpr unsigned kWritable =
    SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
constexpr unsigned kReadable =
    SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
// The high-resolution timer of the snd-hrtimer module.
constexpr const char* kHrtimerDevice = "hw:CLASS=1,SCLASS=0,CARD=0,DEV=3";
// Longest wait at close for what is on the queue to go out.
constexpr int64_t kQueueDrainLimitUs = 1000000;
constexpr int64_t kQueueDrainPollUs = 1000;
// A full kernel pool is tried again after this long.
constexpr int64_t kFullPoolRetryUs = 1000;
// How soon the input thread looks again at input a target still holds.
constexpr int kHeldRetryMs = 5;

// Client 20, port 1 gives 20 * 256 + 1 = 5121. Packed addresses are 0 or more, so they cannot
// collide with the negative kVirtualPort and kGone.
constexpr int32_t pack_address(int client, int port) noexcept {
  return (client << 8) | (port & 0xFF);
}
constexpr int32_t pack_address(const snd_seq_addr_t& address) noexcept {
  return pack_address(address.client, address.port);
}
// Takes real addresses only: 5121 gives 20:1 again, but kVirtualPort would come out as 255:255.
// Callers sort out the negative values first.
snd_seq_addr_t unpack_address(int32_t address) noexcept {
  snd_seq_addr_t result;
  result.client = static_cast<unsigned char>(address >> 8);
  result.port = static_cast<unsigned char>(address);
  return result;
}

bool hrtimer_exists() {
  snd_timer_t* timer = nullptr;
  if (snd_timer_open(&timer, kHrtimerDevice, SND_TIMER_OPEN_NONBLOCK) < 0)
    return false;
  snd_timer_close(timer);
  return true;
}

// Replaces the address with kGone when it is the vanished port (port >= 0)
// or a port of the vanished client (port < 0).
void mark_gone(std::atomic<int32_t>& address, int client, int port,
               int32_t gone) noexcept {
  // Negative values stay as they are. The exchange writes only while the address is still the one
  // examined, so a slot that the window thread has meanwhile attached elsewhere keeps its new
  // address.
  int32_t seen = address.load();
  if (seen < 0 || (seen >> 8) != client) return;
  if (port >= 0 && (seen & 0xFF) != port) return;
  address.compare_exchange_strong(seen, gone);
}

}  // namespace

// The threads start last because they use the queue, ports and eventfd without checking them. When
// set_up fails, the destructor runs on the half-built driver, so it has to cope with threads that
// never started and with descriptors still at -1.
std::unique_ptr<AlsaDriver> AlsaDriver::open(
    const std::string& client_name,
    const std::atomic<uint32_t>& timer_interval_ms) {
  snd_seq_t* seq = nullptr;
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
    return nullptr;
  std::unique_ptr<AlsaDriver> driver(new AlsaDriver(seq, timer_interval_ms));
  if (!driver->set_up(client_name.empty() ? kVirtualPortName : client_name))
    return nullptr;
  driver->output_thread_ =
      std::thread([raw = driver.get()] { raw->run_output(); });
  driver->input_thread_ =
      std::thread([raw = driver.get()] { raw->run_input(); });
  return driver;
}

// Takes over the sequencer handle, which the destructor closes. The interval is kept by reference
// and read again while the threads run, so it must outlive the driver.
AlsaDriver::AlsaDriver(snd_seq_t* seq,
                       const std::atomic<uint32_t>& timer_interval_ms)
    : seq_(seq), timer_interval_ms_(timer_interval_ms) {}

AlsaDriver::~AlsaDriver() {
  // Slots go first, while the sequencer handle is still open for unsubscribing; after this neither
  // thread can reach a caller's queue or target.
  for (std::size_t slot = 0; slot < kMaxPorts; ++slot) {
    if (out_attachment_[slot].attached) detach_output(slot);
    if (in_attachment_[slot].attached) detach_input(slot);
  }
  // Set before both wake-ups, so that a woken thread finds it true and leaves its loop. Both must
  // have ended before the handle they use is closed.
  stopping_.store(true);
  output_wake_.post();
  if (stop_input_fd_ >= 0) {
    const uint64_t one = 1;
    (void)!write(stop_input_fd_, &one, sizeof one);
  }
  if (output_thread_.joinable()) output_thread_.join();
  if (input_thread_.joinable()) input_thread_.join();
  // Closing the client drops what waits on its queue, note-offs included.
  if (queue_ >= 0) wait_for_queue_to_empty();
  snd_seq_close(seq_);
  if (stop_input_fd_ >= 0) ::close(stop_input_fd_);
}

bool AlsaDriver::set_up(const std::string& client_name) {
  client_id_ = snd_seq_client_id(seq_);
  if (client_id_ < 0) return false;
  std::vector<std::string> taken;
  snd_seq_client_info_t* client;
  snd_seq_client_info_alloca(&client);
  // -1 starts the search before the first client; the query turns negative after the last.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq_, client) >= 0)
    if (snd_seq_client_info_get_client(client) != client_id_)
      taken.emplace_back(snd_seq_client_info_get_name(client));
  client_name_ = free_client_name(client_name, taken);
  if (snd_seq_set_client_name(seq_, client_name_.c_str()) < 0) return false;
  // The queue has to exist before the input port, whose time stamping names it.
  if (!make_queue()) return false;

  snd_seq_port_info_t* port;
  snd_seq_port_info_alloca(&port);
  snd_seq_port_info_set_name(port, kInPortName);
  // Capabilities are seen from the other clients: they write to our input port and read from our
  // output port.
  snd_seq_port_info_set_capability(port, kWritable);
  snd_seq_port_info_set_type(
      port, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  // The kernel stamps every event that reaches us with the queue's time.
  snd_seq_port_info_set_timestamping(port, 1);
  // Real time rather than ticks, the form that arrival_us accepts.
  snd_seq_port_info_set_timestamp_real(port, 1);
  snd_seq_port_info_set_timestamp_queue(port, queue_);
  if (snd_seq_create_port(seq_, port) < 0) return false;
  in_port_ = snd_seq_port_info_get_port(port);
  out_port_ = snd_seq_create_simple_port(
      seq_, kOutPortName, kReadable,
      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (out_port_ < 0) return false;
  // Ports that come and go are announced here.
  if (snd_seq_connect_from(seq_, in_port_, SND_SEQ_CLIENT_SYSTEM,
                           SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0)
    return false;
  // Non-blocking, so neither a wake-up nor the read that clears it can hold up its thread.
  stop_input_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return stop_input_fd_ >= 0;
}

bool AlsaDriver::make_queue() {
  queue_ = snd_seq_alloc_named_queue(seq_, client_name_.c_str());
  if (queue_ < 0) return false;
  // The high-resolution timer is optional: if a step here fails, hrtimer_ stays false and the
  // queue runs on the timer it was created with.
  if (hrtimer_exists()) {
    snd_seq_queue_timer_t* timer;
    snd_seq_queue_timer_alloca(&timer);
    snd_timer_id_t* id;
    snd_timer_id_alloca(&id);
    snd_timer_id_set_class(id, SND_TIMER_CLASS_GLOBAL);
    snd_timer_id_set_sclass(id, SND_TIMER_SCLASS_NONE);
    snd_timer_id_set_card(id, -1);
    snd_timer_id_set_device(id, SND_TIMER_GLOBAL_HRTIMER);
    snd_timer_id_set_subdevice(id, 0);
    if (snd_seq_get_queue_timer(seq_, queue_, timer) == 0) {
      snd_seq_queue_timer_set_type(timer, SND_SEQ_TIMER_ALSA);
      snd_seq_queue_timer_set_id(timer, id);
      hrtimer_ = snd_seq_set_queue_timer(seq_, queue_, timer) == 0;
    }
  }
  // Starting the queue only puts an event into alsa-lib's output buffer; the drain hands it to the
  // kernel.
  if (snd_seq_start_queue(seq_, queue_, nullptr) < 0 ||
      snd_seq_drain_output(seq_) < 0)
    return false;
  // Measured once the queue's clock runs. With an offset of 5,000,000, an event stamped 200,000
  // arrived at 5,200,000 on the monotonic clock, and a message due at 5,300,000 is scheduled for
  // 300,000.
  queue_offset_us_.store(queue_clock_offset_us(seq_, queue_));
  return true;
}

// The queue's clock passes an event's time a little before the timer tick
// that sends it, so its count of waiting events decides.
void AlsaDriver::wait_for_queue_to_empty() {
  snd_seq_queue_status_t* status;
  snd_seq_queue_status_alloca(&status);
  // A look each millisecond for at most a second. A status that cannot be read ends the wait too,
  // so closing cannot hang on the sequencer.
  const int64_t limit = monotonic_us() + kQueueDrainLimitUs;
  while (monotonic_us() < limit &&
         snd_seq_get_queue_status(seq_, queue_, status) == 0 &&
         snd_seq_queue_status_get_events(status) > 0)
    sleep_until_us(monotonic_us() + kQueueDrainPollUs);
}

template <typename Visit>
void AlsaDriver::for_each_port(unsigned caps, Visit visit) {
  for_each_sequencer_port(
      seq_, [&](snd_seq_client_info_t& client, snd_seq_port_info_t& port) {
        const int id = snd_seq_client_info_get_client(&client);
        const unsigned found = snd_seq_port_info_get_capability(&port);
        // Every bit of caps must be present: a port that can be written but not subscribed to is
        // passed over.
        if (id == SND_SEQ_CLIENT_SYSTEM || id == client_id_ ||
            (found & caps) != caps || (found & SND_SEQ_PORT_CAP_NO_EXPORT))
          return;
        visit(full_port_name(snd_seq_client_info_get_name(&client),
                             snd_seq_port_info_get_name(&port)),
              *snd_seq_port_info_get_addr(&port));
      });
}

void AlsaDriver::list_ports(unsigned caps, std::vector<std::string>& names) {
  for_each_port(caps, [&names](std::string name, const snd_seq_addr_t&) {
    names.push_back(std::move(name));
  });
}

void AlsaDriver::list_outputs(std::vector<std::string>& names) {
  list_ports(kWritable, names);
}

void AlsaDriver::list_inputs(std::vector<std::string>& names) {
  list_ports(kReadable, names);
}

// Two ports of the same full name: the first in the system's order.
bool AlsaDriver::find_port(const std::string& name, unsigned caps,
                           snd_seq_addr_t& out) {
  // The walk cannot be stopped early, so this flag makes later matches fall through. Without a
  // match, out is left untouched.
  bool found = false;
  for_each_port(caps, [&](const std::string& full, const snd_seq_addr_t& at) {
    if (found || full != name) return;
    out = at;
    found = true;
  });
  return found;
}

// Slots on the same system port share one subscription: the first makes it, the last removes it.
// kVirtualPort compares like any other address, which is how connect keeps our own port to one
// slot.
bool AlsaDriver::used_by_other_slot(
    const std::array<Attachment, kMaxPorts>& attachments, int32_t address,
    std::size_t slot) {
  for (std::size_t i = 0; i < kMaxPorts; ++i)
    if (i != slot && attachments[i].attached &&
        attachments[i].address == address)
      return true;
  return false;
}

void AlsaDriver::wait_for_pass(const std::atomic<uint64_t>& passes) {
  // An odd count means a pass is running: 7 waits until the count moves on, 8 returns at once. A
  // later pass loads the pointer afresh, so the caller must have cleared it before. Called from
  // the thread that is inside the pass, this would spin forever.
  const uint64_t seen = passes.load();
  if ((seen & 1) == 0) return;
  while (passes.load() == seen) std::this_thread::yield();
}

// Subscribes our port to the named system port (output: we send to it)
// unless another slot has done so; an empty name is our own port, which
// one slot at a time may have.
MmResult AlsaDriver::connect(bool output, std::size_t slot,
                             const std::string& name, int32_t& address) {
  const auto& attachments = output ? out_attachment_ : in_attachment_;
  address = kVirtualPort;
  if (name.empty())
    return used_by_other_slot(attachments, kVirtualPort, slot) ? kMmAllocated
                                                               : kMmNoError;
  snd_seq_addr_t port;
  if (!find_port(name, output ? kWritable : kReadable, port))
    return kMmBadDeviceId;
  address = pack_address(port);
  // The port is subscribed already; a second subscription would be refused.
  if (used_by_other_slot(attachments, address, slot)) return kMmNoError;
  const int result =
      output ? snd_seq_connect_to(seq_, out_port_, port.client, port.port)
             : snd_seq_connect_from(seq_, in_port_, port.client, port.port);
  // -EBUSY says that this very subscription exists, which is the state wanted.
  return result < 0 && result != -EBUSY ? kMmError : kMmNoError;
}

void AlsaDriver::disconnect(bool output, std::size_t slot) {
  auto& attachments = output ? out_attachment_ : in_attachment_;
  Attachment& attachment = attachments[slot];
  // Cleared before the search for other users. The address here stays the real one even when the
  // thread's copy has become kGone, so a vanished port is still unsubscribed, and the result is
  // ignored.
  attachment.attached = false;
  if (attachment.address < 0 ||
      used_by_other_slot(attachments, attachment.address, slot))
    return;
  const snd_seq_addr_t port = unpack_address(attachment.address);
  if (output)
    snd_seq_disconnect_to(seq_, out_port_, port.client, port.port);
  else
    snd_seq_disconnect_from(seq_, in_port_, port.client, port.port);
}

MmResult AlsaDriver::attach_output(std::size_t slot, const std::string& name,
                                   OutputQueue& queue) {
  int32_t address = kVirtualPort;
  const MmResult result = connect(true, slot, name, address);
  if (result != kMmNoError) return result;
  out_attachment_[slot] = Attachment{true, address};
  Output& output = outs_[slot];
  // The slot must be detached at this point: last_queue_us belongs to the output thread, which
  // leaves it alone only while the queue pointer is null. The release store below makes these
  // values visible together with the pointer.
  output.last_queue_us = 0;
  output.destination.store(address);
  queue.set_wake(&output_wake_);
  output.queue.store(&queue, std::memory_order_release);
  // Messages may have been waiting in the queue before it had a wake signal.
  output_wake_.post();
  return kMmNoError;
}

void AlsaDriver::detach_output(std::size_t slot) {
  if (!out_attachment_[slot].attached) return;
  // Pointer out, pass over, then the wake signal off: from there on the driver no longer touches
  // the queue, and its owner may destroy it.
  OutputQueue* queue = outs_[slot].queue.exchange(nullptr);
  wait_for_pass(output_passes_);
  if (queue) queue->set_wake(nullptr);
  // What is already on the sequencer's queue still goes out to it.
  disconnect(true, slot);
}

MmResult AlsaDriver::attach_input(std::size_t slot, const std::string& name,
                                  InputTarget& target) {
  int32_t address = kVirtualPort;
  const MmResult result = connect(false, slot, name, address);
  if (result != kMmNoError) return result;
  in_attachment_[slot] = Attachment{true, address};
  // The source goes in before the target, so the input thread never pairs the new target with the
  // old sender. Detaching leaves the source in place, since a null target is enough to skip the
  // slot.
  ins_[slot].source.store(address);
  ins_[slot].target.store(&target, std::memory_order_release);
  return kMmNoError;
}

void AlsaDriver::detach_input(std::size_t slot) {
  if (!in_attachment_[slot].attached) return;
  ins_[slot].target.store(nullptr);
  wait_for_pass(input_passes_);
  disconnect(false, slot);
}

void AlsaDriver::watch_ports(PortsChanged notify, void* context) {
  // The old callback is withdrawn and its last run awaited before the context changes, so no
  // callback ever gets the other's context.
  notify_.store(nullptr);
  wait_for_pass(input_passes_);
  notify_context_.store(context);
  notify_.store(notify);
}

OutputClock AlsaDriver::output_clock() const noexcept {
  OutputClock clock;
  // The lambdas capture nothing and so convert to plain function pointers; the driver travels as
  // context and must outlive the clock. The latency comes from the same formula as in run_output.
  clock.now_us = [](const void*) noexcept { return monotonic_us(); };
  clock.latency_us = [](const void* self) noexcept {
    const auto* driver = static_cast<const AlsaDriver*>(self);
    return output_latency_us(
        driver->timer_interval_ms_.load(std::memory_order_relaxed),
        kScheduleLeadUs);
  };
  clock.context = this;
  return clock;
}

void AlsaDriver::run_output() {
  name_current_thread("tarvel-alsa-out");
  make_current_thread_realtime(kDeliveryPriority);
  while (!stopping_.load()) {
    // Read anew in each round, so a changed timer interval takes effect without a restart.
    const int64_t latency = output_latency_us(
        timer_interval_ms_.load(std::memory_order_relaxed), kScheduleLeadUs);
    bool full = false;
    output_passes_.fetch_add(1);
    for (Output& output : outs_) send_ready(output, latency, full);
    output_passes_.fetch_add(1);
    // Only a full pool sets a time, 1 ms ahead, because nothing posts the signal when the kernel
    // has room again.
    output_wake_.wait_until(full ? monotonic_us() + kFullPoolRetryUs : -1);
  }
}

// Puts every message of the slot's queue on the sequencer's queue at its
// delivery time. Delivery times never decrease, and the sequencer keeps
// the order of messages of equal time, so the order sent holds.
void AlsaDriver::send_ready(Output& output, int64_t latency_us, bool& full) {
  OutputQueue* queue = output.queue.load(std::memory_order_acquire);
  if (!queue) return;
  uint32_t message = 0;
  int64_t delivery_us = 0;
  // The message is only peeked at and stays in the queue until the sequencer has taken or refused
  // it, so a full pool loses nothing. As full is shared, the slots after this one send nothing in
  // this pass either.
  while (!full && queue->peek(latency_us, message, delivery_us)) {
    const int32_t destination = output.destination.load();
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    // A vanished port drops what is sent to it, as does a message the
    // sequencer cannot carry.
    if (destination == kGone || !short_message_to_event(message, event)) {
      queue->pop(delivery_us);
      continue;
    }
    snd_seq_ev_set_source(&event, out_port_);
    if (destination == kVirtualPort) {
      snd_seq_ev_set_subs(&event);
    } else {
      const snd_seq_addr_t port = unpack_address(destination);
      snd_seq_ev_set_dest(&event, port.client, port.port);
    }
    // Never earlier than the slot's last event, and never below 0, where last_queue_us starts:
    // with an offset of 5,000,000, a first message due at 4,990,000 gets 0 instead of -10,000.
    const int64_t at_us =
        std::max(output.last_queue_us, delivery_us - queue_offset_us_.load());
    const snd_seq_real_time_t at = to_real_time(at_us);
    // The 0 makes the time absolute on the queue, not a delay from now.
    snd_seq_ev_schedule_real(&event, queue_, 0, &at);
    // Sent past alsa-lib's output buffer, so the result belongs to this very message.
    const int result = snd_seq_event_output_direct(seq_, &event);
    if (result == -EAGAIN) {
      full = true;
      break;
    }
    // Reached after other errors as well: a message the sequencer refuses is dropped, or it would
    // block those behind it.
    output.last_queue_us = at_us;
    queue->pop(delivery_us);
  }
}

void AlsaDriver::run_input() {
  name_current_thread("tarvel-alsa-in");
  make_current_thread_realtime(kDeliveryPriority);
  constexpr int kMaxDescriptors = 4;
  pollfd descriptors[kMaxDescriptors + 1];
  const int count =
      std::min(snd_seq_poll_descriptors_count(seq_, POLLIN), kMaxDescriptors);
  snd_seq_poll_descriptors(seq_, descriptors, count, POLLIN);
  // The stop descriptor sits right behind the sequencer's, of which there are at most four; hence
  // the one extra element.
  descriptors[count] = pollfd{stop_input_fd_, POLLIN, 0};
  int timeout_ms = -1;
  while (!stopping_.load()) {
    if (poll(descriptors, count + 1, timeout_ms) < 0 && errno != EINTR) break;
    if (descriptors[count].revents & POLLIN) {
      // The read sets the eventfd back to 0; otherwise poll would return at once from then on.
      uint64_t posts = 0;
      (void)!read(stop_input_fd_, &posts, sizeof posts);
    }
    // Read until nothing is left: alsa-lib may fetch several events at once, and those in its
    // buffer no longer make the descriptor readable.
    for (;;) {
      snd_seq_event_t* event = nullptr;
      const int result = snd_seq_event_input(seq_, &event);
      // An overrun: the kernel dropped what did not fit; read on.
      if (result == -ENOSPC) continue;
      if (result < 0 || !event) break;
      // One pass for each event, not for the whole loop, so a detaching window thread waits for a
      // single event at most.
      input_passes_.fetch_add(1);
      handle_event(*event);
      input_passes_.fetch_add(1);
    }
    // Held input goes on as the engine's queue drains: the engine wakes
    // us after its ticks, and a short wait covers a wake-up missed.
    timeout_ms = deliver_held() ? kHeldRetryMs : -1;
  }
}

bool AlsaDriver::deliver_held() noexcept {
  bool still_held = false;
  input_passes_.fetch_add(1);
  // |= does not short-circuit, so every target gets its turn even when an earlier one still holds
  // input.
  for (Input& input : ins_)
    if (InputTarget* target = input.target.load(std::memory_order_acquire))
      still_held |= target->deliver_held();
  input_passes_.fetch_add(1);
  return still_held;
}

void AlsaDriver::wake_input() noexcept {
  // The eventfd keeps its count, so a wake-up sent while the input thread is busy ends its next
  // poll. With no event to read, the thread goes straight on to deliver_held.
  const uint64_t one = 1;
  (void)!write(stop_input_fd_, &one, sizeof one);
}

int64_t AlsaDriver::arrival_us(const snd_seq_event_t& event) const noexcept {
  // Without a real-time stamp from our own queue the offset would not apply, so the present time
  // stands in.
  if ((event.flags & SND_SEQ_TIME_STAMP_MASK) != SND_SEQ_TIME_STAMP_REAL ||
      event.queue != queue_)
    return monotonic_us();
  return real_time_us(event.time.time) + queue_offset_us_.load();
}

void AlsaDriver::handle_event(const snd_seq_event_t& event) {
  if (event.source.client == SND_SEQ_CLIENT_SYSTEM) {
    if (event.source.port == SND_SEQ_PORT_SYSTEM_ANNOUNCE)
      handle_announcement(event);
    return;
  }
  const uint32_t message = event_to_short_message(event);
  if (message == 0) return;
  const int64_t time_us = arrival_us(event);
  // The slots that opened the sender's port get its messages; whatever
  // else reaches our port is for the slot of our own port.
  const int32_t sender = pack_address(event.source);
  // Set only when a target was there, so the stale source of a detached slot does not swallow
  // events. If one slot has opened 20:1 and another our own port, an event from 20:1 reaches the
  // first alone and one from 24:0 the second.
  bool taken = false;
  for (Input& input : ins_) {
    if (input.source.load() != sender) continue;
    if (InputTarget* target = input.target.load(std::memory_order_acquire)) {
      target->deliver(message, time_us);
      taken = true;
    }
  }
  if (taken) return;
  for (Input& input : ins_)
    if (input.source.load() == kVirtualPort)
      if (InputTarget* target = input.target.load(std::memory_order_acquire))
        target->deliver(message, time_us);
}

void AlsaDriver::handle_announcement(const snd_seq_event_t& event) {
  const snd_seq_addr_t& address = event.data.addr;
  // Our own client's ports are not listed, so their changes concern nobody.
  if (address.client == client_id_) return;
  switch (event.type) {
    case SND_SEQ_EVENT_CLIENT_EXIT:
    case SND_SEQ_EVENT_PORT_EXIT: {
      // A client's exit names no port; -1 makes mark_gone match all its ports.
      const int port =
          event.type == SND_SEQ_EVENT_PORT_EXIT ? address.port : -1;
      for (Output& output : outs_)
        mark_gone(output.destination, address.client, port, kGone);
      for (Input& input : ins_)
        mark_gone(input.source, address.client, port, kGone);
      break;
    }
    // A port that returns does not undo kGone: its slot stays silent until it is attached again.
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_PORT_CHANGE: break;
    default: return;
  }
  // Runs on the input thread inside a pass, so a callback that called detach_input or watch_ports
  // would wait for itself.
  if (PortsChanged notify = notify_.load()) notify(notify_context_.load());
}

}  // namespace tarvel::system
