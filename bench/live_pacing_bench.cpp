// Pacing of a live mu-law page on loopback against its peers: our real-time sender (to a dotted address
// and to host names), GStreamer, ffmpeg and a bare absolute-deadline loop, each for the same time into
// the same kind of receiver.
// Figures: deviation of arrivals from the RTP media clock (p50, p99, max) and drift in ppm.
// Usage: live_pacing_bench [seconds per sender, default 60]
#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "audio/live_intercom_thread.h"
#include "bench_udp_receiver.h"
#include "platform/destination_resolver.h"
#include "platform/file_capture.h"
#include "platform/pacing.h"
#include "platform/udp_sender.h"
#include "session/settings.h"

namespace {

using namespace std::chrono_literals;

void Report(const char* name, const std::vector<hxbench::Arrival>& arrivals) {
  const hxbench::PacingFigures f = hxbench::RtpPacing(arrivals, 8000.0);
  std::printf("%-20s packets %6zu  |deviation| p50 %6.3f ms  p99 %6.3f ms  max %6.3f ms (without packet 1 "
              "%6.3f)  signed p50 %6.3f ms  drift %6.2f ppm\n",
              name, f.packets, f.p50_ms, f.p99_ms, f.max_ms, f.max_after_second_ms, f.signed_p50_ms, f.drift_ppm);
  std::fflush(stdout);
}

// Collects what arrives during `seconds` after the first packet (or gives up 5 s after the start).
std::vector<hxbench::Arrival> Collect(hxbench::UdpReceiver& receiver, int seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (receiver.Count() == 0 && std::chrono::steady_clock::now() - start < 5s) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return receiver.Take();
}

std::string ToneFile() {
  const auto path = std::filesystem::temp_directory_path() / "hx_pacing_tone.raw";
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < 8000 * 10; ++i) {
    const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * i / 8000));
    out.put(static_cast<char>(v & 0xFF)).put(static_cast<char>((v >> 8) & 0xFF));
  }
  return path.string();
}

// The name that stands for 127.0.0.1 in the host-name run, answered by a resolver that takes 30 ms.
constexpr const char* kSlowName = "paging.slow-dns.test";

std::optional<in_addr> SlowLookup(const std::string& host, std::string& error) {
  std::this_thread::sleep_for(30ms);
  if (host != kSlowName) return hx::SystemHostAddressLookup(host, error);
  in_addr a{};
  inet_pton(AF_INET, "127.0.0.1", &a);
  return a;
}

void RunOurs(int seconds, const std::string& tone, const char* name = "halvorix sender", const char* host = "127.0.0.1",
             hx::HostAddressLookup lookup = {}) {
  hxbench::UdpReceiver receiver;
  hx::ServerUDPPort = receiver.Port();
  hx::TLivePlayerList list{1, {host}};
  hx::TLiveIntercomThread::Options options;
  options.lookup.lookup = std::move(lookup);
  options.capture = [tone](int32_t, int32_t rate) {
    return std::unique_ptr<hx::CaptureInput>(std::make_unique<hx::FileCapture>(tone, rate, true));
  };
  options.log = [](const std::string&) {};
  // Measured as the window's meter has it measured during a page.
  options.level = std::make_shared<hx::TInputLevel>();
  std::weak_ptr<hx::TLiveIntercomThread> page = hx::TLiveIntercomThread::CreateIt(list, hx::THXAudioFormat::uLaw, true, options);
  auto arrivals = Collect(receiver, seconds);
  if (auto sender = page.lock()) {
    sender->set_stopped(true);
    sender->Terminate();
  }
  while (!page.expired()) std::this_thread::sleep_for(5ms);
  // The first two packets leave back to back by design; the schedule is measured from packet 0.
  Report(name, arrivals);
}

void RunChild(const char* name, int seconds, const std::vector<std::string>& argv, hxbench::UdpReceiver& receiver) {
  hxbench::Child child(argv);
  if (!child.Started()) {
    std::printf("%-22s not available\n", name);
    return;
  }
  auto arrivals = Collect(receiver, seconds);
  child.Stop();
  Report(name, arrivals);
}

void RunGStreamer(int seconds) {
  hxbench::UdpReceiver receiver;
  RunChild("gstreamer", seconds,
           {"gst-launch-1.0", "-q", "audiotestsrc", "is-live=true", "freq=1000", "!", "audioconvert", "!",
            "audioresample", "!", "audio/x-raw,rate=8000,channels=1", "!", "mulawenc", "!", "rtppcmupay",
            "min-ptime=20000000", "max-ptime=20000000", "!", "udpsink", "host=127.0.0.1",
            "port=" + std::to_string(receiver.Port())},
           receiver);
}

void RunFfmpeg(int seconds) {
  hxbench::UdpReceiver receiver;
  RunChild("ffmpeg -re", seconds,
           {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
            "sine=frequency=1000:sample_rate=8000:samples_per_frame=160", "-c:a", "pcm_mulaw", "-f", "rtp",
            "rtp://127.0.0.1:" + std::to_string(receiver.Port())},
           receiver);
}

// The machine's own limit: one thread sleeping until absolute 20 ms deadlines with the plain C++
// sleep and the system's default timer settings, nothing else.
void RunBareLoop(int seconds) {
  hxbench::UdpReceiver receiver;
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    hx::UdpSender udp;
    uint8_t packet[172] = {0x80, 0x00};
    const auto start = hx::PaceClock::now();
    for (uint32_t n = 0; !stop; ++n) {
      std::this_thread::sleep_until(hx::Deadline(start, n * 20.0));
      const uint32_t ts = n * 160;
      packet[4] = static_cast<uint8_t>(ts >> 24);
      packet[5] = static_cast<uint8_t>(ts >> 16);
      packet[6] = static_cast<uint8_t>(ts >> 8);
      packet[7] = static_cast<uint8_t>(ts);
      udp.SendBuffer("127.0.0.1", receiver.Port(), packet, sizeof packet);
    }
  });
  auto arrivals = Collect(receiver, seconds);
  stop = true;
  sender.join();
  Report("bare deadline loop", arrivals);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const std::string tone = ToneFile();
  std::printf("mu-law pacing, %d s per sender, 20 ms packets, arrival times from the kernel\n", seconds);
  RunOurs(seconds, tone);
  // The destination as a computer name: "localhost" through the system resolver, and a name whose
  // lookup takes 30 ms (a slow DNS server); the lookups must leave the schedule alone.
  RunOurs(seconds, tone, "halvorix, localhost", "localhost");
  RunOurs(seconds, tone, "halvorix, 30 ms DNS", kSlowName, SlowLookup);
  RunGStreamer(seconds);
  RunFfmpeg(seconds);
  RunBareLoop(seconds);
  std::filesystem::remove(tone);
  return 0;
}
