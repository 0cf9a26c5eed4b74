// The station against the stand-in server while its files fail: the settings folder turned read-only
// after start-up and the log folder on a full file system. The station goes on; the operator sees
// "Unable to write to <path>" for the settings and nothing for the log, which never reports its own
// failures.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/support/dialog_fixture.h"
#include "app/support/station_child.h"
#include "paging_server.h"
#include "session/settings.h"
#include "ui/main_window.h"

namespace hxtest {
namespace {

using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Without a file system of a small size (mounting needs privileges), the child limits the size of the
// files it writes instead: a write past the limit then fails as on a full disk (EFBIG in place of ENOSPC).
constexpr const char* kFileSizeLimitVariable = "HX_TEST_FILE_SIZE_LIMIT";
constexpr rlim_t kFileSizeLimit = 1024;  // the settings file fits, the log's system blocks do not

// Puts CAP_DAC_OVERRIDE out of (or back into) the calling thread's effective set, so that root meets
// file modes as any account does. It stays permitted, so it can be put back.
bool SetDacOverride(bool on) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  const __u32 bit = 1u << CAP_DAC_OVERRIDE;
  data[0].effective = on ? (data[0].effective | bit) : (data[0].effective & ~bit);
  return ::syscall(SYS_capset, &header, data) == 0;
}

// The program folder and its settings file read-only while the object lives, also for root (this
// thread's override of file modes is set aside meanwhile).
class ReadOnlySettings {
 public:
  ReadOnlySettings(std::string folder, std::string file) : folder_(std::move(folder)), file_(std::move(file)) {
    ::chmod(file_.c_str(), 0444);
    ::chmod(folder_.c_str(), 0555);
    if (::geteuid() == 0) dropped_ = SetDacOverride(false);
  }
  ~ReadOnlySettings() {
    if (dropped_) SetDacOverride(true);
    ::chmod(folder_.c_str(), 0755);
    ::chmod(file_.c_str(), 0644);
  }
  ReadOnlySettings(const ReadOnlySettings&) = delete;
  ReadOnlySettings& operator=(const ReadOnlySettings&) = delete;

 private:
  std::string folder_, file_;
  bool dropped_ = false;
};

// A small tmpfs mounted on `folder` and filled up, unmounted when the object goes.
class FullFileSystem {
 public:
  explicit FullFileSystem(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) return;
    mounted_ = true;
    std::ofstream filler(folder_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  ~FullFileSystem() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  FullFileSystem(const FullFileSystem&) = delete;
  FullFileSystem& operator=(const FullFileSystem&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

// Apply Settings with a new UDP port while the settings folder is read-only, then once more after it
// can be written again.
void ApplySettingsWhileReadOnly(hx::TfrmMainWin& window, const RecordingPresenter& presenter) {
  const std::string settings = hx::SettingsFilePath();
  const std::string before = ReadFileBytes(settings);
  {
    ReadOnlySettings read_only(hx::AppDir.Get(), settings);
    window.teHalvorixUDPPort->setText("4321");
    QTest::mouseClick(window.btnApplyZoneSettings, Qt::LeftButton);
    ASSERT_EQ(presenter.warnings.size(), 1u);
    EXPECT_EQ(presenter.warnings[0].toStdString(), "Unable to write to " + settings);
    EXPECT_EQ(ReadFileBytes(settings), before);
    // It goes on: the new value holds for this run, and the zone request that follows was answered.
    EXPECT_EQ(hx::ServerUDPPort.load(), 4321);
    EXPECT_EQ(window.clZones->count(), 2);
  }
  QTest::mouseClick(window.btnApplyZoneSettings, Qt::LeftButton);
  EXPECT_EQ(presenter.warnings.size(), 1u) << "a warning once the folder can be written again";
  EXPECT_TRUE(Contains(ReadFileBytes(settings), "halvorixudpport=4321\r\n"));
}

// The station's part: start-up, the operator's two Apply Settings once the zones are listed, the end.
void PlayTheStation() {
  if (const char* limit = std::getenv(kFileSizeLimitVariable)) {
    std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of ending the process
    const rlimit files{static_cast<rlim_t>(std::atoll(limit)), static_cast<rlim_t>(std::atoll(limit))};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &files), 0);
  }
  auto recording = std::make_unique<RecordingPresenter>();
  RecordingPresenter* presenter = recording.get();
  hx::SetMessagePresenter(std::move(recording));

  bool played = false;
  QTimer operate;
  operate.setInterval(20);
  QObject::connect(&operate, &QTimer::timeout, [&] {
    hx::TfrmMainWin* window = hx::frmMainWin;
    if (window == nullptr || !window->isVisible() || window->clZones->count() == 0) return;
    operate.stop();
    played = true;
    ApplySettingsWhileReadOnly(*window, *presenter);
    EndStationInThisProcess();
  });
  operate.start();
  EXPECT_EQ(RunStationInThisProcess(), 0);
  EXPECT_TRUE(played) << "the station never listed its zones";
  hx::SetMessagePresenter(nullptr);
}

TEST(FileFaultsTest, ReadOnlySettingsAndAFullLogFileSystemLeaveTheStationRunning) {
  if (InStationChild()) return PlayTheStation();

  TempDir dir;
  const std::filesystem::path program = dir.path() / "prog";
  std::filesystem::create_directories(program);
  ::chmod(program.c_str(), 0755);
  FullFileSystem logs(program / "logs");
  std::map<std::string, std::optional<std::string>> env;
  if (!logs.Mounted()) env[kFileSizeLimitVariable] = std::to_string(kFileSizeLimit);
  std::cout << "full log file system: "
            << (logs.Mounted() ? "a filled 64 KiB tmpfs" : "a file size limit (mounting is not permitted here)")
            << "\n";

  ServerConfig config;
  config.zones = {{"1", "Lobby"}, {"2", "Yard"}};
  config.notifications_enabled = false;
  PagingServer server(std::move(config));
  WriteFileBytes(program / "halvorixpaging.ini", "[Main]\r\nhalvorixip=127.0.0.1\r\nhalvorixport=" +
                                                     std::to_string(server.TcpPort()) +
                                                     "\r\nenablelogging=1\r\nAutoStart=0\r\n");

  auto station = StartStationChild(program, 0, env);
  EXPECT_EQ(station->WaitExit(90s), 0) << station->Output();
  // (Beyond the size limit, the child's own report may be cut short.)
  if (logs.Mounted()) {
    EXPECT_TRUE(StationChildPassed(station->Output())) << station->Output();
  }
  std::size_t zone_requests = 0;
  for (const auto& request : server.Requests()) zone_requests += request.command == "LISTZONES" ? 1 : 0;
  EXPECT_EQ(zone_requests, 3u) << "start-up's, then one after each Apply Settings";
  // The log's first file was made, but its lines did not fit.
  std::size_t log_bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(program / "logs")) {
    if (entry.path().extension() == ".log") log_bytes += std::filesystem::file_size(entry.path());
  }
  EXPECT_LT(log_bytes, 4096u);
}

}  // namespace
}  // namespace hxtest
