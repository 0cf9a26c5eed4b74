// The process-wide count of page senders.
#include "audio/page_senders.h"

#include <atomic>

namespace hx {
namespace {

// Constant-initialised and trivially destructible: valid whatever the order of static destruction.
std::atomic<int> g_senders{0};

}  // namespace

int RunningPageSenders() noexcept { return g_senders.load(); }

TPageSenderMark::TPageSenderMark() noexcept { g_senders.fetch_add(1); }

TPageSenderMark::~TPageSenderMark() { g_senders.fetch_sub(1); }

}  // namespace hx
