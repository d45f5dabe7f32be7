/*
 * Runs the real main window on the engine's own records, with a test backend in place of MIDI
 * ports and recorded answers in place of message boxes. The constructor sets the devices, the
 * records and the box presenter, and open_window then builds the window on them. The control
 * helpers go through that window, so they need it open. Because the records are shared by the
 * whole process, they are reset for each fixture.
 */
#include "tests/app/window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "app/startup/startup.h"
#include "platform/midi_protocol.h"

namespace tarvel {
namespace {

constexpr int kVelocity = 100;
// Limit on the one-millisecond backend steps in play_until_note, so an arpeggio that stays silent
// gives false instead of an endless loop.
constexpr int kPlayLimitMs = 2000;

}  // namespace

bool is_note_on(uint32_t message, int channel) {
  const ShortMessage m(message);
  return m.is_note_on() && m.channel() == channel;
}

bool is_note_end(uint32_t message, int channel) {
  const ShortMessage m(message);
  return m.is_note_off() && m.channel() == channel;
}

WindowTest::WindowTest()
    : data_(*get_pointer_to_dll_data()),
      objects_(get_pointer_to_arp_note_data_in_dll()) {
  backend_.set_out_mapper(false);
  backend_.set_in_mapper(false);
  backend_.set_out_devices({"Test Out"});
  backend_.set_in_devices({"Test In"});
  reset_records();
  // Boxes are recorded, not shown. Queued answers are used up in order, and once none is left each
  // box gets Ok.
  set_message_box_presenter([this](const MessageBoxRequest& request) {
    boxes_.push_back(request);
    if (answers_.empty()) return BoxAnswer::Ok;
    const BoxAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
  });
}

// The window goes first, so a box raised while it closes still reaches the presenter. The
// presenter holds this fixture's pointer and must not outlive it.
WindowTest::~WindowTest() {
  window_.reset();
  set_message_box_presenter({});
}

void WindowTest::reset_records() {
  for (int k = 0; k < 4; ++k) {
    ArpObject& o = objects_[k];
    o.reset_object();
    o.channel = k;
    o.pattern = 0;
    o.use_32 = 0;
    o.use_16t = 0;
    o.use_16 = 1;
    o.use_8t = 0;
    o.use_8 = 0;
    o.use_4t = 0;
    o.use_4 = 0;
    o.length_mode = 2;
    o.octaves = 0;
    o.on_restarts = 0;
    o.off_restarts = 0;
    o.crescendo = 0;
    o.transpose = 0;
    o.played = 0;
  }
  // The assignments after this call override the start-up defaults, so they have to stay below it.
  set_startup_defaults(data_);
  data_.sustain_pedal = 0;
  data_.quantize = 0;
  data_.external_sync = 0;
  data_.stopped = 1;
  // List entry 0 is "No device", so without a mapper entry 1 is the backend's device 0.
  data_.out_device = 1;
  data_.in_device = 1;
  data_.sync_device = 0;
  // The engine's start only ever sets these.
  data_.device_error = 0;
  data_.out_has_mapper = 0;
  data_.in_has_mapper = 0;
  data_.sync_is_input = 0;
}

MainWindow& WindowTest::open_window(MainWindowOptions options,
                                    std::unique_ptr<WindowContext> context) {
  // A caller's own hook replaces the counting one, and saves_ then stays as it was. The same goes
  // for quit and quits_.
  if (!options.save_setup)
    options.save_setup = [this](WindowServices&, ExitKind kind) {
      ++saves_;
      saved_as_ = kind;
      // Copied at the moment of the save, so a test can tell whether the engine had stopped by
      // then.
      stopped_at_save_ = data_.stopped;
    };
  if (!options.quit) options.quit = [this] { ++quits_; };
  window_ =
      make_main_window(data_, objects_, std::move(options), std::move(context));
  window_->show();
  deliver_posted_events();
  return *window_;
}

void WindowTest::deliver_posted_events() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  // The engine's own posts wait in the window's mailbox for its timer.
  if (window_) window_->collect_engine_messages();
}

// The cast is unchecked here and in the getters below: the id must belong to a control of that
// type.
QAbstractButton* WindowTest::button(int id) {
  return static_cast<QAbstractButton*>(window_->control(id));
}
QComboBox* WindowTest::list(int id) {
  return static_cast<QComboBox*>(window_->control(id));
}
QLineEdit* WindowTest::edit(int id) {
  return static_cast<QLineEdit*>(window_->control(id));
}
QScrollBar* WindowTest::scroll_bar() {
  return static_cast<QScrollBar*>(window_->control(kIdTempoScrollBar));
}
bool WindowTest::checked(int id) {
  return button(id)->isChecked();
}

// Aims 6 pixels from the left edge at half height, since Qt's check boxes and radio buttons ignore
// clicks beyond their indicator and text.
void WindowTest::click(int id) {
  QAbstractButton* target = button(id);
  QTest::mouseClick(target, Qt::LeftButton, {},
                    QPoint(6, target->height() / 2));
}

void WindowTest::choose(int id, int index) {
  QComboBox* combo = list(id);
  combo->setCurrentIndex(index);
  // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is sent by hand.
  emit combo->activated(index);
}

void WindowTest::type_and_enter(int id, const QString& text) {
  QLineEdit* line = edit(id);
  line->setText(text);
  QTest::keyClick(line, Qt::Key_Return);
}

// Presses a key and leaves it held, returning as soon as a note-on goes out on the channel. False
// means that the input did not take the key or that no note came in time.
bool WindowTest::play_until_note(int channel, int key) {
  // Without this, a note sent earlier would count as the answer.
  backend_.clear_sent();
  if (!backend_.inject(
          kInputDevice,
          ShortMessage::make(kNoteOn | channel, key, kVelocity).packed()))
    return false;
  for (int ms = 0; ms < kPlayLimitMs; ++ms) {
    backend_.run_ms(1);
    for (uint32_t message : backend_.sent_messages())
      if (is_note_on(message, channel)) return true;
  }
  return false;
}

}  // namespace tarvel
