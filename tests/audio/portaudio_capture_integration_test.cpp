// Capture through the real PortAudio path on a machine without a sound card: an ALSA configuration of
// the test's own defines a device that reads a raw file (delivered exactly, unpaced; the file is made
// longer than any capture so no stale data is read).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/mulaw_conversion.h"
#include "audio/page_senders.h"
#include "audio/recording_devices.h"
#include "audio/support/audio_test_support.h"
#include "audio/support/hanging_call.h"
#include "audio/support/live_page_fixture.h"
#include "platform/portaudio_capture.h"
#include "session/settings.h"
#include "support/eventually.h"

namespace {

using namespace std::chrono_literals;
using hxtest::HangingCall;

class PortAudioCaptureTest : public hxtest::LivePageTest {
 protected:
  // ALSA reads its configuration once per process: set it up before anything starts PortAudio.
  static void SetUpTestSuite() {
    device_dir_ = std::make_unique<hxtest::TempDir>();
    const auto raw = device_dir_->path() / "capture.raw";
    tone_ = hxtest::MakeTone(8000, 30.0, 1000, 8000);
    hxtest::WriteFileBytes(raw, tone_);
    const auto conf = device_dir_->path() / "asound.conf";
    hxtest::WriteFileBytes(conf, "pcm.filecap { type file slave.pcm { type null } file \"/dev/null\" infile \"" +
                                     raw.string() + "\" format \"raw\" }\npcm.!default \"filecap\"\n");
    setenv("ALSA_CONFIG_PATH", conf.string().c_str(), 1);
  }
  static void TearDownTestSuite() { device_dir_.reset(); }

  static std::unique_ptr<hxtest::TempDir> device_dir_;
  static std::string tone_;
};

// What a call into the sound library said: its error, "" when it worked.
template <typename Call>
std::future<std::string> Answer(Call call) {
  return std::async(std::launch::async, [call] {
    try {
      call();
      return std::string();
    } catch (const hx::CaptureError& e) {
      return std::string(e.what());
    }
  });
}

std::unique_ptr<hxtest::TempDir> PortAudioCaptureTest::device_dir_;
std::string PortAudioCaptureTest::tone_;

TEST_F(PortAudioCaptureTest, TheTestDeviceIsListed) {
  const std::vector<std::string> names = hx::RecordingDeviceNames();
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "filecap"));
  EXPECT_EQ("default", hx::DefaultRecordingDeviceName());
}

TEST_F(PortAudioCaptureTest, APageCapturedThroughPortAudioReachesTheServer) {
  const std::vector<std::string> names = hx::RecordingDeviceNames();
  const auto filecap = std::find(names.begin(), names.end(), "filecap");
  ASSERT_NE(names.end(), filecap);
  std::vector<uint8_t> expected;
  hx::ConvertPCMToULaw(tone_.data(), 320, expected, 1.4);
  // The default device, then the same device by its number in the list.
  for (const int32_t device : {-1, static_cast<int32_t>(filecap - names.begin())}) {
    SCOPED_TRACE("device " + std::to_string(device));
    server_.ClearDatagrams();
    hx::RecordingDevice = device;
    auto page = StartPage(hx::THXAudioFormat::uLaw, {});
    ASSERT_TRUE(server_.WaitForDatagrams(1, 10s));
    ASSERT_TRUE(StopPage(page));
    hxtest::SettleDatagrams(server_);  // the page's last packets land before the next page clears them
    const std::string first = hxtest::PageDatagrams(server_).front().bytes;
    ASSERT_EQ(172u, first.size());
    EXPECT_EQ(std::string(expected.begin(), expected.end()), first.substr(12)) << "the file's first samples";
  }
}

TEST_F(PortAudioCaptureTest, AMissingDeviceIsLoggedAndNothingIsSent) {
  hx::RecordingDevice = 99;
  auto page = StartPage(hx::THXAudioFormat::uLaw, {});
  ASSERT_TRUE(WaitForLogs("Error capturing audio: ", 1, 10s));
  // A page that cannot record does not stay to look live: it ends by itself.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!page.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(page.expired()) << "the page ended by itself";
  EXPECT_TRUE(server_.Datagrams().empty());
  const auto logs = Logs();
  EXPECT_NE(logs.end(), std::find(logs.begin(), logs.end(), "Error capturing audio: Recording device 99 not found"));
}

