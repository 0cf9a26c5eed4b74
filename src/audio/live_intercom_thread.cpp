// The real-time page sender: set-up, the sender thread's loop, the mu-law packet step with its absolute
// 20 ms schedule, the MP3 output handler, and the clean-up in the order that keeps every thread safe.
#include "audio/live_intercom_thread.h"

#include <chrono>
#include <exception>

#include "audio/mulaw_conversion.h"
#include "audio/random_source.h"
#include "audio/rtp_header.h"
#include "platform/portaudio_capture.h"
#include "session/settings.h"

namespace hx {
namespace {

constexpr int32_t kULawRate = 8000;
constexpr int32_t kMp3Rate = 44100;
constexpr double kULawGain = 1.4;
constexpr int32_t kPacketBytes = 160;  // 20 ms at 8000 Hz
constexpr double kPacketMs = 20.0;
constexpr int32_t kRingBufferBytes = 2000;
constexpr int32_t kRingBuffers = 8;
constexpr int32_t kRingStartCount = 2;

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
      lookup_(std::move(options.lookup)) {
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
  dxaudioin1 = capture(RecordingDevice.load(), rate);

  if (laudioformat == THXAudioFormat::uLaw) {
    mbuffer = TBufferList::CreateSized(kRingBufferBytes, kRingBuffers, kRingStartCount, log_);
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
  lstopped.store(value, std::memory_order_release);
  if (value) timer_->Interrupt();
}

void TLiveIntercomThread::TerminateRequested() noexcept { timer_->Interrupt(); }

void TLiveIntercomThread::Pause(std::chrono::milliseconds duration) { timer_->SleepUntil(timer_->Now() + duration); }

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
    Log(line);
    EndBySelf(line);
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
    liveout1->SetInput(dxaudioin1.get());
    liveout1->OnAudioRecorded = [this](TLiveOut* sender, const uint8_t* data, int32_t size) {
      AudioRecorded(sender, data, size);
    };
    // A capture that cannot start or fails would leave a silent page that looks live: the page ends
    // and says why, so its starter can tell the operator.
    liveout1->OnRunError = [this](const std::string& message) {
      const std::string line = "Error capturing audio: " + message;
      Log(line);
      EndBySelf(line);
    };
    liveout1->Run();

    const FineTimerResolution fine_timers;  // for the send loop only, as its pacing needs it
    while (!stopped() && !Terminated() && !end_note_->Ended()) {
      if (laudioformat == THXAudioFormat::uLaw) {
        // The 1 ms pause follows every round except one that has just waited for its packet's due time
        // while the next packet is not due yet: that round will wait ~20 ms for its own, and an extra
        // wake-up per packet would only cost CPU. Late packets therefore go a pause apart, and before
        // the first block has come the loop pauses too instead of spinning a core.
        const bool paced = startplayback.load(std::memory_order_acquire) && SendBufferedAudio();
        if (!paced || NextPacketDue()) Pause(std::chrono::milliseconds(1));
      } else {
        Pause(std::chrono::milliseconds(10));
      }
    }
  } catch (const std::exception& e) {
    const std::string line = std::string("Error in realtime audio: ") + e.what();
    Log(line);
    EndBySelf(line);
  }
  CleanUp();
}

void TLiveIntercomThread::CleanUp() noexcept {
  // Order matters: the capture output thread must have ended (its release joins it) before the ring
  // and the encoder it writes into go; the UDP sender goes last.
  Guarded([&] {
    if (liveout1) liveout1->Stop(true);
  });
  Guarded([&] { liveout1.reset(); });
  Guarded([&] { dxaudioin1.reset(); });
  Guarded([&] { mbuffer.reset(); });
  Guarded([&] {
    if (f_lame) {
      auto encoder = std::move(f_lame);
      encoder->Close();  // the flushed output is not sent: the stop condition already holds
    }
  });
  Guarded([&] { f_lame.reset(); });
  Guarded([&] { ludp.reset(); });
}

void TLiveIntercomThread::AudioRecorded(TLiveOut*, const uint8_t* AudioData, int32_t AudioDataSize) {
  if (laudioformat == THXAudioFormat::MP3) {
    if (f_lame) f_lame->EncodeChunk(AudioData, static_cast<std::size_t>(std::max<int32_t>(0, AudioDataSize)));
    return;
  }
  try {
    std::vector<uint8_t> ulaw;
    ConvertPCMToULaw(AudioData, AudioDataSize, ulaw, kULawGain);
    if (mbuffer) mbuffer->Write(ulaw.data(), AudioDataSize / 2);
    startplayback.store(true, std::memory_order_release);
  } catch (const std::exception& e) {
    Log(std::string("Error sending audio to converter: ") + e.what());
  }
}

bool TLiveIntercomThread::SendBufferedAudio() {
  if (!mbuffer->DataAvailable()) return false;
  bool waited = false;
  std::vector<uint8_t> payload(kPacketBytes, 0);  // bytes the ring cannot supply stay 0x00
  mbuffer->Read(payload.data(), kPacketBytes);
  if (!firstpacket) {
    // Packet n is due n x 20 ms after the first packet left: an absolute schedule, so a late wake-up
    // never pushes later packets back, and late packets go one loop round apart until back on time.
    const PaceClock::time_point due = Deadline(qstarttime, pbpacketnum * kPacketMs);
    if (timer_->Now() < due) {
      if (secondpacket) {
        secondpacket = false;
      } else {
        // A stop cuts this wait short; the packet still goes, then the loop ends.
        timer_->SleepUntil(due);
        waited = true;
      }
    }
  }
  const PaceClock::time_point sending = timer_->Now();
  try {
    SendRTPPacket(payload.data(), kPacketBytes);
  } catch (const std::exception& e) {
    Log(std::string("Error sending RTP audio. Error: ") + e.what());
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
  // line per packet: the next packet carries the same numbers, so a receiver sees no gap.
  if (!SendToAll(packet)) return;
  if (rtpmarkbit) {
    rtphead[1] = 0x00;
    rtpmarkbit = false;
  }
  ++sequenceid;
  timestamp += static_cast<uint32_t>(Count);
}

bool TLiveIntercomThread::SendToAll(const std::vector<uint8_t>& datagram) {
  const auto port = static_cast<uint16_t>(ServerUDPPort.load());
  bool sent = false;
  // A destination with no address yet is skipped (its resolver has logged why); the others still get it.
  for (const std::string& host : lliveplayerlist.plist) {
    if (ludp->SendBuffer(host, port, datagram.data(), datagram.size())) sent = true;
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
  if (!f_lame || stopped() || Terminated()) return;
  try {
    SendToAll(std::vector<uint8_t>(data, data + size));
  } catch (const std::exception& e) {
    // One lost piece costs the receiver a short glitch; ending the capture here would silence the
    // rest of the page without anyone knowing.
    Log(std::string("Error sending MP3 audio. Error: ") + e.what());
  }
}

}  // namespace hx
