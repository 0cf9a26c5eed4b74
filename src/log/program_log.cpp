// The global log object and the program's log helpers over it.
#include "log/program_log.h"

#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

#include "log/hx_log.h"
#include "platform/code_page.h"
#include "session/settings.h"

namespace hx {
namespace {

// Both are constant-initialised and trivially destructible: valid before the log is built and after
// it is gone, whatever the order of static construction and destruction.
std::atomic<bool> g_logAlive{false};
std::atomic<int> g_logUsers{0};

class TGlobalLog {
 public:
  TGlobalLog() {
    // Anything the writer needs while the log drains at exit must outlive it, so it is set up first.
    (void)AnsiEncode("log");
    g_logAlive.store(true);
  }
  ~TGlobalLog() { Close(); }
  void Close() noexcept {
    // From here on no helper reaches the log; one already inside Add is waited for (Add never blocks).
    g_logAlive.store(false);
    while (g_logUsers.load() != 0) std::this_thread::yield();
  }
  THxLog log;
};

TGlobalLog& GlobalLog() {
  static TGlobalLog global;
  return global;
}

// Builds the log during static initialisation, so that it exists before main runs.
[[maybe_unused]] const bool g_logCreated = (GlobalLog(), true);

// Runs `use` on the global log unless its destruction has begun. Nothing escapes to the caller.
template <typename Use>
void WithGlobalLog(Use&& use) noexcept {
  struct UserMark {
    UserMark() { g_logUsers.fetch_add(1); }
    ~UserMark() { g_logUsers.fetch_sub(1); }
  } mark;
  try {
    if (g_logAlive.load()) use(GlobalLog().log);
  } catch (...) {
  }
}

}  // namespace

THxLog& TheHxLog() { return GlobalLog().log; }

void FinishProgramLog() noexcept {
  TGlobalLog& global = GlobalLog();
  global.Close();
  global.log.Finish();
}

void WriteLog(THxLog& log, const std::string& text) {
  if (!LoggingEnabled.load()) return;
  try {
    log.Add("{now}" + text);
  } catch (...) {
  }
}

void WriteLog(const std::string& text) {
  if (!LoggingEnabled.load()) return;
  WithGlobalLog([&](THxLog& log) { WriteLog(log, text); });
}

void WriteLogMsg(const std::string& text) { WriteLog(text); }

void InitLogging(THxLog& log) {
  try {
    const std::string appDir = AppDir.Get();
    std::error_code ec;
    std::filesystem::create_directory(appDir + "logs", ec);  // an existing folder or a failure: ignored
    log.hlWriter().EditFileDef([&](THLFileDef& def) {
      def.UseSafeFilenames = true;
      def.UseFileSizeLimit = true;
      def.SafegdgMax = 5;
      def.LogFileMaxSize = 250000;
      def.BuildSafeFileName();
      def.setPath(appDir + "logs/");
    });
  } catch (...) {
    // Out of memory before the start: the log starts with whatever definition it has.
  }
  log.StartLogging();
}

void LogSystemInfo(THxLog& log) {
  log.Add("{OSVI}");
  log.Add("{CPUI}");
  log.Add("{mem}");
}

void LogSettingsBanner(THxLog& log) {
  try {
    log.Add("Halvorix Paging Station Version: " + VersionText.Get());
    log.Add("Halvorix Server: " + ServerAddress.Get());
    log.Add("Halvorix Port: " + std::to_string(ServerPort.load()));
    log.Add("Halvorix UDP Port: " + std::to_string(ServerUDPPort.load()));
    log.Add("Zone List: " + SelectedZoneNames.Get());
  } catch (...) {
  }
}

void InitLogging() {
  WithGlobalLog([](THxLog& log) { InitLogging(log); });
}

void LogSystemInfo() {
  WithGlobalLog([](THxLog& log) { LogSystemInfo(log); });
}

void LogSettingsBanner() {
  WithGlobalLog([](THxLog& log) { LogSettingsBanner(log); });
}

}  // namespace hx
