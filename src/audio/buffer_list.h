// The audio buffer ring between the capture output thread (writer) and the real-time sender (reader):
// equal fixed-size buffers filled one at a time and read in fill order once a start count is reached.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/log_sink.h"
#include "audio/repeat_count.h"
#include "platform/pacing.h"

namespace hx {

class TBuffer {
 public:
  explicit TBuffer(int32_t BufferSize);

  // Copies Count bytes at the write position; when they do not all fit, copies what fits and wraps the
  // write position to 0. Returns the number copied.
  int32_t Write(const uint8_t* Buffer, int32_t Count);
  // Copies Count bytes from the read position, or the bytes left when fewer are, and moves the read
  // position past what it copied: a byte is never handed out twice. Returns the number copied.
  int32_t Read(uint8_t* Buffer, int32_t Count);
  int32_t Size() const { return FSize; }

  int64_t FillOrder = 0;
  int32_t FReadPos = 0;
  int32_t FWritePos = 0;
  bool FLoaded = false;
  // Where reading ends: the size, or fewer for the last buffer of a ring whose writing was finished
  // part-way through it. Back to the size when the buffer is freed.
  int32_t FEnd;

 private:
  std::vector<uint8_t> FData;
  int32_t FSize;
};

class TBufferList {
 public:
  // Logs through `log` (the program log unless a test hands in its own). Overflow and underflow may come
  // at every block or packet while they last: each kind is logged the first time in full, then counted,
  // with a count line at most once per kRepeatLineEvery of `timer`'s time (unset: the monotonic clock),
  // and the ring's release (the page's end) logs the total of each kind that came more than once.
  TBufferList(int32_t BufferSize, int32_t tbuffercount, int32_t sbuffercount, TLogSink log = ProgramLogSink(),
              std::shared_ptr<PaceTimer> timer = nullptr);
  static std::unique_ptr<TBufferList> CreateSized(int32_t BufferSize, int32_t tbuffercount, int32_t sbuffercount,
                                                  TLogSink log = ProgramLogSink(),
                                                  std::shared_ptr<PaceTimer> timer = nullptr) {
    return std::make_unique<TBufferList>(BufferSize, tbuffercount, sbuffercount, std::move(log), std::move(timer));
  }
  ~TBufferList();
  TBufferList(const TBufferList&) = delete;
  TBufferList& operator=(const TBufferList&) = delete;

  static constexpr std::chrono::seconds kRepeatLineEvery{1};

  // Each of these holds the ring's lock from start to end. Results: bytes stored / delivered.
  int32_t Write(const uint8_t* Buffer, int32_t Count);
  int32_t Read(uint8_t* Buffer, int32_t Count);
  bool DataAvailable();
  // The writer has stopped for good (a page that ends keeps what it had recorded): the buffer being
  // written becomes readable with the bytes it holds, data is reported whatever the start count, and
  // later writes store nothing. Reads then deliver everything written, and underflow as usual after it.
  void FinishWriting();

  int32_t BufferSize() const { return FSize; }
  int32_t BufferCount() const { return Total_Buffer_Count; }

  // A consistent copy of the ring's state, for tests and diagnostics.
  struct Snapshot {
    int64_t CurrentBuffer;
    int32_t ActiveReadBuffer;
    int32_t ActiveWriteBuffer;
    std::vector<bool> loaded;
    std::vector<int64_t> fill_order;
  };
  Snapshot State() const;

 private:
  int32_t FirstFreeBuffer() const;      // lowest index not loaded, -1 for none
  int32_t OldestLoadedBuffer() const;   // loaded buffer with the lowest fill order, -1 for none

  // The ring's troubles, each with its own line and count.
  enum Trouble { kNoBufferToWrite, kNoBufferForRest, kNoBufferToRead, kNoBufferForLastBytes, kTroubleKinds };
  void Report(Trouble trouble);  // under the lock

  std::vector<TBuffer> buflist;
  int64_t CurrentBuffer = 0;
  int32_t FSize;
  int32_t ActiveReadBuffer = -1;
  int32_t ActiveWriteBuffer = 0;
  int32_t Total_Buffer_Count;
  int32_t Start_Buffer_Count;
  bool FWritingFinished = false;
  mutable std::mutex FCS;
  TLogSink log_;
  const std::shared_ptr<PaceTimer> timer_;
  // By Trouble; guarded by FCS.
  std::array<TRepeatCount, kTroubleKinds> troubles_{{TRepeatCount(kRepeatLineEvery), TRepeatCount(kRepeatLineEvery),
                                                     TRepeatCount(kRepeatLineEvery), TRepeatCount(kRepeatLineEvery)}};
};

}  // namespace hx
