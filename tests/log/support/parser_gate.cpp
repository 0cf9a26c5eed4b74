// Holding the log's parser on a text (see parser_gate.h).
#include "parser_gate.h"

#include <chrono>

namespace hxtest {

void Gate::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
}

void Gate::Open() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
  }
  cv_.notify_all();
}

hx::TLogSources GatedSources(Gate& gate, hx::TLogSources base) {
  base.programFacts = [&gate, facts = base.programFacts] {
    gate.Wait();
    return facts();
  };
  return base;
}

}  // namespace hxtest
