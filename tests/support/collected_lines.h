// Log lines handed to a sink from any thread, kept for a test to read: the sink holds the collection
// alive, so a thread that outlives the test's look still writes into memory it owns.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hxtest {

struct CollectedLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  static std::function<void(const std::string&)> Sink(const std::shared_ptr<CollectedLines>& self) {
    return [self](const std::string& line) {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->lines.push_back(line);
    };
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
};

}  // namespace hxtest
