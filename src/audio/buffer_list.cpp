// The buffer ring's rules: writes fill buffers one by one and move on, reads empty them oldest first,
// and overflow and underflow are logged, never raised.
#include "audio/buffer_list.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace hx {
namespace {

// The texts of the ring's troubles, in the order of TBufferList::Trouble.
const char* const kTroubleText[] = {"No available buffers to write to", "No available buffer for remaining bytes.",
                                    "No available buffers", "No buffers available for reading last bytes from"};

}  // namespace

TBuffer::TBuffer(int32_t BufferSize)
    : FEnd(std::max(0, BufferSize)), FData(static_cast<std::size_t>(std::max(0, BufferSize))),
      FSize(std::max(0, BufferSize)) {}

int32_t TBuffer::Write(const uint8_t* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  if (FWritePos + Count <= FSize) {
    std::memcpy(FData.data() + FWritePos, Buffer, static_cast<std::size_t>(Count));
    FWritePos += Count;
    return Count;
  }
  const int32_t fits = FSize - FWritePos;
  if (fits > 0) std::memcpy(FData.data() + FWritePos, Buffer, static_cast<std::size_t>(fits));
  FWritePos = 0;
  return fits;
}

int32_t TBuffer::Read(uint8_t* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  if (FReadPos + Count <= FEnd) {
    std::memcpy(Buffer, FData.data() + FReadPos, static_cast<std::size_t>(Count));
    FReadPos += Count;
    return Count;
  }
  const int32_t left = std::max(0, FEnd - FReadPos);
  if (left > 0) std::memcpy(Buffer, FData.data() + FReadPos, static_cast<std::size_t>(left));
  FReadPos += left;
  return left;
}

TBufferList::TBufferList(int32_t BufferSize, int32_t tbuffercount, int32_t sbuffercount, TLogSink log,
                         std::shared_ptr<PaceTimer> timer)
    : FSize(BufferSize), Total_Buffer_Count(std::max(0, tbuffercount)), Start_Buffer_Count(sbuffercount),
      log_(std::move(log)), timer_(timer ? std::move(timer) : std::make_shared<SystemPaceTimer>()) {
  log_("Creating buffer list");
  buflist.reserve(static_cast<std::size_t>(Total_Buffer_Count));
  for (int32_t i = 0; i < Total_Buffer_Count; ++i) buflist.emplace_back(BufferSize);
  if (Total_Buffer_Count == 0) ActiveWriteBuffer = -1;  // nothing to write to
  log_("Buffer list created");
}

TBufferList::~TBufferList() {
  // The whole of each trouble as the page ends ("No available buffers to write to (4600 times in all)"):
  // also those that fell between two count lines.
  for (int kind = 0; kind < kTroubleKinds; ++kind) {
    try {
      if (auto line = troubles_[static_cast<std::size_t>(kind)].TotalLine(kTroubleText[kind])) log_(*line);
    } catch (...) {
    }
  }
}

void TBufferList::Report(Trouble trouble) {
  // A ring that stays full (a device that delivers faster than real time, a sender still waiting for
  // its first address) meets the same trouble at every block: a line each would put thousands a second
  // into the log, which then falls minutes behind and drops other sources' lines at its bound.
  const char* const text = kTroubleText[trouble];
  if (auto line = troubles_[static_cast<std::size_t>(trouble)].AddLine(timer_->Now(), text, text)) log_(*line);
}

int32_t TBufferList::FirstFreeBuffer() const {
  for (int32_t i = 0; i < Total_Buffer_Count; ++i) {
    if (!buflist[static_cast<std::size_t>(i)].FLoaded) return i;
  }
  return -1;
}

int32_t TBufferList::OldestLoadedBuffer() const {
  int32_t oldest = -1;
  for (int32_t i = 0; i < Total_Buffer_Count; ++i) {
    const TBuffer& b = buflist[static_cast<std::size_t>(i)];
    if (b.FLoaded && (oldest < 0 || b.FillOrder < buflist[static_cast<std::size_t>(oldest)].FillOrder)) oldest = i;
  }
  return oldest;
}

