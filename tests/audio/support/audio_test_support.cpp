// Implementation of the audio tests' helpers.
#include "audio/support/audio_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

// Test helpers for the audio tests: they make 16-bit tones and test MP3 frame streams, decode and
// measure samples, run external tools and parse ffprobe packet output, find free loopback UDP port
// pairs, and build ID3v2 tags. SettleDatagrams and PageDatagrams work as a pair over a
// PagingServer's received datagrams. A settle sends a marker datagram to the server and counts
// what arrived before it. PageDatagrams then leaves out every such marker.
extern char** environ;

namespace hxtest {

// The sample count is truncated, so 8000 Hz for 1.5 s gives 12000 samples, or 24000 bytes, each
// sample stored little-endian.
std::string MakeTone(int sample_rate, double seconds, double frequency, int amplitude) {
  const auto count = static_cast<std::size_t>(sample_rate * seconds);
  std::string raw(count * 2, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * frequency * i / sample_rate)));
    raw[2 * i] = static_cast<char>(v & 0xFF);
    raw[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
  }
  return raw;
}

// Reads the little-endian pairs that MakeTone writes; an odd trailing byte is dropped.
std::vector<int16_t> ToSamples(const std::string& raw) {
  std::vector<int16_t> samples(raw.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i]) | (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
  }
  return samples;
}

// Decodes G.711 mu-law: the complemented code holds the sign in the top bit, a 3-bit exponent and
// a 4-bit mantissa, with bias 0x84. Code 0xFF gives 0; code 0x00 gives ((15 << 3) + 132) << 7 -
// 132 = 32124, negated to -32124.
int16_t ULawToLinear(uint8_t code) {
  const int u = ~code & 0xFF;
  const int magnitude = ((((u & 0x0F) << 3) + 0x84) << ((u >> 4) & 0x07)) - 0x84;
  return static_cast<int16_t>((u & 0x80) != 0 ? -magnitude : magnitude);
}

// Counts rising zero crossings, leaving out the first and last tenth of the samples. The result is
// cycles between the first and last crossing over the samples between them: a 1000 Hz tone at 8000
// Hz with 10 crossings 72 samples apart gives 9 * 8000 / 72 = 1000. It returns 0 with fewer than
// two crossings.
double EstimateFrequency(const std::vector<int16_t>& samples, int sample_rate) {
  const std::size_t from = samples.size() / 10;
  const std::size_t to = samples.size() - samples.size() / 10;
  std::size_t first = 0, last = 0, crossings = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return static_cast<double>(crossings - 1) * sample_rate / static_cast<double>(last - first);
}

double Rms(const std::vector<int16_t>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (int16_t s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / samples.size());
}

// Returns only the command's standard output; its standard error is sent to /dev/null.
std::string RunCommand(const std::string& command) {
  const std::string full = command + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(full.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
  return out;
}

std::string Quote(const std::filesystem::path& path) { return std::string("'").append(path.string()).append("'"); }

// ffprobe prints each packet as a section closed by "[/PACKET]", and each closing line stores one
// record. A field absent from a section keeps its default: pos -1, size 0, duration 0.
std::vector<ProbedFrame> ProbeMp3Frames(const std::filesystem::path& file) {
  const std::string out = RunCommand("ffprobe -v error -show_packets -show_entries packet=pos,size,duration_time " +
                                     Quote(file));
  std::vector<ProbedFrame> frames;
  std::istringstream lines(out);
  std::string line;
  ProbedFrame current{-1, 0, 0};
  while (std::getline(lines, line)) {
    if (line == "[/PACKET]") {
      frames.push_back(current);
      current = {-1, 0, 0};
    } else if (line.rfind("pos=", 0) == 0) {
      current.pos = std::stoll(line.substr(4));
    } else if (line.rfind("size=", 0) == 0) {
      current.size = std::stoi(line.substr(5));
    } else if (line.rfind("duration_time=", 0) == 0) {
      current.duration_ms = std::stod(line.substr(14)) * 1000.0;
    }
  }
  return frames;
}

namespace {

// Binds to loopback only; port 0 lets the kernel choose. It returns -1 when the bind fails.
int BindUdp(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

uint16_t BoundPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

}  // namespace

// Rounds a kernel-chosen port down to even and checks that it and the next port both bind, so
// 40001 becomes the pair 40000 and 40001. Both are closed again, so the pair is only known to be
// free when checked. It gives up after 100 attempts.
uint16_t FreeRtpPort() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = BindUdp(0);
    if (fd < 0) continue;
    const uint16_t port = BoundPort(fd) & ~1;
    close(fd);
    const int a = BindUdp(port);
    const int b = BindUdp(static_cast<uint16_t>(port + 1));
    if (a >= 0) close(a);
    if (b >= 0) close(b);
    if (a >= 0 && b >= 0) return port;
  }
  throw std::runtime_error("no free UDP port pair");
}

