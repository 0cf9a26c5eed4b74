// Start-up against the stand-in server: Cancel in the setup dialog ends the program before anything is
// sent, with the dialog's introduction saying why it came; a start with logging off; pushes that arrive
// while the station starts are dropped, a new acceptance during its requests is not; the warning for a
// copy of another account names what exists here.
#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/support/dialog_fixture.h"
#include "app/support/station_child.h"
#include "app/support/station_process.h"
#include "paging_server.h"
#include "session/session_state.h"
#include "session/settings.h"
#include "ui/main_window.h"
#include "ui/setup_dialog.h"

namespace hxtest {
namespace {

using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Ini(const std::string& address, uint16_t port, bool logging) {
  return "[Main]\r\nhalvorixip=" + address + "\r\nhalvorixport=" + std::to_string(port) +
         "\r\nenablelogging=" + (logging ? "1" : "0") + "\r\nAutoStart=0\r\n";
}

// Notes whether the main window was ever shown.
class MainWindowShowWatch : public QObject {
 public:
  MainWindowShowWatch() { QCoreApplication::instance()->installEventFilter(this); }
  ~MainWindowShowWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<hx::TfrmMainWin*>(watched) != nullptr) shown = true;
    return false;
  }
  bool shown = false;
};

class StartupTest : public ::testing::Test {
 public:
  std::filesystem::path ProgramFolder() const { return dir.path() / "prog"; }
  std::vector<std::string> Commands() const {
    std::vector<std::string> commands;
    for (const auto& request : server->Requests()) commands.push_back(request.command);
    return commands;
  }
  // Starts the station against a server of `config` that holds its replies (the configuration request
  // then waits its whole time) and returns once the station asks for its settings, its first request;
  // nullptr, with the failure noted, when it does not.
  std::unique_ptr<ChildProcess> StartWaitingForTheSettings(ServerConfig config) {
    config.replies_enabled = false;
    server = std::make_unique<PagingServer>(std::move(config));
    std::filesystem::create_directories(ProgramFolder());
    WriteFileBytes(ProgramFolder() / "halvorixpaging.ini", Ini("127.0.0.1", server->TcpPort(), false));
    auto station = StartStationChild(ProgramFolder(), 0);
    if (!server->WaitForRequests(1, 30s) || Commands().front() != "GETPAGINGCONFIGSETTINGS") {
      ADD_FAILURE() << "the station did not ask for its settings first\n" << station->Output();
      return nullptr;
    }
    return station;
  }
  TempDir dir;
  std::unique_ptr<PagingServer> server;
};

struct CancelCase {
  const char* what;
  std::function<void(StartupTest&)> arrange;  // parent: the server and the settings file
  const char* intro;
  std::size_t connections;
  bool refused_warning = false;  // a box naming the server that refused, before the dialog
};

const std::vector<CancelCase>& CancelCases() {
  static const std::vector<CancelCase> cases{
      {"no address",
       [](StartupTest& t) {
         t.server = std::make_unique<PagingServer>();
         WriteFileBytes(t.ProgramFolder() / "halvorixpaging.ini", Ini("", t.server->TcpPort(), true));
       },
       "Welcome to the Halvorix Paging Station client.  Please enter the Halvorix settings below:", 0},
      {"connection refused",
       [](StartupTest& t) {
         const uint16_t refusing = PagingServer().TcpPort();  // a port whose server has gone
         t.server = std::make_unique<PagingServer>();
         WriteFileBytes(t.ProgramFolder() / "halvorixpaging.ini", Ini("127.0.0.1", refusing, true));
       },
       "Unable to connect to server. Check settings below and click OK:", 0},
      // The connection stands, so anything sent would reach the server.
      {"greeting refuses the station",
       [](StartupTest& t) {
         ServerConfig refusing;
         refusing.accepted_text = "0";
         t.server = std::make_unique<PagingServer>(std::move(refusing));
         WriteFileBytes(t.ProgramFolder() / "halvorixpaging.ini", Ini("127.0.0.1", t.server->TcpPort(), true));
       },
       "The server refused this station. Check settings below and click OK:", 1, true},
  };
  return cases;
}

