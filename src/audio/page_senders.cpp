// The process-wide counts of page senders and device tests.
#include "audio/page_senders.h"

#include <atomic>

namespace hx {
namespace {

// Constant-initialised and trivially destructible: valid whatever the order of static destruction.
std::atomic<int> g_senders{0};
std::atomic<int> g_device_tests{0};

std::atomic<int>& CountOf(TAudioWork work) noexcept {
  return work == TAudioWork::DeviceTest ? g_device_tests : g_senders;
}

}  // namespace

int RunningPageSenders() noexcept { return g_senders.load(); }

int RunningDeviceTests() noexcept { return g_device_tests.load(); }

TPageSenderMark::TPageSenderMark(TAudioWork work) noexcept : work_(work) { CountOf(work_).fetch_add(1); }

TPageSenderMark::~TPageSenderMark() { CountOf(work_).fetch_sub(1); }

}  // namespace hx
