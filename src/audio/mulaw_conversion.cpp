// Mu-law: gain, clip, bias, segment, mantissa and complement, per sample.
#include "audio/mulaw_conversion.h"

#include <cmath>

namespace hx {
namespace {

constexpr int32_t kClip = 32635;  // keeps the biased magnitude within 16 bits
constexpr int32_t kBias = 132;    // the mu-law bias on the 16-bit scale

// Index of the highest set bit of k (k < 256); 0 for 0 and 1.
int Segment(int32_t k) {
  int segment = 0;
  while (k > 1) {
    k >>= 1;
    ++segment;
  }
  return segment;
}

}  // namespace

uint8_t LinearToULaw(int16_t sample, double gain) {
  double product = std::trunc(gain * sample);
  // Any magnitude past the clip encodes alike; bounding it first keeps the conversion to an integer
  // defined for any gain (NaN counts as silence).
  if (std::isnan(product)) product = 0;
  product = std::fmax(-2.0 * kClip, std::fmin(2.0 * kClip, product));
  const auto v = static_cast<int32_t>(product);
  const int32_t sign = v < 0 ? 0x80 : 0;
  int32_t m = v < 0 ? -v : v;
  if (m > kClip) m = kClip;
  m += kBias;
  const int exponent = Segment(m >> 7);
  const int32_t mantissa = (m >> (exponent + 3)) & 0x0F;
  const auto code = static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
  return code == 0x00 ? 0x02 : code;
}

int32_t ConvertPCMToULaw(const void* Samples, int32_t Size, std::vector<uint8_t>& Output, double Gain) {
  const int32_t count = Size < 2 ? 0 : Size / 2;
  Output.assign(static_cast<std::size_t>(count), 0);
  const auto* in = static_cast<const uint8_t*>(Samples);
  for (int32_t i = 0; i < count; ++i) {
    const auto sample = static_cast<int16_t>(static_cast<uint16_t>(in[2 * i] | (in[2 * i + 1] << 8)));
    Output[static_cast<std::size_t>(i)] = LinearToULaw(sample, Gain);
  }
  return count;
}

}  // namespace hx
