// The real-time page sender: captures the recording device and sends the live signal to every
// destination on the server's UDP port, as paced RTP mu-law packets or as a raw MP3 stream. It
// releases itself when its page ends; its starter keeps only a weak_ptr to it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audio/buffer_list.h"
#include "audio/live_out.h"
#include "audio/live_player_list.h"
#include "audio/page_end_note.h"
#include "audio/log_sink.h"
#include "audio/page_senders.h"
#include "platform/capture_input.h"
#include "platform/destination_resolver.h"
#include "platform/mp3_encoder.h"
#include "platform/pacing.h"
#include "platform/thread.h"
#include "platform/udp_sender.h"
#include "session/protocol.h"

namespace hx {

class TLiveIntercomThread final : public THxThread {
 public:
  // What a page may have made differently from the usual (tests, benchmarks, another platform).
  struct Options {
    CaptureFactory capture;                    // unset: PortAudio capture of the device
    std::optional<uint16_t> first_sequence;    // unset: random below 50000
    std::optional<uint32_t> first_timestamp;   // unset: random below 100000
    TLogSink log;                              // unset: the program log
    std::shared_ptr<PaceTimer> timer;          // unset: the system's monotonic clock
    ResolverOptions lookup;                    // unset parts: the system resolver, lines to `log`
  };

  // Copies the list, prepares capture (device `RecordingDevice`), ring and header, and starts the
  // sender before returning. Hold the result as a weak_ptr: the sender frees itself when it ends.
  // To end the page: lock the weak_ptr; if it is still there, set `stopped` and/or call Terminate.
  static std::shared_ptr<TLiveIntercomThread> CreateIt(const TLivePlayerList& liveplayerlist,
                                                       THXAudioFormat audioformat, bool usertp,
                                                       Options options = {});

  bool stopped() const { return lstopped.load(std::memory_order_acquire); }
  // Setting it also cuts the sender's current wait short, so the page ends at once.
  void set_stopped(bool value);
  THXAudioFormat audioformat() const { return laudioformat; }
  bool usertp() const { return lusertp; }
  // Why the page ended without a stop or terminate request (the text of its log line); no reason while
  // it runs or when it was asked to end. Keep the note: it outlives the sender.
  std::shared_ptr<const TPageEndNote> EndNote() const { return end_note_; }

  // Handler of the capture output's OnAudioRecorded; runs on the capture output thread.
  void AudioRecorded(TLiveOut* Sender, const uint8_t* AudioData, int32_t AudioDataSize);

  struct Passkey {
   private:
    Passkey() = default;
    friend class TLiveIntercomThread;
  };
  TLiveIntercomThread(Passkey, const TLivePlayerList& liveplayerlist, THXAudioFormat audioformat, bool usertp,
                      Options options);
  ~TLiveIntercomThread() override;

 protected:
  void Execute() override;
  // A terminate request also cuts the current pacing wait short, so the page ends at once.
  void TerminateRequested() noexcept override;

 private:
  // One packet step; true when it waited for the packet's due time before sending it.
  bool SendBufferedAudio();
  bool NextPacketDue();
  void Pause(std::chrono::milliseconds duration);
  void SendRTPPacket(const uint8_t* Data, int32_t Count);
  void EncoderDataAvailable(const uint8_t* data, std::size_t size);
  void CreateMp3Encoder();
  // True when the datagram went to at least one destination.
  bool SendToAll(const std::vector<uint8_t>& datagram);
  void Log(const std::string& text) const;
  void CleanUp() noexcept;
  // Ends the page from within (any thread of the page) unless it is ending anyway, noting why.
  void EndBySelf(const std::string& reason) noexcept;

  TPageSenderMark running_;  // first: counted until the rest of the sender is gone
  TLivePlayerList lliveplayerlist;
  std::atomic<bool> lstopped{false};
  std::unique_ptr<UdpSender> ludp;
  int32_t sequenceid = 0;
  uint32_t timestamp = 0;
  uint8_t rtphead[12] = {};
  bool firstpacket = true;
  PaceClock::time_point qstarttime{};
  int32_t pbpacketnum = 0;
  bool secondpacket = false;
  bool rtpmarkbit = true;
  std::unique_ptr<CaptureInput> dxaudioin1;
  std::unique_ptr<TLiveOut> liveout1;
  std::atomic<bool> startplayback{false};
  std::unique_ptr<TBufferList> mbuffer;
  const bool lusertp;  // kept with the page; the mode alone decides whether RTP headers are sent
  const THXAudioFormat laudioformat;
  std::unique_ptr<Mp3Encoder> f_lame;
  bool refusal_logged_ = false;  // used by the one thread that sends in the page's mode
  TLogSink log_;
  const std::shared_ptr<PaceTimer> timer_;
  ResolverOptions lookup_;
  const std::shared_ptr<TPageEndNote> end_note_ = std::make_shared<TPageEndNote>();
};

}  // namespace hx