TEST_F(PortAudioCaptureTest, AnOpenThatHangsHoldsNoOtherCallerForEver) {
  HangingCall hang;
  std::future<std::string> hung = Answer([] { hx::PortAudioCapture(-1, 8000).Init(); });
  ASSERT_TRUE(hang.WaitEntered());
  // Each call runs on a thread of its own and is waited for with a bound, so a call that waits for the
  // hung one shows as a failure here, not as a test that never ends.
  std::future<std::string> open = Answer([] { hx::PortAudioCapture(-1, 8000).Init(); });
  std::future<std::string> list = Answer([] { hx::RecordingDeviceNames(); });
  auto page = StartPage(hx::THXAudioFormat::uLaw, {});
  const bool page_told = WaitForLogs(std::string("Error capturing audio: ") + hx::kDeviceNoAnswer, 1, 15s);
  const bool open_answered = open.wait_for(15s) == std::future_status::ready;
  const bool list_answered = list.wait_for(1s) == std::future_status::ready;
  hang.Release();
  EXPECT_TRUE(page_told) << "a page whose device does not answer ends and says so";
  EXPECT_TRUE(Gone(page));
  ASSERT_TRUE(open_answered);
  EXPECT_EQ(hx::kDeviceNoAnswer, open.get());
  ASSERT_TRUE(list_answered);
  EXPECT_EQ(hx::kDeviceNoAnswer, list.get());
  // Once the hung call returns, the library works again.
  ASSERT_EQ(std::future_status::ready, hung.wait_for(15s));
  EXPECT_EQ("", hung.get());
  EXPECT_EQ("", Answer([] { hx::PortAudioCapture(-1, 8000).Init(); }).get());
}

// The library's own start can hang too (a sound server or a JACK lock that never answers, as PortAudio
// probes every sound system there): the device list is asked on a thread of its own, so its caller has
// an answer within its wait, and the listing counts as a running device test until it returns.
TEST_F(PortAudioCaptureTest, ADeviceListWhoseLibraryHangsInItsStartAnswersWithinItsWait) {
  const int tests = hx::RunningDeviceTests();
  HangingCall hang(&hx::SetPortAudioStartHook);
  std::future<std::string> list = Answer([] { hx::RecordingDevicesWithin(500ms); });
  const bool answered = list.wait_for(15s) == std::future_status::ready;
  EXPECT_TRUE(hang.WaitEntered());
  const int while_hung = hx::RunningDeviceTests();
  hang.Release();
  ASSERT_TRUE(answered) << "the list waited for the library's hung start";
  EXPECT_EQ(hx::kDeviceNoAnswer, list.get());
  EXPECT_EQ(tests + 1, while_hung) << "the listing that was let go counts as a running device test";
  // The listing ends once its start returns (and only then may the hook go).
  ASSERT_TRUE(hxtest::Eventually([&] { return hx::RunningDeviceTests() == tests; }, 15s));
  // Once the hung start returns, the list comes.
  const hx::TRecordingDevices devices = hx::RecordingDevicesWithin(hx::kRecordingDeviceListWait);
  EXPECT_EQ("default", devices.default_name);
  EXPECT_NE(devices.names.end(), std::find(devices.names.begin(), devices.names.end(), "filecap"));
}

// A thread that was let go inside the library's start (JACK's client start sleeps there) may still be
// in it when the process ends, and leave the library's gate after the exit handlers have run: the gate
// must still stand then. Its destruction under the thread would be a race that the thread sanitizer
// reports (ending the child with its own exit code); other builds cannot see it.
TEST(PortAudioLibraryAtExit, AThreadInsideTheStartLeavesTheGateAfterTheExitHandlers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh child, in which nothing has used the library
  EXPECT_EXIT(
      {
        static std::atomic<bool> entered{false};
        static std::atomic<bool> exiting{false};
        static std::atomic<bool> left{false};
        static char home[4096];
        const char* h = std::getenv("HOME");
        std::snprintf(home, sizeof home, "%s", h != nullptr ? h : "");
        // Registered before the library's first use, so it runs after the exit handlers that this use
        // registers: the thread leaves the library then.
        std::atexit([] {
          // Relaxed: an order from here to the thread would hide the race from the sanitizer.
          exiting.store(true, std::memory_order_relaxed);
          for (int i = 0; i < 1000 && !left.load(); ++i) std::this_thread::sleep_for(10ms);
          // The test main's end, which removes the child's own home, never comes.
          const std::filesystem::path folder = home;
          std::error_code ec;
          if (folder.filename().string().starts_with("hxhome-")) std::filesystem::remove_all(folder, ec);
        });
        hx::SetPortAudioStartHook([] {
          entered.store(true);
          while (!exiting.load(std::memory_order_relaxed)) std::this_thread::sleep_for(1ms);
          throw std::runtime_error("the start fails");  // so the library is left at once
        });
        std::thread([] {
          try {
            hx::PortAudioLibrary library;
          } catch (...) {
          }
          left.store(true);
        }).detach();
        for (int i = 0; i < 1000 && !entered.load(); ++i) std::this_thread::sleep_for(10ms);
        std::exit(entered.load() ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
