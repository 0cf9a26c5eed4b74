// The process-wide pseudo-random generator behind a lock.
#include "audio/random_source.h"

#include <chrono>
#include <mutex>
#include <random>

namespace hx {

uint32_t RandomBelow(uint32_t limit) {
  // A limit of 0 returns here because the range below, 0 to limit - 1, would wrap to the full
  // 32-bit range.
  if (limit == 0) return 0;
  static std::mutex mutex;
  // Built once, on the first call, from two entropy draws and both halves of the clock count.
  static std::mt19937 generator = [] {
    std::random_device device;
    const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::seed_seq seed{device(), device(), static_cast<uint32_t>(now), static_cast<uint32_t>(now >> 32)};
    return std::mt19937(seed);
  }();
  // The generator's state changes with each draw, so concurrent callers take turns.
  std::lock_guard<std::mutex> lock(mutex);
  return std::uniform_int_distribution<uint32_t>(0, limit - 1)(generator);
}

}  // namespace hx
