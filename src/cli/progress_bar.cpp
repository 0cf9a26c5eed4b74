// The progress of a page on a terminal (see progress_bar.h).
#include "cli/progress_bar.h"

#include <algorithm>
#include <cmath>

namespace hx::page {
namespace {

// Negative times show as 0:00, and the time is cut down to whole seconds: 45999 ms gives "0:45",
// and 3725000 ms gives 3725 s, shown as "1:02:05".
std::string Clock(double ms) {
  const long long seconds = static_cast<long long>(std::floor(std::max(ms, 0.0) / 1000.0));
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  }
  return text;
}

}  // namespace

std::string ProgressLine(double elapsed_ms, double total_ms, int width) {
  total_ms = std::max(total_ms, 0.0);
  elapsed_ms = std::clamp(elapsed_ms, 0.0, total_ms);
  // Cells are cut down to whole numbers: 12000 of 45000 ms at width 30 fills 8. A total of zero
  // draws the bar full. The clamp keeps filled within 0..width, so width - filled is never
  // negative.
  const int filled = total_ms > 0 ? static_cast<int>(width * elapsed_ms / total_ms) : width;
  return "[" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(width - filled), '.') + "] " + Clock(elapsed_ms) + " / " +
         Clock(total_ms);
}

void ProgressBar::Show(double elapsed_ms) {
  if (!shown_) return;
  // The "\r" with no newline makes each draw overwrite the last. The destructor ends the line once
  // something was drawn.
  std::fprintf(stream_, "\r%s", ProgressLine(elapsed_ms, total_ms_).c_str());
  std::fflush(stream_);
  drawn_ = true;
}

ProgressBar::~ProgressBar() {
  if (drawn_) {
    std::fputc('\n', stream_);
    std::fflush(stream_);
  }
}

}  // namespace hx::page
