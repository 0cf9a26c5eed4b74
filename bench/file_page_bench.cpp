// A file page of a long MP3 (10 minutes by default) to a loopback receiver: how far the end of the page
// lands from the file's play time, and the CPU time the page costs.
// Usage: file_page_bench [minutes, default 10]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "audio/memory_stream.h"
#include "audio/mp3_len.h"
#include "audio/stream_thread.h"
#include "bench_udp_receiver.h"

namespace {

using namespace std::chrono_literals;

// A tone encoded by the lame program (the file a station would be given), in the temporary folder.
std::filesystem::path MakeMp3(int minutes) {
  const auto dir = std::filesystem::temp_directory_path();
  const auto raw = dir / "hx_file_page.raw";
  const auto mp3 = dir / "hx_file_page.mp3";
  {
    std::ofstream out(raw, std::ios::binary);
    const int samples = 44100 * 60 * minutes;
    for (int i = 0; i < samples; ++i) {
      const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / 44100));
      out.put(static_cast<char>(v & 0xFF)).put(static_cast<char>((v >> 8) & 0xFF));
    }
  }
  const std::string command = "lame --quiet -r --bitwidth 16 --little-endian -m m -s 44.1 -b 128 '" + raw.string() +
                              "' '" + mp3.string() + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "lame failed\n");
  std::filesystem::remove(raw);
  return mp3;
}

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
  const auto mp3 = MakeMp3(minutes);

  // The file's play time and its last frame's, from the frame reader (ffprobe agrees to the microsecond
  // in the tests).
  hx::TMemoryStream stream;
  stream.LoadFromFile(mp3.string());
  const hx::TMp3Len reader;
  double total_ms = 0, last_ms = 0;
  std::size_t frames = 0;
  if (reader.GetFirstFrame(stream)) {
    while (reader.IsFrameHeader(stream)) {
      int32_t length = 0;
      reader.GetFrameInfo(stream, last_ms, length);
      total_ms += last_ms;
      ++frames;
      stream.Seek(length);
    }
  }

  hxbench::UdpReceiver receiver;
  const double cpu_before = hxbench::ProcessCpuSeconds() - receiver.CpuSeconds();
  auto sender = std::make_unique<hx::TStreamThread>("127.0.0.1", receiver.Port(), mp3.string(), hx::THXAudioFormat::MP3,
                                                    true);
  sender->WaitFor();
  const double cpu = hxbench::ProcessCpuSeconds() - cpu_before - receiver.CpuSeconds();
  hx::TStreamThread::ReleaseIfFinished(sender);
  std::this_thread::sleep_for(100ms);
  const auto arrivals = receiver.Take();

  std::printf("file page: %zu frames, %.3f s of play time, %zu datagrams received\n", frames, total_ms / 1000.0,
              arrivals.size());
  if (arrivals.size() == frames && frames > 0) {
    // The page ends when its last frame has played: its arrival plus its own play time.
    const double end_ms = (arrivals.back().ns - arrivals.front().ns) / 1e6 + last_ms;
    std::printf("end of page minus play time: %+.3f ms\n", end_ms - total_ms);
    const hxbench::PacingFigures f = hxbench::RtpPacing(arrivals, 90000.0);
    std::printf("frame arrival vs 90 kHz timestamps: p50 %.3f ms  p99 %.3f ms  max %.3f ms  drift %.2f ppm\n",
                f.p50_ms, f.p99_ms, f.max_ms, f.drift_ppm);
  }
  std::printf("CPU time: %.3f s for %.1f s of page (%.3f %% of one core)\n", cpu, total_ms / 1000.0,
              100.0 * cpu / (total_ms / 1000.0));
  std::filesystem::remove(mp3);
  return 0;
}
