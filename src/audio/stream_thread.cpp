// The file page sender's body: load the file, find the first frame, then send frame after frame on an
// absolute schedule taken from the summed frame durations.
#include "audio/stream_thread.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/memory_stream.h"
#include "audio/mp3_len.h"
#include "audio/random_source.h"
#include "audio/rtp_header.h"
#include "platform/pacing.h"
#include "platform/ip_port.h"
#include "platform/udp_sender.h"

namespace hx {
namespace {

constexpr std::size_t kRtpHeaderBytes = 16;
constexpr uint8_t kMpaFirst = 0x8E;  // marker set, payload type 14 (MPEG audio)
constexpr uint8_t kMpaLater = 0x0E;
// A file made of short runs of frames between damaged spots would otherwise log a line per spot, dozens
// a second for the whole page.
constexpr std::chrono::seconds kSkippedLineEvery{1};

ResolverOptions LoggingTo(ResolverOptions lookup, const TLogSink& log) {
  if (!lookup.log) lookup.log = log;
  return lookup;
}

}  // namespace

TStreamThread::TStreamThread(std::string Host, int32_t Port, std::string FileName, THXAudioFormat audioformat,
                             bool usertp, Options options)
    : THxThread(THxThread::Release::ByOwner), FHost(std::move(Host)), FPort(Port), FFilename(std::move(FileName)),
      laudioformat(audioformat), lusertp(usertp), halt_(std::move(options.halt)),
      bytes_(std::move(options.bytes)),
      timer_(options.timer ? std::move(options.timer) : std::make_shared<SystemPaceTimer>()),
      log_(options.log ? std::move(options.log) : ProgramLogSink()), udp_(LoggingTo(std::move(options.lookup), log_)),
      skipped_spots_(kSkippedLineEvery) {
  Start();
}

TStreamThread::~TStreamThread() { StopAndJoin(); }

// A terminate request also cuts the current pacing wait, or the wait for the host's address, short, so
// the page ends before the next frame.
void TStreamThread::TerminateRequested() noexcept {
  timer_->Interrupt();
  udp_.Interrupt();
}

bool TStreamThread::ReleaseIfFinished(std::unique_ptr<TStreamThread>& sender) {
  if (!sender || !sender->Finished()) return false;
  sender.reset();
  return true;
}

void TStreamThread::Release(std::unique_ptr<TStreamThread>& sender) {
  if (!sender) return;
  sender->Terminate();
  sender.reset();  // the destructor joins the body
}

bool TStreamThread::Release(std::unique_ptr<TStreamThread>& sender, std::chrono::milliseconds wait) {
  if (!sender) return true;
  sender->Terminate();
  if (!sender->WaitFor(wait)) {
    TStreamThread& body = *sender;
    std::lock_guard<std::mutex> lock(body.let_go_mutex_);
    if (!body.body_over_) {
      // Joining could wait without a limit (a file that never opens); the body frees the sender instead.
      body.let_go_ = std::move(sender);
      return false;
    }
  }
  sender.reset();  // the body is over: the join returns at once
  return true;
}

void TStreamThread::Log(const std::string& text) const noexcept {
  try {
    log_(text);
  } catch (...) {
  }
}

void TStreamThread::Fail(const std::string& line) noexcept {
  Log(line);
  // A failure that follows a terminate request is part of the end the starter asked for.
  if (Terminated()) return;
  try {
    end_note_->Set(line);
  } catch (...) {
  }
}

void TStreamThread::Execute() {
  NameThisThread("hx-page-file");  // so a process viewer can tell it apart
  try {
    Send();
  } catch (const std::exception& e) {
    Fail(std::string("Error sending audio file. Error: ") + e.what());
  } catch (...) {
    Fail("Error sending audio file. Error: unknown error");
  }
  LogSkippedTotal();
  std::unique_ptr<TStreamThread> self;
  {
    std::lock_guard<std::mutex> lock(let_go_mutex_);
    body_over_ = true;
    self = std::move(let_go_);
  }
  // A sender that was let go is destroyed here, on its own thread, as the very last thing its body does.
}

void TStreamThread::Skipped(int64_t at, int64_t to) {
  skipped_bytes_ += to - at;
  // The first spot is told in full; later ones, at most once a second, as a count with the last place
  // ("Skipped 20 more spots without an audio frame in FILE, the last at byte P"): the count says how
  // much of the file is damaged, the place where to look.
  switch (skipped_spots_.Add(timer_->Now())) {
    case TRepeatCount::Line::First:
      Log("Skipped " + std::to_string(to - at) + " bytes without an audio frame at byte " + std::to_string(at) +
          " of " + FFilename);
      break;
    case TRepeatCount::Line::Count:
      Log("Skipped " + std::to_string(skipped_spots_.LastCount()) + " more spots without an audio frame in " +
          FFilename + ", the last at byte " + std::to_string(at));
      break;
    case TRepeatCount::Line::None:
      break;
  }
}

void TStreamThread::LogSkippedTotal() const noexcept {
  // After more than one spot, the whole of them as the page ends ("Skipped 100 spots without an audio
  // frame in FILE, 4500 bytes in all"): also those that fell between two count lines. One spot has
  // said all in its own line.
  if (skipped_spots_.Total() <= 1) return;
  try {
    Log("Skipped " + std::to_string(skipped_spots_.Total()) + " spots without an audio frame in " + FFilename + ", " +
        std::to_string(skipped_bytes_) + " bytes in all");
  } catch (...) {
  }
}

void TStreamThread::Send() {
  // Cut to 16 bits, such a port would send the page to another port, or to port 0 (nowhere).
  if (!IsIpPort(FPort)) {
    Fail("Error sending audio file. UDP port " + std::to_string(FPort) + " is outside 1-65535");
    return;
  }
  const auto port = static_cast<uint16_t>(FPort);
  // The host is looked up while the file loads; the first frame waits for the answer, never a frame after.
  // A lookup that cannot start throws, and the page fails as a failed send does.
  udp_.Prepare(FHost);
  TMemoryStream file;
  if (bytes_ != nullptr) {
    file = TMemoryStream(*bytes_);
  } else if (!file.LoadFromFile(FFilename)) {
    return;
  }
  const TMp3Len reader;
  // A search through a long stretch of junk takes a while (about a second for 64 MB): a stop ends it.
  const TSearchStop stop = [this] { return Terminated(); };
  if (!reader.GetFirstFrame(file, stop)) return;
  // A host with no address ends the page before its first frame, as a failed send would; the resolver
  // has logged why.
  if (!udp_.AwaitAddress(FHost)) {
    Fail("Error sending audio file. Error: no address for host \"" + FHost + "\"");
    return;
  }
  if (Terminated()) return;

  const PaceClock::time_point start = timer_->Now();
  double elapsed_ms = 0.0;  // summed duration of the frames sent so far
  std::vector<uint8_t> datagram;
  const std::size_t header_bytes = lusertp ? kRtpHeaderBytes : 0;
  uint8_t rtphead[kRtpHeaderBytes] = {0x80, kMpaFirst};
  if (lusertp) {
    sequenceid = RandomBelow(5000);
    timestamp = RandomBelow(1000000);
    origtimestamp = timestamp;
    for (int i = 8; i < 12; ++i) rtphead[i] = static_cast<uint8_t>(RandomBelow(255));
    // Bytes 12-15 stay zero: the MPEG audio specific header (no fragmentation).
  }
  while (!Terminated()) {
    if (!reader.IsFrameHeader(file)) {
      // A damaged spot, or a second file joined on with its own tags: the page goes on from the next
      // frame that another one confirms, as players do. Data after the last frame ends it quietly.
      const int64_t at = file.Position();
      if (file.Remaining() < 4 || !reader.FindNextFrame(file, stop)) break;
      Skipped(at, file.Position());
      continue;
    }
    double duration = 0;
    int32_t length = 0;
    reader.GetFrameInfo(file, duration, length);
    // A last frame cut short by the end of the file keeps its header's length; the missing tail is
    // sent as zero bytes, which a decoder reads as the quietest ending of that frame.
    datagram.assign(header_bytes + static_cast<std::size_t>(length), 0);
    file.Read(datagram.data() + header_bytes, static_cast<std::size_t>(length));
    if (lusertp) {
      PutBigEndian16(rtphead + 2, static_cast<uint16_t>(sequenceid));
      PutBigEndian32(rtphead + 4, timestamp);
      std::copy(rtphead, rtphead + kRtpHeaderBytes, datagram.begin());
    }
    // Checked right before the send: a flag a signal handler sets stops the page with no frame after it,
    // whatever the thread that handles the stop is doing. A send already begun is the one in flight.
    if (halt_ != nullptr && halt_->load()) break;
    try {
      if (udp_.SendBuffer(FHost, port, datagram.data(), datagram.size())) frames_sent_.fetch_add(1);
    } catch (const std::exception& e) {
      // A failed send ends the page at this frame: one line, never one a frame.
      Fail(std::string("Error sending audio file. Error: ") + e.what());
      return;
    }
    if (lusertp) ++sequenceid;
    elapsed_ms += duration;
    if (lusertp) {
      // 90 kHz media clock from the running sum, truncated, modulo 2^32.
      timestamp = origtimestamp + static_cast<uint32_t>(static_cast<uint64_t>(elapsed_ms * 90.0));
      rtphead[1] = kMpaLater;
    }
    // The next frame is due when the frames sent so far have played; a late frame goes at once and the
    // following ones catch up. Terminate() cuts the wait short.
    timer_->SleepUntil(Deadline(start, elapsed_ms));
    if (Terminated()) break;
  }
}

}  // namespace hx
