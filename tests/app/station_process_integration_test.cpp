// The real program as a process in a temporary program folder, offscreen, against an in-process
// stand-in server: start-up's requests, its settings and log files, the single-instance guard and an
// orderly end.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/support/station_process.h"
#include "paging_server.h"

namespace hxtest {
namespace {

using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class StationProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerConfig config;
    config.zones = {{"1", "Lobby"}, {"2", "Yard"}};
    // Start-up's own requests only: with notifications on, showing the window also fetches the bar.
    config.notifications_enabled = false;
    server = std::make_unique<PagingServer>(std::move(config));
    account.WriteIni("127.0.0.1", server->TcpPort(), server->UdpPort());
  }
  // Starts the station and waits until it has asked for the zones, the last step before its loop.
  std::unique_ptr<ChildProcess> StartListing(StationAccount& who, const StationAccount::EnvOverrides& env = {}) {
    server->ClearRequests();
    auto station = who.Start({}, "", env);
    EXPECT_TRUE(server->WaitForRequests(2, std::chrono::seconds(30))) << station->Output();
    return station;
  }
  std::vector<std::string> Commands() const {
    std::vector<std::string> commands;
    for (const auto& request : server->Requests()) commands.push_back(request.command);
    return commands;
  }

  TempDir lock_dir;
  std::unique_ptr<PagingServer> server;
  StationAccount account{HX_STATION_EXE, lock_dir.path()};
};

TEST_F(StationProcessTest, StartsConnectsAndWritesItsSettingsAndFirstLog) {
  auto station = StartListing(account);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"GETPAGINGCONFIGSETTINGS", "LISTZONES"}));
  EXPECT_EQ(server->ConnectionsAccepted(), 1u);

  const std::string ini = ReadFileBytes(account.IniPath());
  EXPECT_TRUE(Contains(ini, "halvorixip=127.0.0.1\r\n")) << ini;
  EXPECT_TRUE(Contains(ini, "halvorixport=" + std::to_string(server->TcpPort()) + "\r\n"));
  EXPECT_TRUE(Contains(ini, "Version=2\r\n"));
  EXPECT_TRUE(Contains(ini, "[Form]"));

  ASSERT_TRUE(account.LogReaches("Halvorix Server: 127.0.0.1")) << account.LogText();
  ASSERT_EQ(account.LogFiles().size(), 1u);
  const std::string log = account.LogText();
  EXPECT_TRUE(Contains(log, " Starting Halvorix Paging Station\r\n"));
  EXPECT_TRUE(Contains(log, "Halvorix Paging Station Version: Version 1.2"));
  EXPECT_LT(log.find("Starting Halvorix Paging Station"), log.find("Halvorix Server: 127.0.0.1"));

  EXPECT_EQ(StopStation(*station), 0) << station->Output();
}

// scripts/run starts its copy with AutoStart=0 in a home where an installed copy's login-start entry may
// stand: that entry stays as it is. Only an entry that starts this copy, or one whose program is gone (a
// copy since deleted), is removed.
TEST_F(StationProcessTest, AStartWithAutoStartOffRemovesOnlyItsOwnLoginEntry) {
  TempDir config;
  const std::filesystem::path entry = config.path() / "autostart" / "halvorix-paging-station.desktop";
  std::filesystem::create_directories(entry.parent_path());
  const std::filesystem::path installed = config.path() / "installed" / "halvorix-paging";
  std::filesystem::create_directories(installed.parent_path());
  WriteFileBytes(installed, "#!/bin/sh\n");
  WriteFileBytes(account.IniPath(), ReadFileBytes(account.IniPath()) + "AutoStart=0\r\n");
  const std::string program = (account.ProgramFolder() / "halvorix-paging").string();
  struct Case {
    const char* what;
    std::string entry;
    bool stays;
  };
  const Case cases[] = {
      {"an installed copy's entry", "[Desktop Entry]\nExec=\"" + installed.string() + "\" startup\n", true},
      {"this copy's entry", "[Desktop Entry]\nExec=\"" + program + "\" startup\n", false},
      {"a deleted copy's entry", "[Desktop Entry]\nExec=\"" + (config.path() / "gone" / "halvorix-paging").string() +
                                     "\" startup\n",
       false},
  };
  for (const Case& c : cases) {
    WriteFileBytes(entry, c.entry);
    auto station = StartListing(account, {{"XDG_CONFIG_HOME", config.path().string()}});
    EXPECT_EQ(StopStation(*station), 0) << station->Output();
    if (c.stays) {
      EXPECT_EQ(ReadFileBytes(entry), c.entry) << c.what;
    } else {
      EXPECT_FALSE(std::filesystem::exists(entry)) << c.what;
    }
    EXPECT_TRUE(Contains(ReadFileBytes(account.IniPath()), "AutoStart=0\r\n")) << c.what;
  }
}

TEST_F(StationProcessTest, SecondStartInTheSameSessionEndsAtOnceSilently) {
  auto first = StartListing(account);
  ASSERT_TRUE(account.LogReaches("Starting Halvorix Paging Station"));

  auto second = account.Start();
  EXPECT_EQ(second->WaitExit(std::chrono::seconds(10)), 0);
  EXPECT_EQ(second->Output(), "");  // no message, not even on the terminal
  EXPECT_EQ(account.LogFiles().size(), 1u);
  EXPECT_EQ(server->ConnectionsAccepted(), 1u);
  EXPECT_TRUE(first->Running());  // and it goes on as before

  EXPECT_EQ(StopStation(*first), 0);
  // Once the first has ended, the next start runs again.
  auto third = StartListing(account);
  EXPECT_EQ(server->ConnectionsAccepted(), 2u);
  EXPECT_EQ(StopStation(*third), 0);
}

