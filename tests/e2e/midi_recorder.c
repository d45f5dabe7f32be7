/* A JACK MIDI recorder for the end-to-end tests that keeps every event of
 * every cycle the server gives it, however loaded the machine: the process
 * callback only copies events into a locked-in ring, and the main thread
 * writes them out. A Python client can miss a cycle for want of CPU; this
 * one tells a cycle it never got (a gap in the frame clock) from an event
 * it lost (a full ring), so that a test can tell the recorder's loss from
 * the program's.
 *
 *   tarvel_midi_recorder SERVER CLIENT PORT...
 *
 * Commands on standard input, one a line, each answered with one line
 * after everything recorded before it was written out:
 *   connect SOURCE PORT   connect SOURCE to our input PORT -> "ok connect"
 *   sync                  -> "ok sync"
 *   frame                 -> "frame N" (the server's frame time now)
 *   status                -> "status cycles=N gap_frames=N gaps=N xruns=N
 *                             lost=N"
 *   quit (or end of input)
 * Recorded lines on standard output:
 *   e PORT FRAME HEX...   an event: port index, absolute frame, its bytes
 *   g EXPECTED FRAME      a cycle began at FRAME, not at EXPECTED: the
 *                         server skipped the cycles between (or, for a
 *                         late client, gave one twice)
 *   x FRAME               the server reported an xrun at about FRAME
 */
#include <errno.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <poll.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum {
  kMaxPorts = 8,
  /* Several seconds of the densest stream a test plays, should the main
   * thread be held up that long. */
  kRingBytes = 16 * 1024 * 1024,
  kXrunRingBytes = 64 * 1024,
  kMaxEventBytes = 256,
  kPollMs = 2,
  kLineBytes = 4096,
};

enum RecordKind { kEvent = 1, kGap = 2 };

struct Record {
  uint32_t kind;
  uint32_t port;
  uint32_t frame;
  uint32_t expected; /* kGap: where the cycle should have begun */
  uint32_t size;     /* kEvent: bytes that follow */
};

static jack_client_t* client;
static jack_port_t* ports[kMaxPorts];
static int port_count;
static jack_ringbuffer_t* ring;
static jack_ringbuffer_t* xrun_ring;

static atomic_uint_fast64_t cycles;
static atomic_int_fast64_t gap_frames;
static atomic_uint_fast64_t gaps;
static atomic_uint_fast64_t xruns;
static atomic_uint_fast64_t lost;
static atomic_int server_gone;

/* Process thread only. */
static int have_previous;
static jack_nframes_t next_expected;

/* One write of the record and its bytes: the reader sees all of it or
 * none. */
static void put(const struct Record* record, const void* data) {
  char whole[sizeof *record + kMaxEventBytes];
  const size_t need = sizeof *record + record->size;
  if (jack_ringbuffer_write_space(ring) < need) {
    atomic_fetch_add(&lost, 1);
    return;
  }
  memcpy(whole, record, sizeof *record);
  if (record->size) memcpy(whole + sizeof *record, data, record->size);
  jack_ringbuffer_write(ring, whole, need);
}

static int process(jack_nframes_t frames, void* arg) {
  (void)arg;
  const jack_nframes_t start = jack_last_frame_time(client);
  if (have_previous && start != next_expected) {
    struct Record gap = {kGap, 0, start, next_expected, 0};
    atomic_fetch_add(&gaps, 1);
    /* A late client on an asynchronous server may even read a cycle's
     * start behind the one it expected. */
    atomic_fetch_add(&gap_frames, (int32_t)(start - next_expected));
    put(&gap, NULL);
  }
  have_previous = 1;
  next_expected = start + frames;
  atomic_fetch_add(&cycles, 1);
  for (int p = 0; p < port_count; ++p) {
    void* buffer = jack_port_get_buffer(ports[p], frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, i) != 0) continue;
      struct Record record = {kEvent, (uint32_t)p, start + event.time, 0,
                              (uint32_t)event.size};
      if (record.size > kMaxEventBytes) record.size = kMaxEventBytes;
      put(&record, event.buffer);
    }
  }
  return 0;
}

static int on_xrun(void* arg) {
  (void)arg;
  atomic_fetch_add(&xruns, 1);
  const uint32_t frame = jack_frame_time(client);
  if (jack_ringbuffer_write_space(xrun_ring) >= sizeof frame)
    jack_ringbuffer_write(xrun_ring, (const char*)&frame, sizeof frame);
  return 0;
}

static char shutdown_reason[256];

static void on_shutdown(jack_status_t code, const char* reason, void* arg) {
  (void)arg;
  snprintf(shutdown_reason, sizeof shutdown_reason, "0x%x %s", (unsigned)code,
           reason ? reason : "");
  atomic_store(&server_gone, 1);
}

