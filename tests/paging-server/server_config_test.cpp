// The paging-server program's configuration file: what each line sets, and the lines it refuses.
#include "server_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace hxtest {
namespace {

// Covers a BOM, CRLF endings, "#" and ";" comments, padding around keys and values, mixed-case
// section names and several Boolean spellings. An empty audioformat clears the greeting format,
// and a value is split at its first "=" only. Zones keep file order (10 before 2), and an icon
// path is read relative to the given directory as raw bytes, NUL included.
TEST(ServerConfig, ReadsEverySection) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "icons");
  WriteFileBytes(dir.path() / "icons" / "fire.bmp", std::string("BM\0\x01", 4));
  const std::string text =
      "\xEF\xBB\xBF# demo\r\n"
      "[Server]\r\n"
      "  Accepted =  yes \r\n"
      "audioformat=\r\n"
      "PageFormat = MP3\n"
      "rtp = off\n"
      "busy = TRUE\n"
      "notificationsenabled = 0\n"
      "greet = 1\n"
      "replies = no\n"
      "; zones in order\n"
      "[zones]\n"
      "10 = Lobby\n"
      "2 = Caf\xC3\xA9 = Bar\n"
      "[notifications]\n"
      "Fire = icons/fire.bmp\n"
      "Lockdown =\n";
  const ServerConfig cfg = ParseServerConfig(text, dir.path());
  EXPECT_EQ(cfg.accepted_text, "yes");
  EXPECT_EQ(cfg.greeting_format, std::nullopt);
  EXPECT_EQ(cfg.page_format, "MP3");
  EXPECT_FALSE(cfg.page_rtp);
  EXPECT_TRUE(cfg.busy);
  EXPECT_FALSE(cfg.notifications_enabled);
  EXPECT_TRUE(cfg.greet);
  EXPECT_FALSE(cfg.replies_enabled);
  ASSERT_EQ(cfg.zones.size(), 2u);
  EXPECT_EQ(cfg.zones[0].id, "10");
  EXPECT_EQ(cfg.zones[0].name, "Lobby");
  EXPECT_EQ(cfg.zones[1].id, "2");
  EXPECT_EQ(cfg.zones[1].name, "Caf\xC3\xA9 = Bar");
  ASSERT_EQ(cfg.notifications.size(), 2u);
  EXPECT_EQ(cfg.notifications[0].name, "Fire");
  EXPECT_EQ(cfg.notifications[0].icon, std::string("BM\0\x01", 4));
  EXPECT_EQ(cfg.notifications[1].name, "Lockdown");
  EXPECT_EQ(cfg.notifications[1].icon, "");
}

TEST(ServerConfig, EmptyTextKeepsTheDefaults) {
  // Empty text is not an error; it yields a config equal to a default-built one.
  const ServerConfig cfg = ParseServerConfig("", ".");
  const ServerConfig defaults;
  EXPECT_EQ(cfg.accepted_text, defaults.accepted_text);
  EXPECT_EQ(cfg.greeting_format, defaults.greeting_format);
  EXPECT_EQ(cfg.page_rtp, defaults.page_rtp);
  EXPECT_TRUE(cfg.zones.empty());
}

TEST(ServerConfig, RefusesWhatItCannotUse) {
  struct Case {
    std::string text, message;
  };
  const std::vector<Case> cases = {
      {"zone = 1\n", "line 1: key outside any section"},
      {"[server]\n\nrtp = maybe\n", "line 3: rtp: not a Boolean: \"maybe\""},
      {"[server]\nport = 1\n", "line 2: unknown key \"port\" in [server]"},
      {"[audio]\n", "line 1: unknown section [audio]"},
      {"[zones\n", "line 1: section header without ']'"},
      {"[zones]\nLobby\n", "line 2: expected key = value"},
      {"[zones]\n = Lobby\n", "line 2: empty key"},
      {"[notifications]\nFire =\nFire =\n", "line 3: notification \"Fire\" given twice"},
      {"[notifications]\nFire = missing.bmp\n", "line 2: cannot read icon file"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    try {
      ParseServerConfig(c.text, dir.path());
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ConfigError& e) {
      // Compared as a prefix, so a message may carry more text after the expected part.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

TEST(ServerConfig, FileErrorsNameTheFile) {
  TempDir dir;
  const auto file = dir.path() / "paging.conf";
  WriteFileBytes(file, "[zones]\nbroken\n");
  try {
    LoadServerConfig(file);
    ADD_FAILURE() << "accepted a broken file";
  } catch (const ConfigError& e) {
    // LoadServerConfig puts the file's path and ": " in front of the parse message; a missing file
    // is a ConfigError too.
    EXPECT_EQ(std::string(e.what()), file.string() + ": line 2: expected key = value");
  }
  EXPECT_THROW(LoadServerConfig(dir.path() / "absent.conf"), ConfigError);
}

}  // namespace
}  // namespace hxtest
