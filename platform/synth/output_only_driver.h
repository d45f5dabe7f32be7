// What the synthesizer's two drivers share: they only play what is sent to
// them, so they list no system ports, have no input and, being in our own
// process, never go away.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/system/port_driver.h"

namespace tarvel::system {

class OutputOnlyDriver : public PortDriver {
 public:
  void list_outputs(std::vector<std::string>&) override {}
  void list_inputs(std::vector<std::string>&) override {}
  MmResult attach_input(std::size_t, const std::string&,
                        InputTarget&) override {
    return kMmBadDeviceId;
  }
  void detach_input(std::size_t) override {}
  bool alive() const noexcept override { return true; }
};

}  // namespace tarvel::system