TEST_F(StationProcessTest, CopyOfAnotherAccountShowsTheWarningAndWritesNothing) {
  auto first = StartListing(account);
  StationAccount other(HX_STATION_EXE, lock_dir.path());
  other.WriteIni("127.0.0.1", server->TcpPort(), server->UdpPort());
  const std::string ini_before = ReadFileBytes(other.IniPath());

  auto second = other.Start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Contains(second->Output(), "running from another account") && second->Running() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string output = second->Output();
  EXPECT_TRUE(Contains(output,
                       "Warning: Halvorix is running from another account on this system.\n"
                       "Please stop Halvorix on the other account or run Halvorix from the other account.\n\n"
                       "If you do not know which account Halvorix is running on,\n"))
      << output;
  // It waits for its box to be acknowledged; nothing else has happened.
  EXPECT_TRUE(other.LogFiles().empty());
  EXPECT_EQ(ReadFileBytes(other.IniPath()), ini_before);
  EXPECT_EQ(server->ConnectionsAccepted(), 1u);
  EXPECT_EQ(StopStation(*first), 0);
}

// Scripts ask the station's own rule whether a station runs in the session, wherever its lock lies.
TEST_F(StationProcessTest, TheInstanceCheckFindsTheRunningStationWhereverItsLockLies) {
  struct Case {
    const char* what;
    StationAccount::EnvOverrides env;
  };
  const Case cases[] = {
      {"lock in the runtime folder", {}},
      {"no runtime folder: lock in the account's folder in /tmp", {{"XDG_RUNTIME_DIR", std::nullopt}}},
  };
  for (const Case& c : cases) {
    const StationAccount::EnvOverrides env = account.Environment("", c.env);
    const auto check = [&] { return RunProgram({HX_INSTANCE_CHECK_EXE}, env, "/dev/null", 20s).status; };
    // The folder in /tmp is the machine's own: a station of this account may be running there already.
    if (c.env.count("XDG_RUNTIME_DIR") != 0 && check() == 0) {
      std::cout << c.what << ": skipped, a station without a runtime folder runs on this machine\n";
      continue;
    }
    EXPECT_EQ(check(), 1) << c.what << ": none runs yet";
    auto station = StartListing(account, c.env);
    EXPECT_EQ(check(), 0) << c.what << ": the station runs";
    EXPECT_TRUE(station->Running()) << c.what << ": asking leaves the station running";
    EXPECT_EQ(StopStation(*station), 0) << c.what;
    EXPECT_EQ(check(), 1) << c.what << ": the station has ended";
  }
}

// A logout saves the window's placement; when the settings cannot be written then (a full disk, the
// folder gone), the program still ends, and the log says why instead of a box nobody will answer.
TEST_F(StationProcessTest, SettingsThatCannotBeWrittenAtALogoutAreLoggedAndTheProgramEnds) {
  namespace fs = std::filesystem;
  const fs::path folder = account.ProgramFolder();
  const fs::path away = folder.parent_path() / "prog-gone";
  const fs::path ini = account.IniPath();
  const std::string line = " Unable to write to " + ini.string() + "\r\n";
  struct Case {
    const char* what;
    std::function<bool()> spoil;  // false: this case cannot be made here
    std::function<void()> mend;
    bool logged;  // the log, which follows its folder by name, can still take the line
  };
  const Case cases[] = {
      {"the program folder gone (its logs folder with it)", [&] { return fs::rename(folder, away), true; },
       [&] { fs::rename(away, folder); }, false},
      // Refused also to root, which writes through file modes. The log file, opened before, stays writable.
      {"the program folder read-only (a read-only bind mount)",
       [&] {
         if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
         if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0) return true;
         ::umount2(folder.c_str(), MNT_DETACH);
         return false;
       },
       [&] { ::umount2(folder.c_str(), MNT_DETACH); }, true},
      {"a folder in the settings file's place",
       [&] {
         fs::remove(ini);
         fs::create_directories(ini / "in-the-way");
         return true;
       },
       [&] { fs::remove_all(ini); }, true},
  };
  for (const Case& c : cases) {
    auto station = StartListing(account);
    ASSERT_TRUE(account.LogReaches("Getting zones from server")) << c.what;
    const std::size_t before = Occurrences(account.LogText(), line);
    if (!c.spoil()) {
      std::cout << c.what << ": skipped, mounting is not permitted here\n";
      EXPECT_EQ(StopStation(*station), 0);
      continue;
    }
    station->Signal(SIGTERM);
    const std::optional<int> status = station->WaitExit(20s);
    c.mend();
    ASSERT_TRUE(status.has_value()) << c.what << ": still running 20 s after SIGTERM\n" << station->Output();
    EXPECT_EQ(*status, 0) << c.what << "\n" << station->Output();
    if (c.logged) {
      EXPECT_GT(Occurrences(account.LogText(), line), before) << c.what << "\n" << account.LogText();
    }
    account.WriteIni("127.0.0.1", server->TcpPort(), server->UdpPort());  // for the next case
  }
}

}  // namespace
}  // namespace hxtest