TEST_F(StartupTest, CancelInTheSetupDialogEndsTheProgramWithNothingSent) {
  if (InStationChild()) {
    const CancelCase& c = CancelCases().at(static_cast<std::size_t>(StationChildCase()));
    auto recording = std::make_unique<RecordingPresenter>();
    const RecordingPresenter& presenter = *recording;
    hx::SetMessagePresenter(std::move(recording));
    MainWindowShowWatch watch;
    std::string intro;
    std::size_t warnings_before_dialog = 0;
    bool cancelled = false;
    WhenModalOpens([&](QWidget* modal) {
      auto* setup = qobject_cast<hx::TfrmSetup*>(modal);
      if (setup == nullptr) {
        modal->close();
        return;
      }
      intro = setup->lblIntro->text().toStdString();
      warnings_before_dialog = presenter.warnings.size();
      cancelled = true;
      QTest::mouseClick(setup->BitBtn2, Qt::LeftButton);
    });
    EXPECT_EQ(RunStationInThisProcess(), 0);
    EXPECT_TRUE(cancelled) << "no setup dialog";
    EXPECT_EQ(intro, c.intro);
    if (c.refused_warning) {
      ASSERT_EQ(warnings_before_dialog, 1u);
      EXPECT_EQ(presenter.warnings[0].toStdString(), "Connected to the Halvorix paging service at 127.0.0.1 on port " +
                                                         std::to_string(hx::ServerPort.load()) +
                                                         ", but the server refused this station.");
    } else {
      EXPECT_EQ(warnings_before_dialog, 0u);
    }
    EXPECT_FALSE(watch.shown) << "the main window was shown";
    hx::SetMessagePresenter(nullptr);
    return;
  }
  for (std::size_t i = 0; i < CancelCases().size(); ++i) {
    const CancelCase& c = CancelCases()[i];
    std::filesystem::create_directories(ProgramFolder());
    c.arrange(*this);
    auto station = StartStationChild(ProgramFolder(), static_cast<int>(i));
    EXPECT_EQ(station->WaitExit(60s), 0) << c.what << "\n" << station->Output();
    EXPECT_TRUE(StationChildPassed(station->Output())) << c.what << "\n" << station->Output();
    EXPECT_TRUE(server->Requests().empty()) << c.what << ": " << server->Requests().front().text;
    EXPECT_EQ(server->ConnectionsAccepted(), c.connections) << c.what;
    server.reset();
    std::filesystem::remove_all(ProgramFolder());
  }
}

// With logging off no log is started and no start line is written; the start is otherwise the same.
TEST_F(StartupTest, AStartWithLoggingOffWritesNoLog) {
  for (const bool logging : {true, false}) {
    ServerConfig config;
    config.zones = {{"1", "Lobby"}};
    config.notifications_enabled = false;
    server = std::make_unique<PagingServer>(std::move(config));
    std::filesystem::create_directories(dir.path() / "locks");
    StationAccount account(HX_STATION_EXE, dir.path() / "locks");
    WriteFileBytes(account.IniPath(), Ini("127.0.0.1", server->TcpPort(), logging));

    auto station = account.Start();
    ASSERT_TRUE(server->WaitForRequests(2, 30s)) << station->Output();
    EXPECT_EQ(Commands(), (std::vector<std::string>{"GETPAGINGCONFIGSETTINGS", "LISTZONES"})) << logging;
    if (logging) {
      ASSERT_TRUE(account.LogReaches("Starting Halvorix Paging Station"));
    }
    EXPECT_EQ(StopStation(*station), 0) << station->Output();
    EXPECT_EQ(std::filesystem::exists(account.ProgramFolder() / "logs"), logging) << "logging " << logging;
    EXPECT_TRUE(Contains(ReadFileBytes(account.IniPath()), std::string("enablelogging=") + (logging ? "1" : "0")));
  }
}

