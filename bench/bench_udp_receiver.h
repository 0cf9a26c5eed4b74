// Shared by the audio benchmarks: a UDP receiver on 127.0.0.1 that records each datagram with the
// kernel's arrival time, statistics of arrival against an RTP media clock, CPU time, and child programs.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace hxbench {

struct Arrival {
  int64_t ns;  // kernel receive time (CLOCK_REALTIME), so receiver wake-ups add no noise
  std::string bytes;
};

class UdpReceiver {
 public:
  UdpReceiver() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind");
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    int size = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    thread_ = std::thread([this] { Loop(); });
  }
  ~UdpReceiver() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  uint16_t Port() const { return port_; }
  std::vector<Arrival> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(arrivals_);
  }
  // CPU seconds the receiving thread has used so far (to leave it out of a sender's figures).
  double CpuSeconds() const { return cpu_seconds_.load(); }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_.size();
  }

 private:
  void Loop() {
    char data[2048];
    char control[256];
    while (!stop_) {
      timespec cpu{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
      cpu_seconds_.store(cpu.tv_sec + cpu.tv_nsec / 1e9);
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      iovec iov{data, sizeof data};
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      const ssize_t n = recvmsg(fd_, &msg, 0);
      if (n < 0) continue;
      int64_t ns = 0;
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
          timespec ts;
          std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
          ns = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
        }
      }
      std::lock_guard<std::mutex> lock(mutex_);
      arrivals_.push_back({ns, std::string(data, static_cast<std::size_t>(n))});
    }
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<double> cpu_seconds_{0};
  std::mutex mutex_;
  std::vector<Arrival> arrivals_;
  std::thread thread_;
};

inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(std::min<double>(v.size() - 1, std::floor(p / 100.0 * v.size())));
  return v[i];
}

struct PacingFigures {
  std::size_t packets = 0;
  double p50_ms = NAN, p99_ms = NAN, max_ms = NAN, drift_ppm = NAN;
  double signed_p50_ms = NAN;  // median of arrival minus ideal: a constant lateness shows here
  double max_after_second_ms = NAN;  // max leaving out packet 1 (our sender sends it back to back by design)
};

// Deviation of each arrival from the ideal schedule: the first packet's arrival plus the media time its
// RTP timestamp gives (clock_rate Hz); drift from the least-squares slope of arrival over media time.
inline PacingFigures RtpPacing(const std::vector<Arrival>& arrivals, double clock_rate) {
  PacingFigures f;
  std::vector<std::pair<double, double>> points;  // media s, arrival s (from the first)
  int64_t first_ns = 0;
  int64_t unwrapped = 0;
  uint32_t previous = 0;
  for (const Arrival& a : arrivals) {
    if (a.bytes.size() < 12) continue;
    const auto* b = reinterpret_cast<const uint8_t*>(a.bytes.data());
    const uint32_t ts = (uint32_t{b[4]} << 24) | (b[5] << 16) | (b[6] << 8) | b[7];
    if (points.empty()) {
      first_ns = a.ns;
      previous = ts;
    }
    unwrapped += static_cast<int32_t>(ts - previous);
    previous = ts;
    points.emplace_back(unwrapped / clock_rate, (a.ns - first_ns) / 1e9);
  }
  f.packets = points.size();
  if (points.size() < 3) return f;
  std::vector<double> dev, signed_dev;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [m, t] : points) {
    dev.push_back(std::fabs(t - m) * 1000.0);
    signed_dev.push_back((t - m) * 1000.0);
    sx += m;
    sy += t;
    sxx += m * m;
    sxy += m * t;
  }
  const double n = static_cast<double>(points.size());
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  f.p50_ms = Percentile(dev, 50);
  f.signed_p50_ms = Percentile(signed_dev, 50);
  f.p99_ms = Percentile(dev, 99);
  f.max_ms = *std::max_element(dev.begin(), dev.end());
  f.max_after_second_ms = std::max(dev[0], *std::max_element(dev.begin() + 2, dev.end()));
  f.drift_ppm = (slope - 1.0) * 1e6;
  return f;
}

// CPU seconds (user + system) this process has used.
inline double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// A program run in the background with its output discarded; ended with SIGINT, then SIGKILL.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() { Stop(); }
  bool Started() const { return pid_ > 0; }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGINT);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace hxbench
