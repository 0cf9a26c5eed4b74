// A flood of long texts into a running log: 250 zone names of 66 KB every 0.5 s, as a hostile server
// could push them. Reports the process's peak memory, the queues' peak bytes, what the run wrote and
// what the end wrote into the last file, and how long the end took.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "bench_log.h"
#include "log/hx_log.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kNames = 250;
constexpr std::size_t kNameBytes = 66000;

// A field of /proc/self/status in kB (VmHWM: the peak resident set).
long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

struct FolderBytes {
  std::uintmax_t total = 0;
  std::uintmax_t newest = 0;  // the file whose name sorts last: the current one
  int files = 0;
};

FolderBytes Measure(const std::string& folder) {
  FolderBytes f;
  std::string newestName;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::uintmax_t size = it->file_size(ec);
    f.total += size;
    ++f.files;
    if (it->path().filename().string() > newestName) {
      newestName = it->path().filename().string();
      f.newest = size;
    }
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;
  std::string folder = (fs::temp_directory_path() / "hx-log-flood-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const long rssBefore = StatusKb("VmRSS");
  std::size_t parserPeak = 0;
  std::size_t writerPeak = 0;
  FolderBytes beforeEnd;
  Clock::time_point endStart;
  {
    hx::THxLog log;
    hxbench::UseProgramFileRules(log, folder);
    log.StartLogging();
    std::string name(kNameBytes, 'z');
    const auto start = Clock::now();
    for (int round = 0; round < 2 * seconds; ++round) {
      std::this_thread::sleep_until(start + round * std::chrono::milliseconds(500));
      for (int i = 0; i < kNames; ++i) {
        const std::string head = "Zone/" + std::to_string(round) + "/" + std::to_string(i) + " ";
        name.replace(0, head.size(), head);
        log.Add("{now}Zone list: " + name);
      }
    }
    parserPeak = log.hlParser().Queue().PeakBytes();
    writerPeak = log.hlWriter().Queue().PeakBytes();
    beforeEnd = Measure(folder);
    endStart = Clock::now();
  }
  const double endMs = std::chrono::duration<double, std::milli>(Clock::now() - endStart).count();
  const FolderBytes after = Measure(folder);
  std::printf("log flood: %d names of %zu bytes every 0.5 s for %d s\n", kNames, kNameBytes, seconds);
  std::printf("  peak RSS            %8.1f MB (at start %.1f MB)\n", StatusKb("VmHWM") / 1024.0, rssBefore / 1024.0);
  std::printf("  parser queue peak   %8.2f MiB\n", parserPeak / 1048576.0);
  std::printf("  writer queue peak   %8.2f MiB\n", writerPeak / 1048576.0);
  std::printf("  folder at the end   %8.2f MB in %d files (5 kept)\n", after.total / 1e6, after.files);
  std::printf("  written by the end  %8.2f MB into the last file (%.2f MB before the end began)\n",
              (after.newest - std::min(after.newest, beforeEnd.newest)) / 1e6, beforeEnd.newest / 1e6);
  std::printf("  last file           %8.2f MB\n", after.newest / 1e6);
  std::printf("  end took            %8.1f ms\n", endMs);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
