// The real-time page sender: set-up, the sender thread's loop, the mu-law packet step with its absolute
// 20 ms schedule, the MP3 output handler, the end of a stopped page, the watch on the recording device
// and on failed sends, and the clean-up in the order that keeps every thread safe.
#include "audio/live_intercom_thread.h"

#include <chrono>
#include <exception>

#include "audio/mulaw_conversion.h"
#include "audio/random_source.h"
#include "audio/rtp_header.h"
#include "platform/ip_port.h"
#include "platform/portaudio_capture.h"
#include "session/settings.h"

namespace hx {
namespace {

constexpr int32_t kPacketBytes = 160;  // 20 ms at 8000 Hz
constexpr double kPacketMs = 20.0;
constexpr int32_t kRingBufferBytes = 2000;
constexpr int32_t kRingBuffers = 8;
constexpr int32_t kRingStartCount = 2;
constexpr const char* kConversionFailure = "Error sending audio to converter";

bool Supported(THXAudioFormat format) { return format == THXAudioFormat::uLaw || format == THXAudioFormat::MP3; }

template <typename Step>
void Guarded(Step&& step) noexcept {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

std::shared_ptr<TLiveIntercomThread> TLiveIntercomThread::CreateIt(const TLivePlayerList& liveplayerlist,
                                                                   THXAudioFormat audioformat, bool usertp,
                                                                   Options options) {
  auto sender = std::make_shared<TLiveIntercomThread>(Passkey{}, liveplayerlist, audioformat, usertp,
                                                      std::move(options));
  sender->Start();
  return sender;
}

TLiveIntercomThread::TLiveIntercomThread(Passkey, const TLivePlayerList& liveplayerlist,
                                         THXAudioFormat audioformat, bool usertp, Options options)
    : THxThread(Release::Self), lusertp(usertp), laudioformat(audioformat),
      log_(options.log ? std::move(options.log) : ProgramLogSink()),
      timer_(options.timer ? std::move(options.timer) : std::make_shared<SystemPaceTimer>()),
      lookup_(std::move(options.lookup)), level_(std::move(options.level)) {
  if (!lookup_.log) lookup_.log = log_;
  const std::size_t count = std::min<std::size_t>(
      liveplayerlist.plist.size(), static_cast<std::size_t>(std::max<int32_t>(0, liveplayerlist.playercnt)));
  for (std::size_t i = 0; i < count; ++i) {
    lliveplayerlist.plist.push_back(liveplayerlist.plist[i].substr(0, kMaxPlayerHostLength));
  }
  lliveplayerlist.playercnt = static_cast<int32_t>(count);
  // Only the two modes have a capture path; any other format would feed a ring or an encoder that was
  // never made. Such a page touches no device; its body says why and ends.
  if (!Supported(laudioformat)) return;

  const int32_t rate = laudioformat == THXAudioFormat::uLaw ? kULawRate : kMp3Rate;
  CaptureFactory capture = options.capture ? std::move(options.capture) : [](int32_t device, int32_t sample_rate) {
    return std::unique_ptr<CaptureInput>(std::make_unique<PortAudioCapture>(device, sample_rate));
  };
  dxaudioin1 = std::shared_ptr<CaptureInput>(capture(RecordingDevice.load(), rate));

  if (laudioformat == THXAudioFormat::uLaw) {
    mbuffer = TBufferList::CreateSized(kRingBufferBytes, kRingBuffers, kRingStartCount, log_, timer_);
    rtphead[0] = 0x80;  // version 2
    rtphead[1] = 0x80;  // marker, payload type 0 (PCMU)
    for (int i = 8; i < 12; ++i) rtphead[i] = static_cast<uint8_t>(RandomBelow(255));
    sequenceid = options.first_sequence ? *options.first_sequence : static_cast<int32_t>(RandomBelow(50000));
    timestamp = options.first_timestamp ? *options.first_timestamp : RandomBelow(100000);
    rtpmarkbit = true;
    firstpacket = true;
  }
}

TLiveIntercomThread::~TLiveIntercomThread() = default;

void TLiveIntercomThread::Log(const std::string& text) const {
  Guarded([&] { log_(text); });
}

void TLiveIntercomThread::set_stopped(bool value) {
  // No wake-up: the sender sees the stop within a packet's time, and its waits must keep their pace
  // for what is still to go out.
  lstopped.store(value, std::memory_order_release);
}

void TLiveIntercomThread::TerminateRequested() noexcept {
  timer_->Interrupt();
  // A send that began before the request is let finish: once Terminate returns, no datagram of this
  // page goes out, so the next page's first one is never followed by this page's.
  send_gate_.Pass(kSendGateWait);
}

void TLiveIntercomThread::Pause(std::chrono::milliseconds duration) { timer_->SleepUntil(timer_->Now() + duration); }

void TLiveIntercomThread::FailBySelf(const std::string& line) {
  Log(line);
  EndBySelf(line);
}

void TLiveIntercomThread::EndBySelf(const std::string& reason) noexcept {
  // A failure that follows a stop request is part of the stop, not a reason of its own.
  if (stopped() || Terminated()) return;
  Guarded([&] { end_note_->Set(reason); });
  timer_->Interrupt();
}

void TLiveIntercomThread::Execute() {
  if (!Supported(laudioformat)) {
    const char* name = AudioFormatText(laudioformat);
    const std::string line = std::string("Error starting realtime audio. Unsupported audio format: ") +
                             (*name != '\0' ? name : std::to_string(static_cast<int>(laudioformat)));
    FailBySelf(line);
    return;  // nothing was made, nothing is sent
  }
  try {
    if (laudioformat == THXAudioFormat::MP3) {
      try {
        CreateMp3Encoder();
        f_lame->Open();
      } catch (const std::exception& e) {
        // Without an encoder the page sends nothing; say why rather than stay silent.
        f_lame.reset();
        Log(std::string("Error starting MP3 encoder: ") + e.what());
      }
    }
    ludp = std::make_unique<UdpSender>(lookup_);
    // The hosts are looked up from now on, away from the schedule: the ring's pre-buffering leaves
    // the first lookup half a second before the first packet.
    for (const std::string& host : lliveplayerlist.plist) ludp->Prepare(host);
    liveout1 = std::make_unique<TLiveOut>();
    liveout1->SetInput(dxaudioin1);
    liveout1->OnAudioRecorded = [this](TLiveOut* sender, const uint8_t* data, int32_t size) {
      AudioRecorded(sender, data, size);
    };
    // A capture that cannot start or fails would leave a silent page that looks live: the page ends
    // and says why, so its starter can tell the operator.
    liveout1->OnRunError = [this](const std::string& message) {
      const std::string line = "Error capturing audio: " + message;
      FailBySelf(line);
    };
    liveout1->Run();

    const FineTimerResolution fine_timers;  // for the send loop only, as its pacing needs it
    last_block_seen_ = timer_->Now();  // from here the device has kFirstBlockLimit for its first block
    while (!Terminated() && !end_note_->Ended()) {
      if (stopped()) {
        SendWhatWasRecorded();
        break;
      }
      if (CaptureStalled()) break;
      if (laudioformat == THXAudioFormat::uLaw) {
        PacketRound();
      } else {
        Pause(std::chrono::milliseconds(10));
      }
    }
  } catch (const std::exception& e) {
    const std::string line = std::string("Error in realtime audio: ") + e.what();
    FailBySelf(line);
  }
  CleanUp();
}

void TLiveIntercomThread::PacketRound() {
  // The 1 ms pause follows every round except one that has just waited for its packet's due time
  // while the next packet is not due yet: that round will wait ~20 ms for its own, and an extra
  // wake-up per packet would only cost CPU. Late packets therefore go a pause apart, and before
  // the first block has come the loop pauses too instead of spinning a core.
  const bool paced = startplayback.load(std::memory_order_acquire) && SendBufferedAudio();
  if (!paced || NextPacketDue()) Pause(std::chrono::milliseconds(1));
}

void TLiveIntercomThread::SendWhatWasRecorded() {
  // Blocks that come after the stop are dropped as they arrive (AudioRecorded); once the capture is
  // disconnected, no block is being handled either, and this thread alone uses the ring and encoder.
  liveout1->Disconnect();
  if (laudioformat == THXAudioFormat::uLaw) {
    mbuffer->FinishWriting();
    // The ring holds about half a second at a stop; the bound keeps the wire quiet within a second of
    // the stop even when the device had just handed over a larger burst. Packets keep their numbers
    // and their schedule, so a receiver hears the end of the page as the rest of it.
    for (int32_t sent = 0; sent < kLastPackets && !Terminated() && mbuffer->DataAvailable(); ++sent) {
      PacketRound();
    }
  } else if (f_lame && blocks_recorded_.load(std::memory_order_acquire) > 0) {
    // The samples of the last, incomplete encoder chunk and the frames the encoder still holds: a few
    // tens of milliseconds, sent as the encoder hands them over, as all of this mode's output is.
    f_lame->Close();
  }
}

bool TLiveIntercomThread::CaptureStalled() {
  // Watched here rather than on the capture thread: a read that never returns inside the sound
  // library holds that thread, and the page must still end and say so.
  const uint64_t blocks = blocks_recorded_.load(std::memory_order_acquire);
  const PaceClock::time_point now = timer_->Now();
  if (blocks != blocks_seen_) {
    blocks_seen_ = blocks;
    last_block_seen_ = now;
    return false;
  }
  if (now - last_block_seen_ < (blocks_seen_ == 0 ? kFirstBlockLimit : kCaptureSilenceLimit)) return false;
  const std::string line = "Error capturing audio: The recording device stopped delivering sound";
  FailBySelf(line);
  return true;
}

void TLiveIntercomThread::CleanUp() noexcept {
  // Order matters: the capture is disconnected first, so that no block reaches the ring, the encoder
  // or the send counts any more; its release waits for the capture output thread a bounded time and
  // lets go of one stuck in the sound library (with the input it holds). The UDP sender goes last.
  Guarded([&] {
    if (liveout1) liveout1->Disconnect();
  });
  Guarded([&] { liveout1.reset(); });
  Guarded([&] { dxaudioin1.reset(); });
  Guarded([&] { mbuffer.reset(); });
  Guarded([&] {
    if (f_lame) {
      auto encoder = std::move(f_lame);
      encoder->Close();  // not sent: a stopped page has sent it already, any other ends at once
    }
  });
  Guarded([&] { f_lame.reset(); });
  Guarded([&] { LogFailedSendCount(); });
  Guarded([&] { LogConversionFailureCount(); });  // the capture is disconnected: no block counts any more
  Guarded([&] { ludp.reset(); });
}

void TLiveIntercomThread::AudioRecorded(TLiveOut*, const uint8_t* AudioData, int32_t AudioDataSize) {
  // A block that comes after the stop was (at least in part) recorded after it: not the page's. The
  // block a stop cuts in two is lost with it, at most one capture block.
  if (stopped()) return;
  blocks_recorded_.fetch_add(1, std::memory_order_acq_rel);
  if (laudioformat == THXAudioFormat::MP3) {
    if (level_) level_->Add(PeakOfPcm(AudioData, static_cast<std::size_t>(std::max<int32_t>(0, AudioDataSize))));
    if (f_lame) f_lame->EncodeChunk(AudioData, static_cast<std::size_t>(std::max<int32_t>(0, AudioDataSize)));
    return;
  }
  try {
    std::vector<uint8_t> ulaw;
    ConvertPCMToULaw(AudioData, AudioDataSize, ulaw, kULawGain);
    if (level_) {
      // The level is the input's, as the recording options dialog reads it; the clip count is what
      // goes out, where the page's gain can clip a block the device delivered clean.
      const TBlockPeak input = PeakOfPcm(AudioData, static_cast<std::size_t>(std::max<int32_t>(0, AudioDataSize)));
      const TBlockPeak sent = PeakOfULaw(ulaw.data(), ulaw.size());
      level_->Add(TBlockPeak{input.peak, std::max(input.full_scale, sent.full_scale)});
    }
    if (mbuffer) mbuffer->Write(ulaw.data(), AudioDataSize / 2);
    startplayback.store(true, std::memory_order_release);
  } catch (const std::exception& e) {
    // A failure that comes back at every block (memory running out) gets a line a second at most.
    if (auto line = conversion_failures_.AddLine(timer_->Now(), std::string(kConversionFailure) + ": " + e.what(),
                                                 kConversionFailure)) {
      Log(*line);
    }
  }
}

void TLiveIntercomThread::LogConversionFailureCount() const {
  if (auto line = conversion_failures_.TotalLine(kConversionFailure)) Log(*line);
}

bool TLiveIntercomThread::SendBufferedAudio() {
  if (!mbuffer->DataAvailable()) return false;
  bool waited = false;
  // Bytes the ring cannot supply (it ran short, or a stopped page's last packet) are silence.
  std::vector<uint8_t> payload(kPacketBytes, kULawSilence);
  mbuffer->Read(payload.data(), kPacketBytes);
  if (!firstpacket) {
    // Packet n is due n x 20 ms after the first packet left: an absolute schedule, so a late wake-up
    // never pushes later packets back, and late packets go one loop round apart until back on time.
    const PaceClock::time_point due = Deadline(qstarttime, pbpacketnum * kPacketMs);
    if (timer_->Now() < due) {
      if (secondpacket) {
        secondpacket = false;
      } else {
        // A stop lets this wait run its course: the packet goes on time, then the next, up to the last
        // one recorded. A terminate request cuts it short, and the packet does not go (SendToAll).
        timer_->SleepUntil(due);
        waited = true;
      }
    }
  }
  const PaceClock::time_point sending = timer_->Now();
  try {
    SendRTPPacket(payload.data(), kPacketBytes);
  } catch (const std::exception& e) {
    SendFailed("Error sending RTP audio", e);
  }
  ++pbpacketnum;
  if (firstpacket) {
    // The schedule starts when packet 0 went out. The first send also creates and binds the socket;
    // reading the clock after it would shift every later packet by that one-time cost.
    qstarttime = sending;
    firstpacket = false;
    secondpacket = true;
  }
  return waited;
}

bool TLiveIntercomThread::NextPacketDue() {
  return !firstpacket && timer_->Now() >= Deadline(qstarttime, pbpacketnum * kPacketMs);
}

void TLiveIntercomThread::SendRTPPacket(const uint8_t* Data, int32_t Count) {
  std::vector<uint8_t> packet(rtphead, rtphead + sizeof rtphead);
  packet.insert(packet.end(), Data, Data + Count);
  PutBigEndian16(packet.data() + 2, static_cast<uint16_t>(sequenceid));
  PutBigEndian32(packet.data() + 4, timestamp);
  // A packet that found no address for any destination is treated like a failed send, without the
  // line per packet: the next packet carries the same numbers, so a receiver sees no gap. It neither
  // starts nor ends a run of failures: the page waits for its lookup as before.
  if (!SendToAll(packet)) return;
  SendWorked();
  if (rtpmarkbit) {
    rtphead[1] = 0x00;
    rtpmarkbit = false;
  }
  ++sequenceid;
  timestamp += static_cast<uint32_t>(Count);
}

bool TLiveIntercomThread::SendToAll(const std::vector<uint8_t>& datagram) {
  // The port is read at every packet, so "Apply Settings" during a page may hand it 0 or one past 16
  // bits: such a port is never cut (that would page another port) nor tried; nothing is sent until it
  // is valid again, with one line, as for a destination with no address.
  const int32_t setting = ServerUDPPort.load();
  if (!IsIpPort(setting)) {
    if (!bad_port_logged_) {
      bad_port_logged_ = true;
      Log("Not sending realtime audio: UDP port " + std::to_string(setting) + " is outside 1-65535");
    }
    return false;
  }
  const auto port = static_cast<uint16_t>(setting);
  bool sent = false;
  {
    // A page asked to end at once sends nothing more, also not a packet whose pacing wait the request
    // cut short, nor the encoder's last frames.
    const TSendGate::Send send(send_gate_, [this] { return Terminated(); });
    if (!send.Open()) return false;
    // A destination with no address yet is skipped (its resolver has logged why); the others still get it.
    for (const std::string& host : lliveplayerlist.plist) {
      if (ludp->SendBuffer(host, port, datagram.data(), datagram.size())) sent = true;
    }
  }
  // A destination that refuses the page (nothing listening on the port) does not stop it: the receiver
  // may come (back) any time. One line per page tells the operator why the zones stay silent
  // meanwhile; a line per packet would fill the log faster than it is written.
  if (!refusal_logged_) {
    if (const std::optional<std::string> who = ludp->TakeRefusal()) {
      refusal_logged_ = true;
      Log("Audio destination refused datagrams: " + *who);
    }
  }
  return sent;
}

void TLiveIntercomThread::CreateMp3Encoder() {
  f_lame = std::make_unique<Mp3Encoder>([this](const uint8_t* data, std::size_t size) { EncoderDataAvailable(data, size); });
  Mp3EncoderConfig config;  // its defaults are this page's settings; spelled out where they matter
  config.input_sample_rate = kMp3Rate;
  config.resample_rate = 0;
  config.mode = Mp3EncoderConfig::Mode::Mono;
  config.bitrate = 96;
  config.max_bitrate = 96;
  config.preset = -1;
  config.write_vbr_header = false;
  config.enable_vbr = false;
  config.disable_bit_reservoir = false;
  config.strict_iso = true;
  f_lame->SetConfig(config);
}

void TLiveIntercomThread::EncoderDataAvailable(const uint8_t* data, std::size_t size) {
  // Output of what was recorded before a stop still goes (the stop sends the encoder's last frames);
  // a page asked to end at once sends nothing more.
  if (!f_lame || Terminated()) return;
  try {
    if (SendToAll(std::vector<uint8_t>(data, data + size))) SendWorked();
  } catch (const std::exception& e) {
    // One lost piece costs the receiver a short glitch; ending the capture here would silence the
    // rest of the page without anyone knowing.
    SendFailed("Error sending MP3 audio", e);
  }
}

void TLiveIntercomThread::SendFailed(const char* what, const std::exception& error) {
  // A line per packet would fill the log faster than it is written (50 a second) and say nothing new.
  const PaceClock::time_point now = timer_->Now();
  if (failed_sends_.Add(now) == TRepeatCount::Line::First) {
    failure_text_ = what;
    Log(std::string(what) + ". Error: " + error.what());
  }
  if (!failing_since_) {
    failing_since_ = now;
    return;
  }
  if (now - *failing_since_ < kSendFailureLimit || failures_reported_) return;
  failures_reported_ = true;  // once, also when the page was ending anyway (a stop's last packets)
  const std::string line = "Error sending realtime audio: every send has failed for " +
                           std::to_string(kSendFailureLimit.count()) + " seconds. Error: " + error.what();
  FailBySelf(line);
}

void TLiveIntercomThread::LogFailedSendCount() const {
  if (failed_sends_.Total() > 1) {
    Log(std::string(failure_text_) + ". Failed sends in this page: " + std::to_string(failed_sends_.Total()));
  }
}

}  // namespace hx