// A failed bind on the port is taken as proof that something holds it. The port is polled every 20
// ms until the timeout.
bool WaitUntilUdpPortTaken(uint16_t port, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = BindUdp(port);
    if (fd < 0) return true;
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Each frame is 417 bytes, or 418 when padded, and its four header bytes differ only in the third.
// The body byte cycles with the frame's index, so neighbouring frames differ in content.
std::string Mp3Frames(const std::vector<bool>& padded) {
  std::string bytes;
  for (std::size_t i = 0; i < padded.size(); ++i) {
    std::string frame(padded[i] ? 418 : 417, static_cast<char>(0x10 + i % 0x40));
    frame[0] = static_cast<char>(0xFF);
    frame[1] = static_cast<char>(0xFB);
    frame[2] = static_cast<char>(padded[i] ? 0x92 : 0x90);
    frame[3] = static_cast<char>(0xC4);
    bytes += frame;
  }
  return bytes;
}

std::string UnpaddedMp3Frames(int count) {
  return Mp3Frames(std::vector<bool>(static_cast<std::size_t>(count), false));
}

// 1152 samples at 44100 Hz, about 26.1224 ms per frame.
double Mp3FrameMs() { return 1152.0 * 1000.0 / 44100.0; }

// A seeded generator, so the same seed always yields the same bytes.
std::string NoiseBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::string Id3v2TagWithPicture(const std::string& picture, uint8_t version, uint8_t flags) {
  // A synchsafe size keeps 7 bits per byte, so 200 becomes 00 00 01 48.
  const auto size32 = [](std::size_t n, bool synchsafe) {
    const int shift = synchsafe ? 7 : 8;
    std::string out(4, '\0');
    for (int i = 3; i >= 0; --i, n >>= shift) out[static_cast<std::size_t>(i)] = static_cast<char>(n & (synchsafe ? 0x7F : 0xFF));
    return out;
  };
  const std::string body = std::string("\0image/jpeg\0\x03\0", 14) + picture;
  // Frame sizes are plain numbers in version 3, synchsafe ones in version 4; the tag's size always is.
  const std::string frame = "APIC" + size32(body.size(), version >= 4) + std::string(2, '\0') + body;
  const std::string head = std::string("ID3") + static_cast<char>(version) + '\0' + static_cast<char>(flags);
  // With flag bit 0x10 the tag ends with a footer that repeats the header behind "3DI".
  const bool footer = (flags & 0x10) != 0;
  return head + size32(frame.size(), true) + frame +
         (footer ? std::string("3DI") + static_cast<char>(version) + '\0' + static_cast<char>(flags) + size32(frame.size(), true)
                 : std::string());
}

namespace {
// Each settle sends a marker of its own, so an earlier settle's marker never ends a later wait.
const std::string kSettleMarker = "hxtest: every datagram before this one has arrived #";
std::atomic<unsigned> settle_count{0};
bool IsMarker(const std::string& bytes) { return bytes.rfind(kSettleMarker, 0) == 0; }
}  // namespace

// The marker goes out from a fresh loopback socket, and the server's datagrams are polled every 5
// ms for up to 5 s. The count returned is the non-marker datagrams received before this marker. It
// throws if the marker never shows up.
std::size_t SettleDatagrams(PagingServer& server) {
  const int fd = BindUdp(0);
  if (fd < 0) throw std::runtime_error("cannot open a UDP socket");
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(server.UdpPort());
  const std::string marker = kSettleMarker + std::to_string(++settle_count);
  sendto(fd, marker.data(), marker.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(fd);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto all = server.Datagrams();
    // The search runs from the newest datagram, which is where this settle's marker is expected.
    for (std::size_t i = all.size(); i-- > 0;) {
      if (all[i].bytes != marker) continue;
      std::size_t before = 0;
      for (std::size_t j = 0; j < i; ++j) before += IsMarker(all[j].bytes) ? 0 : 1;
      return before;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  throw std::runtime_error("the settle marker never arrived");
}

// The server's datagrams with every settle marker removed, in arrival order.
std::vector<PagingServer::Datagram> PageDatagrams(const PagingServer& server) {
  std::vector<PagingServer::Datagram> page;
  for (auto& d : server.Datagrams()) {
    if (!IsMarker(d.bytes)) page.push_back(std::move(d));
  }
  return page;
}

}  // namespace hxtest
