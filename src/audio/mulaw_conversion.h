// G.711 mu-law conversion of 16-bit linear PCM, with a gain applied first.
#pragma once

#include <cstdint>
#include <vector>

namespace hx {

// The code of a silent sample (what a 0 converts to). 0x00 is the loudest negative code, not silence.
constexpr uint8_t kULawSilence = 0xFF;

// Converts Size / 2 little-endian 16-bit samples into one mu-law byte each (Output is replaced; it is
// empty for a Size below 2). Returns the number of samples converted. A code of 0x00 goes out as 0x02.
int32_t ConvertPCMToULaw(const void* Samples, int32_t Size, std::vector<uint8_t>& Output, double Gain);

// One sample's code, exposed for tests.
uint8_t LinearToULaw(int16_t sample, double gain);

}  // namespace hx
