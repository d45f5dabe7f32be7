// A test suite that shares one JACK server of its own (see
// JackTestServer): started before its first test, stopped after its last.
// A test finds server() null when jackd did not start.
#pragma once

#include <gtest/gtest.h>

#include "platform/system/system_backends.h"
#include "tests/e2e/jack_test_server.h"

namespace tarvel::testing {

class JackServerSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new JackTestServer;
    if (!server_->start()) {
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // The back-ends on this suite's server.
  static platform::SystemOptions jack_options(bool synth) {
    platform::SystemOptions options;
    options.ports = platform::PortApi::jack;
    options.jack_server = server_->name();
    options.synth = synth;
    return options;
  }

  static inline JackTestServer* server_ = nullptr;
};

}  // namespace tarvel::testing
