// The file page sender: plays an MPEG audio file to a host and UDP port, one whole frame per datagram
// at playing speed, optionally behind a 16-byte RTP header of payload type 14. Its starter owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/pacing.h"
#include "platform/thread.h"
#include "session/protocol.h"

namespace hx {

class TStreamThread final : public THxThread {
 public:
  // What a page may have made differently from the usual (tests, benchmarks).
  struct Options {
    std::shared_ptr<PaceTimer> timer;  // unset: the system's monotonic clock
  };

  // Starts sending at once.
  TStreamThread(std::string Host, int32_t Port, std::string FileName, THXAudioFormat audioformat, bool usertp,
                Options options = {});
  // Asks the body to end and waits for it (at most one send).
  ~TStreamThread() override;

  // Finished() (of the thread base) answers true once the body has ended for any reason: all frames
  // sent, no frame found, file unreadable, send failed or terminated. It is the one test a starter
  // needs before releasing the sender, so no separate flag is kept that some of these ends would miss.

  // For the starter: releases a sender whose body has ended and clears the holder; true when it did.
  // Never waits, so a timer of the operator's thread may call it.
  static bool ReleaseIfFinished(std::unique_ptr<TStreamThread>& sender);
  // For the starter: asks the sender to end, waits for its body and releases it; the holder is cleared.
  static void Release(std::unique_ptr<TStreamThread>& sender);

  THXAudioFormat audioformat() const { return laudioformat; }
  bool usertp() const { return lusertp; }

 protected:
  void Execute() override;
  void TerminateRequested() noexcept override;

 private:
  const std::string FHost;
  const int32_t FPort;
  const std::string FFilename;
  const THXAudioFormat laudioformat;  // kept with the page; only MPEG frames are ever sent
  const bool lusertp;
  uint32_t sequenceid = 0;
  uint32_t timestamp = 0;
  uint32_t origtimestamp = 0;
  const std::shared_ptr<PaceTimer> timer_;
};

}  // namespace hx
