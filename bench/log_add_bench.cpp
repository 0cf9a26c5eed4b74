// Latency of THxLog::Add from four threads at once on a running log, and the time the log then needs
// to write the backlog at its end. Add only queues: it must never wait for the file.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench_log.h"
#include "log/hx_log.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kThreads = 4;
constexpr int kAddsPerThread = 2000;  // 8000 in all: below the parser queue's bound, so none is dropped
constexpr int kRounds = 5;

double Percentile(std::vector<double>& v, double p) {
  const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

}  // namespace

int main() {
  std::string folder = (std::filesystem::temp_directory_path() / "hx-log-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::printf("Add latency, %d threads x %d texts, %d rounds (microseconds)\n", kThreads, kAddsPerThread, kRounds);
  std::printf("%-6s %8s %8s %8s %8s %12s\n", "round", "p50", "p99", "p99.9", "max", "drain ms");
  for (int round = 1; round <= kRounds; ++round) {
    std::vector<std::vector<double>> perThread(kThreads);
    Clock::time_point drainStart;
    {
      hx::THxLog log;
      hxbench::UseProgramFileRules(log, folder);
      log.StartLogging();
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, &samples = perThread[t], t] {
          samples.reserve(kAddsPerThread);
          const std::string text = "{now}Thread " + std::to_string(t) + " sends a page to zones Hall, Office";
          for (int i = 0; i < kAddsPerThread; ++i) {
            const auto start = Clock::now();
            log.Add(text);
            samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
          }
        });
      }
      for (auto& th : threads) th.join();
      drainStart = Clock::now();
    }
    const double drainMs = std::chrono::duration<double, std::milli>(Clock::now() - drainStart).count();
    std::vector<double> all;
    for (const auto& s : perThread) all.insert(all.end(), s.begin(), s.end());
    const double maxUs = *std::max_element(all.begin(), all.end());
    std::printf("%-6d %8.2f %8.2f %8.2f %8.1f %12.1f\n", round, Percentile(all, 0.50), Percentile(all, 0.99),
                Percentile(all, 0.999), maxUs, drainMs);
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
