// The real-time page sender: captures the recording device and sends the live signal to every
// destination on the server's UDP port, as paced RTP mu-law packets or as a raw MP3 stream. It
// releases itself when its page ends; its starter keeps only a weak_ptr to it. A page ends by itself
// when its recording device fails or stops delivering, or when every send has failed for a while.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "audio/buffer_list.h"
#include "audio/input_level.h"
#include "audio/live_out.h"
#include "audio/live_player_list.h"
#include "audio/page_end_note.h"
#include "audio/log_sink.h"
#include "audio/page_senders.h"
#include "audio/repeat_count.h"
#include "audio/send_gate.h"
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
    std::shared_ptr<TInputLevel> level;        // unset: the input's level is not measured
  };

  // Copies the list, prepares capture (device `RecordingDevice`), ring and header, and starts the
  // sender before returning. Hold the result as a weak_ptr: the sender frees itself when it ends.
  // To end the page: lock the weak_ptr; if it is still there, set `stopped` (the operator's stop) or
  // call Terminate (at once).
  static std::shared_ptr<TLiveIntercomThread> CreateIt(const TLivePlayerList& liveplayerlist,
                                                       THXAudioFormat audioformat, bool usertp,
                                                       Options options = {});

  bool stopped() const { return lstopped.load(std::memory_order_acquire); }
  // Setting it ends the recording: nothing recorded after it is sent, what was recorded before it still
  // goes out at the usual pace (at most about a second of it), then the page ends. Terminate ends the
  // page at once, also while that last part is going out: once it returns, nothing more is sent.
  void set_stopped(bool value);
  THXAudioFormat audioformat() const { return laudioformat; }
  bool usertp() const { return lusertp; }
  // Why the page ended without a stop or terminate request (the text of its log line); no reason while
  // it runs or when it was asked to end. Keep the note: it outlives the sender.
  std::shared_ptr<const TPageEndNote> EndNote() const { return end_note_; }

  // Handler of the capture output's OnAudioRecorded; runs on the capture output thread.
  void AudioRecorded(TLiveOut* Sender, const uint8_t* AudioData, int32_t AudioDataSize);

  // How a page records: mu-law pages at 8 kHz, raised by kULawGain before the conversion; MP3 pages at
  // the encoder's 44.1 kHz. (The recording options dialog opens the device the same way.)
  static constexpr int32_t kULawRate = 8000;
  static constexpr int32_t kMp3Rate = 44100;
  static constexpr double kULawGain = 1.4;

  // A recording device that has delivered nothing for this long has stopped: the page ends.
  static constexpr std::chrono::seconds kCaptureSilenceLimit{3};
  // Its first block may take longer: a sound server that has just started hands out its first audio
  // 2-3 s after the device is opened (PulseAudio after a restart), which is no stop.
  static constexpr std::chrono::seconds kFirstBlockLimit{10};
  // A page whose every send has failed for this long reaches nobody: it ends.
  static constexpr std::chrono::seconds kSendFailureLimit{3};
  // At a stop, at most this many of the ring's packets still go out: a second of audio.
  static constexpr int32_t kLastPackets = 50;
  // How long Terminate waits at most for a send in progress.
  static constexpr std::chrono::milliseconds kSendGateWait{200};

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
  // A terminate request also cuts the current pacing wait short and waits for a send in progress, so
  // the page ends at once.
  void TerminateRequested() noexcept override;

 private:
  // One packet step; true when it waited for the packet's due time before sending it.
  bool SendBufferedAudio();
  bool NextPacketDue();
  // One round of the mu-law loop: a packet step and the pause that follows it.
  void PacketRound();
  // After a stop: ends the recording and sends what was recorded before it.
  void SendWhatWasRecorded();
  // True (and the page ends, saying why) once the device has delivered nothing for the limit.
  bool CaptureStalled();
  void Pause(std::chrono::milliseconds duration);
  void SendRTPPacket(const uint8_t* Data, int32_t Count);
  void EncoderDataAvailable(const uint8_t* data, std::size_t size);
  void CreateMp3Encoder();
  // True when the datagram went to at least one destination.
  bool SendToAll(const std::vector<uint8_t>& datagram);
  // Failed sends of the page: the first is logged with its reason, the rest only counted (the count
  // is logged as the page ends); a run of failures that lasts the limit ends the page.
  void SendFailed(const char* what, const std::exception& error);
  void SendWorked() { failing_since_.reset(); }
  void LogFailedSendCount() const;
  void LogConversionFailureCount() const;
  void Log(const std::string& text) const;
  void CleanUp() noexcept;
  // Ends the page from within (any thread of the page) unless it is ending anyway, noting why.
  void EndBySelf(const std::string& reason) noexcept;
  void FailBySelf(const std::string& line);  // logs the line, then ends the page with it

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
  std::shared_ptr<CaptureInput> dxaudioin1;  // shared with a capture thread that may be let go
  std::unique_ptr<TLiveOut> liveout1;
  std::atomic<bool> startplayback{false};
  std::unique_ptr<TBufferList> mbuffer;
  const bool lusertp;  // kept with the page; the mode alone decides whether RTP headers are sent
  const THXAudioFormat laudioformat;
  std::unique_ptr<Mp3Encoder> f_lame;
  TSendGate send_gate_;  // each send tests the terminate request in it; Terminate passes it
  bool refusal_logged_ = false;  // used by the one thread that sends in the page's mode
  bool bad_port_logged_ = false;  // the same thread
  // Blocks the capture has handed over; the sender thread watches it for a device that stopped.
  std::atomic<uint64_t> blocks_recorded_{0};
  uint64_t blocks_seen_ = 0;                // sender thread only
  PaceClock::time_point last_block_seen_{};  // sender thread only
  // Used by the one thread that sends at a time (the capture output thread until it is disconnected).
  TRepeatCount failed_sends_;  // the first line and the count at the end, as the page's only lines
  const char* failure_text_ = "";
  TRepeatCount conversion_failures_{std::chrono::seconds(1)};  // the capture output thread's while connected
  std::optional<PaceClock::time_point> failing_since_;
  bool failures_reported_ = false;
  TLogSink log_;
  const std::shared_ptr<PaceTimer> timer_;
  ResolverOptions lookup_;
  const std::shared_ptr<TInputLevel> level_;  // filled on the capture output thread
  const std::shared_ptr<TPageEndNote> end_note_ = std::make_shared<TPageEndNote>();
};

}  // namespace hx