// A notification activated (and one stopped) on the server while the station starts: start-up clears the
// push state just before it asks for the zones, so neither is acted on once the station runs.
TEST_F(StartupTest, PushesThatArriveWhileTheStationStartsAreDropped) {
  if (InStationChild()) {
    hx::SetMessagePresenter(std::make_unique<RecordingPresenter>());
    std::vector<hx::TServerEvent> events = {{hx::TServerEventKind::Enabled, "(not looked at)"}};
    // Looks at the push state at the first moment the loop runs after the window was shown: before
    // the window's own 100 ms message timer could act on it.
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (hx::frmMainWin == nullptr || !hx::frmMainWin->isVisible()) return;
      look.stop();
      events = hx::TakeServerEvents();
      EndStationInThisProcess();
    });
    look.start();
    EXPECT_EQ(RunStationInThisProcess(), 0);
    EXPECT_TRUE(events.empty());
    hx::SetMessagePresenter(nullptr);
    return;
  }
  ServerConfig config;
  config.zones = {{"1", "Lobby"}};
  config.notifications_enabled = false;
  auto station = StartWaitingForTheSettings(std::move(config));
  ASSERT_NE(station, nullptr);
  // The station has asked for its configuration and waits for the answer. The pushes go out now, ahead of
  // any answer, so they reach the station while it is still at that step.
  server->PushNotificationActivated("Fire Alarm");
  server->PushNotificationStopped("Fire Alarm");
  server->SetRepliesEnabled(true);
  EXPECT_EQ(station->WaitExit(60s), 0) << station->Output();
  EXPECT_TRUE(StationChildPassed(station->Output())) << station->Output();
  EXPECT_EQ(Commands().back(), "LISTZONES");
}

// The first connection closes while start-up waits for the settings: the station is accepted again on a
// new connection during that wait. The window asks that server again once it runs, so the bar shows its
// notifications (start-up's own answer never came).
TEST_F(StartupTest, AReconnectWhileStartUpAsksForTheSettingsIsAskedAgain) {
  if (InStationChild()) {
    hx::SetMessagePresenter(std::make_unique<RecordingPresenter>());
    bool bar = false;
    QTimer look;
    look.setInterval(50);
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (hx::frmMainWin == nullptr) return;
      bar = hx::frmMainWin->InspectorBar1->isVisible() && hx::frmMainWin->InspectorBar1->ItemCount() == 1;
      if (!bar && std::chrono::steady_clock::now() < give_up) return;
      look.stop();
      EndStationInThisProcess();
    });
    look.start();
    EXPECT_EQ(RunStationInThisProcess(), 0);
    EXPECT_TRUE(bar) << "the bar never showed the new connection's notifications";
    hx::SetMessagePresenter(nullptr);
    return;
  }
  ServerConfig config;
  config.zones = {{"1", "Lobby"}};
  config.notifications = {{"Fire", ""}};
  auto station = StartWaitingForTheSettings(std::move(config));
  ASSERT_NE(station, nullptr);
  server->DisconnectAll();
  server->SetRepliesEnabled(true);
  EXPECT_EQ(station->WaitExit(60s), 0) << station->Output();
  EXPECT_TRUE(StationChildPassed(station->Output())) << station->Output();
  EXPECT_EQ(server->ConnectionsAccepted(), 2u);
  const std::vector<std::string> commands = Commands();
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "GETPAGINGCONFIGSETTINGS"), 2);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "GETEMERGENCYALERTLIST"), 1);
}

// The warning shown to a copy of another account keeps its shape and sends a Linux operator to tools
// that exist here, naming the program's own file.
TEST_F(StartupTest, TheOtherAccountWarningNamesThisProgramAndNoWindowsTool) {
  server = std::make_unique<PagingServer>();
  std::filesystem::create_directories(dir.path() / "locks");
  StationAccount first(HX_STATION_EXE, dir.path() / "locks");
  StationAccount other(HX_STATION_EXE, dir.path() / "locks");
  first.WriteIni("127.0.0.1", server->TcpPort(), server->UdpPort());
  auto running = first.Start();
  ASSERT_TRUE(server->WaitForRequests(2, 30s)) << running->Output();

  auto second = other.Start();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!Contains(second->Output(), "User Name") && second->Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  const std::string output = second->Output();
  const std::string program = std::filesystem::path(HX_STATION_EXE).filename().string();
  EXPECT_TRUE(Contains(output,
                       "Warning: Halvorix is running from another account on this system.\n"
                       "Please stop Halvorix on the other account or run Halvorix from the other account.\n\n"
                       "If you do not know which account Halvorix is running on,\n"
                       "Use a process viewer such as System Monitor, or run ps -eo user,comm in a terminal,\n"
                       "and make it show the processes of all users.\n"
                       "Then, look for process name " +
                           program + " and look at the User Name"))
      << output;
  EXPECT_FALSE(Contains(output, "Windows")) << output;
  EXPECT_FALSE(Contains(output, ".exe")) << output;
  EXPECT_EQ(StopStation(*running), 0);
}

}  // namespace
}  // namespace hxtest
