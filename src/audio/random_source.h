// The process-wide pseudo-random generator of the audio senders (RTP start values and sources),
// seeded once from the clock and the system's entropy; safe to use from any thread.
#pragma once

#include <cstdint>

namespace hx {

// A value from 0 to limit - 1 (0 when limit is 0).
uint32_t RandomBelow(uint32_t limit);

}  // namespace hx
