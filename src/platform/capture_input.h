// A source of captured 16-bit little-endian PCM, opened, read block by block on one thread and closed
// again; Abort may come from any other thread and makes a waiting read return soon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace hx {

class CaptureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CaptureInput {
 public:
  virtual ~CaptureInput() = default;
  CaptureInput() = default;
  CaptureInput(const CaptureInput&) = delete;
  CaptureInput& operator=(const CaptureInput&) = delete;

  // Opens the source and starts capturing. Throws CaptureError.
  virtual void Init() = 0;
  // Waits for captured data and copies up to `wanted` bytes (whole samples) to `dest`. Returns 0 at
  // the end of the input, or once Abort has been called. Throws CaptureError on a device failure.
  virtual std::size_t GetData(uint8_t* dest, std::size_t wanted) = 0;
  // Stops capturing and closes the source; harmless when not open.
  virtual void Flush() noexcept = 0;
  // Any thread: ends a waiting GetData and every later one with 0.
  virtual void Abort() noexcept = 0;
};

// Makes the capture input of a page: the recording device number (-1 the default) and the sample rate
// in Hz; the format is always 16-bit mono.
using CaptureFactory = std::function<std::unique_ptr<CaptureInput>(int32_t device, int32_t sample_rate)>;

}  // namespace hx
