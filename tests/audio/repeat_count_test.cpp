// The count of a repeated trouble: which occurrence gets a line, and what a count line stands for.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "audio/repeat_count.h"

namespace {

using namespace std::chrono_literals;
using Line = hx::TRepeatCount::Line;

TEST(RepeatCount, TheFirstInFullThenACountLineAnIntervalApartAtMost) {
  const hx::PaceClock::time_point t0{1000s};
  const struct {
    const char* name;
    std::optional<hx::PaceClock::duration> every;
    std::vector<hx::PaceClock::duration> at;  // when each occurrence comes
    std::vector<Line> lines;
    std::vector<int64_t> counts;  // LastCount() after each count line
  } cases[] = {
      {"WithInterval", 1s, {0ms, 10ms, 999ms, 1000ms, 1500ms, 2100ms, 2200ms},
       {Line::First, Line::None, Line::None, Line::Count, Line::None, Line::Count, Line::None}, {3, 2}},
      {"WithoutInterval", std::nullopt, {0ms, 10ms, 5s, 60s}, {Line::First, Line::None, Line::None, Line::None}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hx::TRepeatCount count(c.every);
    std::vector<int64_t> counts;
    for (std::size_t i = 0; i < c.at.size(); ++i) {
      const Line line = count.Add(t0 + c.at[i]);
      EXPECT_EQ(c.lines[i], line) << "occurrence " << i;
      if (line == Line::Count) counts.push_back(count.LastCount());
    }
    EXPECT_EQ(c.counts, counts);
    EXPECT_EQ(static_cast<int64_t>(c.at.size()), count.Total());
  }
}

}  // namespace
