// Start-up's small rules: the `startup` parameter and the program folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup_rules.h"

namespace {

// Every argument is checked, the program's own path included. An argument counts only if it is the
// whole word "startup" in any case, so a slash, a "=1" suffix, a trailing space or a shorter word
// leaves the window shown.
TEST(StartupRules, StartedHiddenOnlyByTheExactWordInAnyCase) {
  struct Case {
    std::vector<std::string> args;
    bool hidden;
  };
  const Case cases[] = {
      {{"/opt/hx/halvorix-paging"}, false},
      {{"/opt/hx/halvorix-paging", "startup"}, true},
      {{"/opt/hx/halvorix-paging", "STARTUP"}, true},
      {{"/opt/hx/halvorix-paging", "Startup"}, true},
      {{"/opt/hx/halvorix-paging", "-x", "sTaRtUp"}, true},
      {{"/opt/hx/halvorix-paging", "/startup"}, false},
      {{"/opt/hx/halvorix-paging", "startup=1"}, false},
      {{"/opt/hx/halvorix-paging", "startup "}, false},
      {{"/opt/hx/halvorix-paging", "start"}, false},
      {{"startup"}, true},  // the program's own path counts too
  };
  for (const Case& c : cases) {
    // The failure message prints only the last argument, which is the one each case varies.
    EXPECT_EQ(hx::IsStartedHidden(c.args), c.hidden) << c.args.back();
  }
}

// The folder is everything up to and including the last slash, so a bare name with no slash gives
// an empty string.
TEST(StartupRules, ProgramFolderEndsWithItsSlash) {
  EXPECT_EQ(hx::ProgramFolderOf("/opt/hx/halvorix-paging"), "/opt/hx/");
  EXPECT_EQ(hx::ProgramFolderOf("/halvorix-paging"), "/");
  EXPECT_EQ(hx::ProgramFolderOf("halvorix-paging"), "");
}

}  // namespace
