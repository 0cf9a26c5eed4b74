// Holding the log's parser on a text until the test lets it go, so that the test decides what waits
// in the parser's queue meanwhile.
#pragma once

#include <condition_variable>
#include <mutex>

#include "log/log_sources.h"

namespace hxtest {

class Gate {
 public:
  // Bounded: a failing test must not hang.
  void Wait();
  void Open();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// `base` whose program facts wait at `gate`: a text with an {App_...} tag holds the parser there. The
// facts are read by the parser alone (the clock is read as a text is added).
hx::TLogSources GatedSources(Gate& gate, hx::TLogSources base);

}  // namespace hxtest
