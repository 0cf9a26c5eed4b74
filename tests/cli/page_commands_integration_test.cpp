// halvorix-page against the stand-in server: the list, activate and stop commands, the exit statuses
// that do not need a page, and what the program leaves behind (nothing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "paging_server.h"
#include "platform/single_instance.h"
#include "support/loopback_sockets.h"
#include "cli/support/page_runner.h"

namespace hxtest {
namespace {

ServerConfig SiteConfig() {
  ServerConfig cfg;
  cfg.zones = {{"1", "Lobby"}, {"2", "Car Park"}, {"3", "Hall"}};
  cfg.notifications = {{"Fire & Smoke", ""}, {"Weather", ""}};
  return cfg;
}

std::vector<std::string> Commands(const PagingServer& server) {
  std::vector<std::string> commands;
  for (const auto& r : server.Requests()) commands.push_back(r.command);
  return commands;
}

class PageCommands : public ::testing::Test {
 protected:
  PagingServer server{SiteConfig()};
  PageRunner runner;
  PageRun Run(const std::vector<std::string>& args) { return runner.Run(PageRunner::With(server, args)); }
};

TEST_F(PageCommands, ZonesPrintsTheNamesInTheServersOrder) {
  const PageRun run = Run({"zones"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Lobby\nCar Park\nHall\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Commands(server), (std::vector<std::string>{"LISTZONES"}));
}

TEST_F(PageCommands, NotificationsPrintsTheNamesOrNothingWhenDisabled) {
  PageRun run = Run({"notifications"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Fire & Smoke\nWeather\n");
  EXPECT_EQ(run.err, "");

  server.SetNotificationsEnabled(false);
  run = Run({"notifications"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

TEST_F(PageCommands, ActivateAndStopSendTheBarsRequestsForAListedName) {
  struct Case {
    const char* command;
    const char* wire;
  } cases[] = {{"activate", "ACTIVATEALERT"}, {"stop", "STOPALERT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    server.ClearRequests();
    const PageRun run = Run({c.command, "Fire & Smoke"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    // The bar's own request text, the caption escaped.
    EXPECT_EQ(requests.back().text, std::string("<HXAPPCLIENT><HXOBJECTCOUNT NAME=\"NOTIFICATION\"/><HXCOMMAND NAME=\"") +
                                        c.wire + "\"/><PARAMETERS NAME=\"Fire &amp; Smoke\"/></HXAPPCLIENT>\n");
  }
}

TEST_F(PageCommands, AnUnknownOrDisabledNotificationIsAUsageErrorAndNothingIsSent) {
  for (const char* command : {"activate", "stop"}) {
    SCOPED_TRACE(command);
    server.ClearRequests();
    PageRun run = Run({command, "fire & smoke"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "halvorix-page: unknown notification: \"fire & smoke\" (halvorix-page notifications lists them)\n");
    EXPECT_EQ(Commands(server), (std::vector<std::string>{"GETPAGINGCONFIGSETTINGS", "GETEMERGENCYALERTLIST"}));

    server.SetNotificationsEnabled(false);
    run = Run({command, "Weather"});
    server.SetNotificationsEnabled(true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("notifications disabled"), std::string::npos) << run.err;
    for (const std::string& sent : Commands(server)) {
      EXPECT_TRUE(sent != "ACTIVATEALERT" && sent != "STOPALERT") << sent;
    }
  }
}

// Each status with the server in the state that causes it; every message is one line on stderr.
TEST_F(PageCommands, ExitStatusesWithoutAPage) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    void (*prepare)(PagingServer&);
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"no command", {}, nullptr, 1, "no command given"},
      {"unknown command", {"list"}, nullptr, 1, "unknown command: \"list\""},
      {"bad port", {"--port", "70000", "zones"}, nullptr, 1, "--port 70000 is no port number"},
      {"named settings file missing", {"--settings", "nowhere.ini", "zones"}, nullptr, 1,
       "cannot read the settings file nowhere.ini: No such file or directory"},
      {"refused", {"zones"}, [](PagingServer& s) { s.SetGreeting("0", "ULAW"); }, 3, "refused this station"},
      {"no reply", {"zones"}, [](PagingServer& s) { s.SetRepliesEnabled(false); }, 2, "no response from the server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PagingServer own(SiteConfig());
    if (c.prepare != nullptr) c.prepare(own);
    const PageRun run = runner.Run(PageRunner::With(own, c.args));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  }
}

// Only silence waits the 5 s (a refusal and an unknown name end the run at once: see the run-end table).
TEST_F(PageCommands, NoAnswerWithinFiveSecondsIsStatus2) {
  // A server that takes the connection and never greets, and a listener that never completes a handshake.
  ServerConfig silent = SiteConfig();
  silent.greet = false;
  PagingServer mute(silent);
  HangingListener hanging;
  struct Case {
    std::string port;
    const char* says;
  } cases[] = {{std::to_string(mute.TcpPort()), "did not greet"},
               {std::to_string(hanging.port()), "(no connection within 5 s)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const PageRun run = runner.Run({"--server", "127.0.0.1", "--port", c.port, "zones"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // The greeting wait is bounded: 5 s and the time to start and end.
    EXPECT_GE(run.took, std::chrono::milliseconds(4900));
    EXPECT_LT(run.took, std::chrono::seconds(20));
  }
  EXPECT_EQ(mute.ConnectionsAccepted(), 1u);
}

TEST_F(PageCommands, TakesTheServerFromTheStationsSettingsFiles) {
  const auto write_ini = [&](const std::filesystem::path& file, uint16_t port) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "[Main]\r\nhalvorixip=127.0.0.1\r\nhalvorixport=" << port << "\r\nenablelogging=1\r\n";
  };
  ServerConfig other_site;
  other_site.zones = {{"9", "Other"}};
  PagingServer other(other_site);
  // The current folder's file alone, then the per-user file of an installed station before it.
  write_ini(runner.Cwd() / "halvorixpaging.ini", other.TcpPort());
  PageRun run = runner.Run({"zones"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Other\n");
  write_ini(runner.DataHome() / "halvorix-paging" / "halvorixpaging.ini", server.TcpPort());
  run = runner.Run({"zones"});
  EXPECT_EQ(run.out, "Lobby\nCar Park\nHall\n");
  // A named file, and an option over any file.
  write_ini(runner.Folder() / "named.ini", other.TcpPort());
  run = runner.Run({"--settings", (runner.Folder() / "named.ini").string(), "zones"});
  EXPECT_EQ(run.out, "Other\n");
  run = runner.Run({"--settings", (runner.Folder() / "named.ini").string(), "--port",
                    std::to_string(server.TcpPort()), "zones"});
  EXPECT_EQ(run.out, "Lobby\nCar Park\nHall\n");
}

// A number the station would replace by its default is named once, and the run goes on as the station
// would; one that an option replaces is not the run's concern.
TEST_F(PageCommands, ASettingThatDoesNotConvertIsNamedAndItsDefaultStands) {
  const auto ini = runner.Folder() / "odd.ini";
  std::ofstream(ini) << "[Main]\r\nhalvorixip=127.0.0.1\r\nhalvorixport=abc\r\nhalvorixudpport=0x\r\n";
  const PageRun run = runner.Run({"--settings", ini.string(), "--port", std::to_string(server.TcpPort()), "zones"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Lobby\nCar Park\nHall\n");
  EXPECT_EQ(run.err, "halvorix-page: warning: " + ini.string() +
                         ": halvorixudpport=0x is no number; the station's default 17346 stands\n");
}

TEST_F(PageCommands, WritesNothingAndRunsBesideARunningStation) {
  // The station's single-instance locks, held as a running station holds them, in the child's session
  // (the child shares this test process's runtime folder).
  hx::TSingleInstance station(hx::DefaultInstanceLockPaths("halvorix-paging"));
  ASSERT_FALSE(station.CheckAppAlreadyRunning());

  // A settings file that asks for logging: the program still writes no log, and no settings.
  const auto ini = runner.DataHome() / "halvorix-paging" / "halvorixpaging.ini";
  std::filesystem::create_directories(ini.parent_path());
  const std::string text = "[Main]\r\nhalvorixip=127.0.0.1\r\nhalvorixport=" + std::to_string(server.TcpPort()) +
                           "\r\nenablelogging=1\r\n";
  std::ofstream(ini) << text;
  const auto before = std::filesystem::last_write_time(ini);
  for (const char* command : {"zones", "notifications"}) {
    const PageRun run = runner.Run({command});
    EXPECT_EQ(run.status, 0) << run.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(runner.Cwd()));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ini.parent_path()), std::filesystem::directory_iterator()), 1);
  EXPECT_EQ(std::filesystem::last_write_time(ini), before);
  EXPECT_EQ(ReadFileBytes(ini), text);
}

}  // namespace
}  // namespace hxtest