/* Writes out everything recorded so far. */
static void drain(void) {
  uint32_t frame;
  while (jack_ringbuffer_read_space(xrun_ring) >= sizeof frame) {
    jack_ringbuffer_read(xrun_ring, (char*)&frame, sizeof frame);
    printf("x %u\n", frame);
  }
  struct Record record;
  unsigned char data[kMaxEventBytes];
  while (jack_ringbuffer_read_space(ring) >= sizeof record) {
    jack_ringbuffer_read(ring, (char*)&record, sizeof record);
    if (record.kind == kGap) {
      printf("g %u %u\n", record.expected, record.frame);
      continue;
    }
    jack_ringbuffer_read(ring, (char*)data, record.size);
    printf("e %u %u", record.port, record.frame);
    for (uint32_t i = 0; i < record.size; ++i) printf(" %02x", data[i]);
    putchar('\n');
  }
  fflush(stdout);
}

static void command(char* line) {
  line[strcspn(line, "\r\n")] = '\0';
  drain();
  if (strncmp(line, "connect ", 8) == 0) {
    /* The source's name may hold spaces; our port's never does. */
    char* own = strrchr(line + 8, ' ');
    int index = -1;
    if (own) {
      *own++ = '\0';
      for (int p = 0; p < port_count; ++p)
        if (strcmp(jack_port_short_name(ports[p]), own) == 0) index = p;
    }
    if (index < 0 ||
        jack_connect(client, line + 8, jack_port_name(ports[index])) != 0)
      printf("error connect %s\n", line + 8);
    else
      printf("ok connect\n");
  } else if (strcmp(line, "sync") == 0) {
    printf("ok sync\n");
  } else if (strcmp(line, "frame") == 0) {
    printf("frame %u\n", jack_frame_time(client));
  } else if (strcmp(line, "status") == 0) {
    printf(
        "status cycles=%llu gap_frames=%lld gaps=%llu xruns=%llu "
        "lost=%llu\n",
        (unsigned long long)atomic_load(&cycles),
        (long long)atomic_load(&gap_frames),
        (unsigned long long)atomic_load(&gaps),
        (unsigned long long)atomic_load(&xruns),
        (unsigned long long)atomic_load(&lost));
  } else {
    printf("unknown %s\n", line);
  }
  fflush(stdout);
}

int main(int argc, char** argv) {
  if (argc < 4 || argc - 3 > kMaxPorts) {
    fprintf(stderr, "usage: %s SERVER CLIENT PORT... (at most %d ports)\n",
            argv[0], kMaxPorts);
    return 2;
  }
  jack_status_t status;
  client = jack_client_open(
      argv[2], JackServerName | JackNoStartServer | JackUseExactName, &status,
      argv[1]);
  if (!client) {
    printf("error open 0x%x\n", (unsigned)status);
    return 1;
  }
  ring = jack_ringbuffer_create(kRingBytes);
  xrun_ring = jack_ringbuffer_create(kXrunRingBytes);
  if (!ring || !xrun_ring) {
    printf("error ring\n");
    return 1;
  }
  /* Locked in, so that the process thread never waits for a page. */
  jack_ringbuffer_mlock(ring);
  jack_ringbuffer_mlock(xrun_ring);
  for (int i = 3; i < argc; ++i) {
    ports[port_count] = jack_port_register(
        client, argv[i], JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!ports[port_count]) {
      printf("error port %s\n", argv[i]);
      return 1;
    }
    ++port_count;
  }
  jack_set_process_callback(client, process, NULL);
  jack_set_xrun_callback(client, on_xrun, NULL);
  jack_on_info_shutdown(client, on_shutdown, NULL);
  if (jack_activate(client) != 0) {
    printf("error activate\n");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);

  char line[kLineBytes];
  size_t used = 0;
  int running = 1;
  while (running && !atomic_load(&server_gone)) {
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, kPollMs);
    drain();
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t got = read(STDIN_FILENO, line + used, sizeof line - 1 - used);
    if (got <= 0) break;
    used += (size_t)got;
    line[used] = '\0';
    char* start = line;
    char* end;
    while ((end = strchr(start, '\n'))) {
      *end = '\0';
      if (strcmp(start, "quit") == 0) {
        running = 0;
        break;
      }
      command(start);
      start = end + 1;
    }
    used = strlen(start);
    memmove(line, start, used + 1);
    if (used == sizeof line - 1) used = 0; /* a line too long: dropped */
  }
  drain();
  if (atomic_load(&server_gone)) {
    /* The server let us go: the handle is good for nothing more. */
    printf("gone %s\n", shutdown_reason);
    fflush(stdout);
    return 3;
  }
  jack_deactivate(client);
  drain();
  jack_client_close(client);
  printf("bye\n");
  fflush(stdout);
  return 0;
}
