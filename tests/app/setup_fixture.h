// The engine's own record, which MIDI Setup and the menu act on through
// the engine's exports, with device lists as the engine builds them at
// start: entry 0 "No device", the mapper when present, then the devices.
// Ports open on the test backend.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window/engine_exports.h"
#include "app/main_window/message_box.h"
#include "engine/records.h"
#include "platform/platform.h"
#include "tests/support/test_backend.h"

namespace tarvel::testing {

template <class Caps>
Caps named_caps(const std::string& name) {
  Caps caps{};
  std::strncpy(caps.product_name, name.c_str(), kProductNameSize - 1);
  return caps;
}

class SetupFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_setup_fields();
    backend_.set_out_devices({"Out A", "Out B", "Out C"});
    backend_.set_in_devices({"In A", "In B", "In C"});
    set_message_box_presenter([this](const MessageBoxRequest& request) {
      boxes_.push_back(request);
      return BoxAnswer::Ok;
    });
    data_->timer_interval_ms = 6;
    data_->timer_period = 1;
  }

  void TearDown() override {
    set_message_box_presenter({});
    close_all_ports();
    if (data_->timer_id != 0) backend_.stop_timer(data_->timer_id);
    reset_setup_fields();
  }

  // The fields MIDI Setup and the menu use, as at load; the lists point
  // into this fixture, which goes after the test.
  void reset_setup_fields() {
    data_->out_caps = nullptr;
    data_->in_caps = nullptr;
    data_->out_caps_count = data_->in_caps_count = 0;
    data_->out_has_mapper = data_->in_has_mapper = 0;
    data_->out_device = data_->in_device = data_->sync_device = 0;
    data_->sync_is_input = 0;
    data_->timer_id = 0;
    data_->timer_period = 0;
    data_->timer_interval_ms = 0;
    data_->program = 0;
    data_->last_channel = 0;
  }

  // Lists with or without the mappers, named as the backend names them.
  void build_lists(bool out_mapper, bool in_mapper) {
    backend_.set_out_mapper(out_mapper);
    backend_.set_in_mapper(in_mapper);
    out_caps_.clear();
    in_caps_.clear();
    out_caps_.push_back(named_caps<MidiOutCaps>("No device"));
    in_caps_.push_back(named_caps<MidiInCaps>("No device"));
    if (out_mapper)
      out_caps_.push_back(named_caps<MidiOutCaps>("Test Synthesizer"));
    if (in_mapper)
      in_caps_.push_back(named_caps<MidiInCaps>("Test Input Mapper"));
    for (const char* name : {"Out A", "Out B", "Out C"})
      out_caps_.push_back(named_caps<MidiOutCaps>(name));
    for (const char* name : {"In A", "In B", "In C"})
      in_caps_.push_back(named_caps<MidiInCaps>(name));
    data_->out_caps = out_caps_.data();
    data_->out_caps_count = static_cast<int16_t>(out_caps_.size());
    data_->out_has_mapper = out_mapper ? 1 : 0;
    data_->in_caps = in_caps_.data();
    data_->in_caps_count = static_cast<int16_t>(in_caps_.size());
    data_->in_has_mapper = in_mapper ? 1 : 0;
  }

  // A running timer, as the engine's start leaves it.
  void start_timer() {
    data_->timer_id =
        backend_.start_timer(static_cast<uint32_t>(data_->timer_interval_ms),
                             data_->timer_period, no_engine_);
  }

  void close_all_ports() {
    if (MidiOutHandle out = data_->midi_out.exchange(nullptr))
      backend_.close_output(out);
    for (SharedField<MidiInHandle>* field :
         {&data_->midi_in, &data_->midi_sync_in}) {
      if (MidiInHandle in = field->exchange(nullptr)) {
        backend_.close_input(in);
      }
    }
  }

  std::vector<QString> box_texts() const {
    std::vector<QString> texts;
    for (const MessageBoxRequest& box : boxes_) texts.push_back(box.text);
    return texts;
  }

  TestBackend backend_;
  NoEngine no_engine_;
  DllData* const data_ = get_pointer_to_dll_data();
  std::vector<MidiOutCaps> out_caps_;
  std::vector<MidiInCaps> in_caps_;
  std::vector<MessageBoxRequest> boxes_;
};

}  // namespace tarvel::testing
