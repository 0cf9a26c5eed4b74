// The progress of a page on a terminal: a bar with the elapsed and the total time of the file, redrawn
// in place on stderr.
#pragma once

#include <cstdio>
#include <string>

namespace hx::page {

// "[#######.............] 0:12 / 0:45": `width` cells, times as m:ss (h:mm:ss from an hour on); the
// elapsed time is held within 0 and the total.
std::string ProgressLine(double elapsed_ms, double total_ms, int width = 30);

// Draws on `stream` only when `shown`; the line is ended when the object goes, so any message after it
// starts on a line of its own.
class ProgressBar {
 public:
  ProgressBar(std::FILE* stream, bool shown, double total_ms) : stream_(stream), shown_(shown), total_ms_(total_ms) {}
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Show(double elapsed_ms);

 private:
  std::FILE* const stream_;
  const bool shown_;
  const double total_ms_;
  bool drawn_ = false;
};

}  // namespace hx::page
