// Our own port in the device lists is called by the name our JACK client
// has: the one --client-name gave, or the program's name with a second
// copy's number when the first copy holds it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/records.h"
#include "platform/platform.h"
#include "platform/system/port_driver.h"
#include "tests/e2e/jack_server_suite.h"

namespace tarvel::testing {
namespace {

class OwnPortNameTest : public JackServerSuite {
 protected:
  void TearDown() override { platform::uninstall_system_backends(); }
};

std::string own_entry(bool output) {
  if (output) {
    MidiOutCaps caps{};
    if (platform::midi_out_get_num_devs() == 0 ||
        platform::midi_out_get_dev_caps(0, &caps) != kMmNoError)
      return {};
    return std::string(caps.product_name,
                       strnlen(caps.product_name, kProductNameSize));
  }
  MidiInCaps caps{};
  if (platform::midi_in_get_num_devs() == 0 ||
      platform::midi_in_get_dev_caps(0, &caps) != kMmNoError)
    return {};
  return std::string(caps.product_name,
                     strnlen(caps.product_name, kProductNameSize));
}

TEST_F(OwnPortNameTest, TheListsCallOurPortByOurClientsName) {
  if (!server_) GTEST_SKIP() << "jackd did not start";
  struct Case {
    const char* client_name;  // empty: the program's own
    const char* listed;
  };
  const Case cases[] = {
      {"", system::kVirtualPortName},
      {"Left Hand", "Left Hand"},
      // The longest name --client-name takes.
      {"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn",
       "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client_name);
    platform::SystemOptions options = jack_options(false);
    options.client_name = c.client_name;
    platform::install_system_backends(options);
    ASSERT_EQ(platform::system_status().ports, platform::PortApi::jack);
    EXPECT_EQ(own_entry(true), c.listed);
    EXPECT_EQ(own_entry(false), c.listed);
    platform::uninstall_system_backends();
  }
  EXPECT_EQ(std::strlen(cases[2].client_name), platform::longest_client_name());
}

}  // namespace
}  // namespace tarvel::testing
