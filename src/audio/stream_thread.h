// The file page sender: plays an MPEG audio file to a host and UDP port, one whole frame per datagram
// at playing speed, optionally behind a 16-byte RTP header of payload type 14. Its starter owns it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/log_sink.h"
#include "audio/page_end_note.h"
#include "audio/page_senders.h"
#include "audio/repeat_count.h"
#include "platform/destination_resolver.h"
#include "platform/pacing.h"
#include "platform/thread.h"
#include "platform/udp_sender.h"
#include "session/protocol.h"

namespace hx {

class TStreamThread final : public THxThread {
 public:
  // What a page may have made differently from the usual (tests, benchmarks).
  struct Options {
    std::shared_ptr<PaceTimer> timer;  // unset: the system's monotonic clock
    ResolverOptions lookup;            // unset parts: the system resolver, lines to `log`
    TLogSink log;                      // unset: the program log
    // Set (from any thread, or from a signal handler: a lock-free store) to send no further frame. Unset:
    // only Terminate ends the page early. A flag of static storage goes in with an empty owner.
    std::shared_ptr<const std::atomic<bool>> halt;
    // Set: the bytes to send, loaded by the starter (which checked these very bytes); the file named is
    // then not read at all. Unset: the sender loads the file itself.
    std::shared_ptr<const std::vector<uint8_t>> bytes;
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
  // The same, waiting at most `wait`: true when the body ended and the sender was released. Otherwise
  // the sender is let go (the holder is cleared all the same) and releases itself when its body ends.
  static bool Release(std::unique_ptr<TStreamThread>& sender, std::chrono::milliseconds wait);

  THXAudioFormat audioformat() const { return laudioformat; }
  bool usertp() const { return lusertp; }
  // Why the page ended before its last frame without being asked to (the text of its log line); no
  // reason while it runs, when it sent the whole file, or when it was asked to end.
  std::shared_ptr<const TPageEndNote> EndNote() const { return end_note_; }
  // Frames handed to the network so far (a send to a host without a known address does not count).
  uint64_t FramesSent() const { return frames_sent_.load(); }

 protected:
  void Execute() override;
  void TerminateRequested() noexcept override;

 private:
  void Send();
  // A spot without a frame header that the page passed over, from byte `at` to byte `to`.
  void Skipped(int64_t at, int64_t to);
  void LogSkippedTotal() const noexcept;
  void Log(const std::string& text) const noexcept;
  // Ends the page with a log line and a note for the starter, unless the page was asked to end anyway.
  void Fail(const std::string& line) noexcept;

  TPageSenderMark running_;  // first: counted until the rest of the sender is gone
  const std::string FHost;
  const int32_t FPort;
  const std::string FFilename;
  const THXAudioFormat laudioformat;  // kept with the page; only MPEG frames are ever sent
  const bool lusertp;
  const std::shared_ptr<const std::atomic<bool>> halt_;  // Options::halt
  const std::shared_ptr<const std::vector<uint8_t>> bytes_;  // Options::bytes
  std::atomic<uint64_t> frames_sent_{0};
  uint32_t sequenceid = 0;
  uint32_t timestamp = 0;
  uint32_t origtimestamp = 0;
  const std::shared_ptr<PaceTimer> timer_;
  const TLogSink log_;
  UdpSender udp_;  // made with the sender, so that a terminate request can end the wait for its host
  const std::shared_ptr<TPageEndNote> end_note_ = std::make_shared<TPageEndNote>();
  TRepeatCount skipped_spots_;  // the body's thread only
  int64_t skipped_bytes_ = 0;   // the same
  std::mutex let_go_mutex_;
  std::unique_ptr<TStreamThread> let_go_;  // the sender itself, once its starter has let it go
  bool body_over_ = false;                 // guarded by let_go_mutex_
};

}  // namespace hx
