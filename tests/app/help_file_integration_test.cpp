// The help file made with the program: beside the built program (its program folder, where Help >
// Contents... looks for it), the manual page as HTML.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace hxtest {
namespace {

TEST(HelpFile, LiesBesideTheBuiltProgramMadeFromTheManualPage) {
  const std::filesystem::path help = std::filesystem::path(HX_STATION_EXE).parent_path() / "hxpaging.html";
  ASSERT_TRUE(std::filesystem::is_regular_file(help)) << help;
  const std::string html = ReadFileBytes(help);
  for (const char* part : {"<title>HALVORIX-PAGING(1)</title>", "<h2>SYNOPSIS</h2>", "<h2>FILES</h2>",
                           "<dt><b>startup</b></dt>", "<dt><i>hxpaging.html</i></dt>", "</html>"}) {
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace hxtest
