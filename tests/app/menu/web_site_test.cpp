// Help > Web site with the desktop's own handler: xdg-open gets the
// address, its output never reaches our terminal, and when it finds no
// browser (or is not there) a box gives the address.
#include "app/menu/web_site.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/main_window/message_box.h"

namespace tarvel {
namespace {

// Runs the event loop until done() holds or ms have passed; whether it
// held.
template <class Done>
bool wait_until(Done done, int ms) {
  for (int waited = 0; !done() && waited < ms; waited += 10) QTest::qWait(10);
  return done();
}

namespace fs = std::filesystem;

constexpr int kAnswerWaitMs = 5000;

class WebSiteTest : public ::testing::Test {
 protected:
  WebSiteTest() {
    folder_ = fs::temp_directory_path() /
              ("tarvel-web-site-" + std::to_string(::getpid()));
    fs::create_directories(folder_ / "bin");
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    set_message_box_presenter([this](const MessageBoxRequest& request) {
      boxes_.push_back(request.text);
      return BoxAnswer::Ok;
    });
  }
  ~WebSiteTest() override {
    set_message_box_presenter({});
    ::setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(folder_);
  }

  // An xdg-open of ours that notes the address, talks a lot, and ends
  // with exit_code. Only it, and the shell it runs on, are on the PATH.
  void install_handler(int exit_code) {
    const fs::path script = folder_ / "bin" / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "echo \"$1\" > '" << (folder_ / "asked").string()
                          << "'\n"
                          << "i=0; while [ $i -lt 17 ]; do echo \"xdg-open: "
                             "no method available $i\"; echo noise >&2; "
                             "i=$((i+1)); done\n"
                          << "exit " << exit_code << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  void use_only_our_bin() { ::setenv("PATH", (folder_ / "bin").c_str(), 1); }
  std::string asked() {
    std::ifstream in(folder_ / "asked");
    std::string line;
    std::getline(in, line);
    return line;
  }

  fs::path folder_;
  std::string saved_path_;
  std::vector<QString> boxes_;
  QWidget owner_;
};

TEST_F(WebSiteTest, AHandlerThatFindsNoBrowserIsToldAndKeptQuiet) {
  struct Case {
    const char* what;
    bool handler_there;
    int exit_code;
    bool box;
  };
  const Case cases[] = {
      {"a browser answers", true, 0, false},
      {"no browser (xdg-open's 3)", true, 3, true},
      {"the action failed (xdg-open's 4)", true, 4, true},
      {"no xdg-open at all", false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.clear();
    fs::remove(folder_ / "asked");
    fs::remove(folder_ / "bin" / "xdg-open");
    if (c.handler_there) install_handler(c.exit_code);
    use_only_our_bin();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    open_maker_web_site(&owner_);
    if (c.handler_there) {
      EXPECT_TRUE(
          wait_until([this] { return !asked().empty(); }, kAnswerWaitMs))
          << "xdg-open was not asked";
      // The handler's end is seen from the loop.
      QTest::qWait(300);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.find("noise"), std::string::npos) << err;
    if (c.handler_there) {
      EXPECT_EQ(asked(), kMakerWebAddress);
    }
    ASSERT_EQ(boxes_.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_TRUE(boxes_[0].startsWith(kNoBrowserAnswered));
      EXPECT_TRUE(boxes_[0].contains(kMakerWebAddress));
    }
  }
}

}  // namespace
}  // namespace tarvel
