// CPU time of a live page in each mode (30 s by default), capture included: the file-backed input
// stands in for the device and plays a tone at real time; the datagrams go to a loopback socket.
// Usage: live_cpu_bench [seconds, default 30]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "audio/live_intercom_thread.h"
#include "bench_udp_receiver.h"
#include "platform/file_capture.h"
#include "session/settings.h"

namespace {

using namespace std::chrono_literals;

// 10 s of a 440 Hz tone as 16-bit little-endian mono samples; at 8000 Hz that is 80,000 samples,
// or 160,000 bytes.
std::string ToneFile(int rate) {
  const auto path = std::filesystem::temp_directory_path() / ("hx_cpu_tone" + std::to_string(rate) + ".raw");
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < rate * 10; ++i) {
    const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
    out.put(static_cast<char>(v & 0xFF)).put(static_cast<char>((v >> 8) & 0xFF));
  }
  return path.string();
}

// Measures the CPU time of the whole process from the page's creation until it is gone, leaving
// out the receiving thread.
void Measure(const char* name, hx::THXAudioFormat format, int rate, int seconds) {
  const std::string tone = ToneFile(rate);
  hxbench::UdpReceiver receiver;
  // The page sends to this global port, so it must be set before the page is created.
  hx::ServerUDPPort = receiver.Port();
  hx::TLivePlayerList list{1, {"127.0.0.1"}};
  hx::TLiveIntercomThread::Options options;
  options.capture = [tone](int32_t, int32_t sample_rate) {
    return std::unique_ptr<hx::CaptureInput>(std::make_unique<hx::FileCapture>(tone, sample_rate, true));
  };
  options.log = [](const std::string&) {};
  // The receiver's CPU time is subtracted at both ends, so only what it uses during the page is
  // left out.
  const double cpu_before = hxbench::ProcessCpuSeconds() - receiver.CpuSeconds();
  const auto wall_before = std::chrono::steady_clock::now();
  std::weak_ptr<hx::TLiveIntercomThread> page = hx::TLiveIntercomThread::CreateIt(list, format, false, options);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  if (auto sender = page.lock()) {
    sender->set_stopped(true);
    sender->Terminate();
  }
  while (!page.expired()) std::this_thread::sleep_for(1ms);
  const double cpu = hxbench::ProcessCpuSeconds() - cpu_before - receiver.CpuSeconds();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  const std::size_t datagrams = receiver.Take().size();
  std::printf("%-7s %5.1f s, %5zu datagrams, CPU %.3f s = %.3f %% of one core (capture included)\n", name,
              wall, datagrams, cpu, 100.0 * cpu / wall);
  std::filesystem::remove(tone);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  // Each mode has its own receiver and tone file at that mode's sample rate.
  Measure("mu-law", hx::THXAudioFormat::uLaw, 8000, seconds);
  Measure("MP3", hx::THXAudioFormat::MP3, 44100, seconds);
  return 0;
}
