// A kind of trouble that a page may meet many times a second (a failed send, a spot without audio): the
// first is logged in full, the rest are counted, so that they cannot flood the log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pacing.h"

namespace hx {

class TRepeatCount {
 public:
  enum class Line { None, First, Count };

  // With an interval, a count line is due at most once per interval; without one, only the first line
  // is said while the page runs. Either way the owner says the total as the page ends.
  explicit TRepeatCount(std::optional<PaceClock::duration> count_every = std::nullopt) : count_every_(count_every) {}

  // Counts one occurrence at `now` and answers which line to log for it: the first in full; a count
  // line (of LastCount() occurrences) once the interval has passed since the last line; else none.
  Line Add(PaceClock::time_point now) {
    ++total_;
    if (total_ == 1) {
      said_ = 1;
      last_line_ = now;
      return Line::First;
    }
    if (!count_every_ || now - last_line_ < *count_every_) return Line::None;
    last_count_ = total_ - said_;
    said_ = total_;
    last_line_ = now;
    return Line::Count;
  }

  // Add, for a trouble whose count lines read "WHAT (N more times)": the line to log for this occurrence
  // (`first` the first time), or none when it is only counted.
  std::optional<std::string> AddLine(PaceClock::time_point now, std::string_view first, std::string_view what) {
    switch (Add(now)) {
      case Line::First:
        return std::string(first);
      case Line::Count:
        return std::string(what) + " (" + std::to_string(LastCount()) + " more times)";
      case Line::None:
        break;
    }
    return std::nullopt;
  }
  // As the page ends: "WHAT (N times in all)" when it came more than once (once said all in its line).
  std::optional<std::string> TotalLine(std::string_view what) const {
    if (total_ <= 1) return std::nullopt;
    return std::string(what) + " (" + std::to_string(total_) + " times in all)";
  }

  // The occurrences the latest count line stands for: those since the line before it.
  int64_t LastCount() const { return last_count_; }
  int64_t Total() const { return total_; }

 private:
  const std::optional<PaceClock::duration> count_every_;
  int64_t total_ = 0;
  int64_t said_ = 0;  // occurrences that a line has covered
  int64_t last_count_ = 0;
  PaceClock::time_point last_line_{};
};

}  // namespace hx