int32_t TBufferList::Write(const uint8_t* Buffer, int32_t Count) {
  std::lock_guard<std::mutex> lock(FCS);
  if (Count <= 0 || FWritingFinished) return 0;
  if (ActiveWriteBuffer == -1) {
    ActiveWriteBuffer = FirstFreeBuffer();
    if (ActiveWriteBuffer == -1) {
      Report(kNoBufferToWrite);
      return 0;
    }
    // Taking a freed buffer is a move to a new buffer like any other: it gets the next fill order.
    // Left with the order of its earlier use, it would rank before older loaded buffers and be read
    // out of turn.
    ++CurrentBuffer;
    buflist[static_cast<std::size_t>(ActiveWriteBuffer)].FillOrder = CurrentBuffer;
  }
  int32_t n = buflist[static_cast<std::size_t>(ActiveWriteBuffer)].Write(Buffer, Count);
  while (n < Count) {
    buflist[static_cast<std::size_t>(ActiveWriteBuffer)].FLoaded = true;
    ActiveWriteBuffer = FirstFreeBuffer();
    if (ActiveWriteBuffer == -1) {
      Report(kNoBufferForRest);
      return n;
    }
    ++CurrentBuffer;
    TBuffer& next = buflist[static_cast<std::size_t>(ActiveWriteBuffer)];
    next.FillOrder = CurrentBuffer;
    n += next.Write(Buffer + n, Count - n);
  }
  return n;
}

bool TBufferList::DataAvailable() {
  std::lock_guard<std::mutex> lock(FCS);
  if (Start_Buffer_Count > CurrentBuffer && !FWritingFinished) return false;
  if (ActiveReadBuffer >= 0) return true;
  ActiveReadBuffer = OldestLoadedBuffer();
  return ActiveReadBuffer >= 0;
}

int32_t TBufferList::Read(uint8_t* Buffer, int32_t Count) {
  std::lock_guard<std::mutex> lock(FCS);
  if (Count <= 0) return 0;
  if (ActiveReadBuffer == -1) {
    ActiveReadBuffer = OldestLoadedBuffer();
    if (ActiveReadBuffer == -1) {
      Report(kNoBufferToRead);
      return 0;
    }
  }
  // A read may take several buffers: the rest of one, then as much of the next as it needs, and on
  // when that one (a sealed ring's last, part-filled buffer, or any buffer smaller than the read) is
  // used up too. Each buffer used up on the way is freed for the writer at once.
  int32_t n = 0;
  for (;;) {
    TBuffer& active = buflist[static_cast<std::size_t>(ActiveReadBuffer)];
    n += active.Read(Buffer + n, Count - n);
    if (active.FReadPos < active.FEnd) return n;  // it supplied all that was asked and holds more
    active.FReadPos = 0;
    active.FWritePos = 0;
    active.FLoaded = false;
    active.FEnd = active.Size();
    ActiveReadBuffer = OldestLoadedBuffer();
    if (ActiveReadBuffer == -1) {
      // Once writing has finished, running out is the ring's planned end, not an underflow.
      if (!FWritingFinished) Report(kNoBufferForLastBytes);
      return n;
    }
    if (n >= Count) return n;
  }
}

void TBufferList::FinishWriting() {
  std::lock_guard<std::mutex> lock(FCS);
  if (FWritingFinished) return;
  FWritingFinished = true;
  if (ActiveWriteBuffer == -1) return;
  TBuffer& last = buflist[static_cast<std::size_t>(ActiveWriteBuffer)];
  ActiveWriteBuffer = -1;
  // A fresh buffer holds nothing; one filled exactly (its write position still at the end) is whole.
  if (last.FWritePos == 0) return;
  last.FEnd = last.FWritePos;
  last.FLoaded = true;
}

TBufferList::Snapshot TBufferList::State() const {
  std::lock_guard<std::mutex> lock(FCS);
  Snapshot s{CurrentBuffer, ActiveReadBuffer, ActiveWriteBuffer, {}, {}};
  for (const TBuffer& b : buflist) {
    s.loaded.push_back(b.FLoaded);
    s.fill_order.push_back(b.FillOrder);
  }
  return s;
}

}  // namespace hx
