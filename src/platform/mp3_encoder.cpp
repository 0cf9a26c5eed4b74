// libmp3lame behind the encoder front end: configuration, chunked encoding and the flush at close.
#include "platform/mp3_encoder.h"

#include <lame/lame.h>

#include <cstdarg>
#include <cstring>

namespace hx {
namespace {

// LAME reports through return codes too; its console messages would only clutter the program's stderr.
void QuietLame(const char*, va_list) {}

}  // namespace

// Lets LAME's own close run when the owning unique_ptr lets go, whether that is lame_ or a local
// one in Open or Close.
void Mp3Encoder::LameCloser::operator()(lame_global_struct* flags) const noexcept { lame_close(flags); }

Mp3Encoder::Mp3Encoder(OutputHandler handler) : handler_(std::move(handler)) {}

Mp3Encoder::~Mp3Encoder() = default;

// A new LAME instance is set up in a local unique_ptr; if any step throws, that local closes it
// and the encoder stays as it was.
void Mp3Encoder::Open() {
  std::unique_ptr<lame_global_struct, LameCloser> lame(lame_init());
  if (!lame) throw Mp3EncoderError("Unable to create the MP3 encoder");
  lame_global_flags* g = lame.get();
  lame_set_errorf(g, &QuietLame);
  lame_set_debugf(g, &QuietLame);
  lame_set_msgf(g, &QuietLame);
  const Mp3EncoderConfig& c = config_;
  const int channels = c.mode == Mp3EncoderConfig::Mode::Mono ? 1 : 2;
  lame_set_num_channels(g, channels);
  lame_set_in_samplerate(g, c.input_sample_rate);
  lame_set_out_samplerate(g, c.resample_rate);
  // The cast relies on Mode's numbering matching LAME's MPEG_mode, which also runs Stereo,
  // JointStereo, DualChannel, Mono as 0 to 3.
  lame_set_mode(g, static_cast<MPEG_mode>(static_cast<int>(c.mode)));
  if (c.enable_vbr) {
    // A positive abr_bitrate picks average-bitrate mode with that mean; otherwise LAME's default
    // VBR. In both cases bitrate is the floor and max_bitrate the ceiling.
    lame_set_VBR(g, c.abr_bitrate > 0 ? vbr_abr : vbr_default);
    lame_set_VBR_q(g, c.vbr_quality);
    lame_set_VBR_min_bitrate_kbps(g, c.bitrate);
    lame_set_VBR_max_bitrate_kbps(g, c.max_bitrate);
    if (c.abr_bitrate > 0) lame_set_VBR_mean_bitrate_kbps(g, c.abr_bitrate);
  } else {
    lame_set_VBR(g, vbr_off);
    lame_set_brate(g, c.bitrate);
  }
  if (c.preset >= 0) lame_set_preset(g, c.preset);
  lame_set_emphasis(g, c.emphasis ? 1 : 0);
  lame_set_extension(g, c.private_bit ? 1 : 0);
  lame_set_error_protection(g, c.crc ? 1 : 0);
  lame_set_copyright(g, c.copyright ? 1 : 0);
  lame_set_original(g, c.original ? 1 : 0);
  lame_set_bWriteVbrTag(g, c.write_vbr_header ? 1 : 0);
  lame_set_disable_reservoir(g, c.disable_bit_reservoir ? 1 : 0);
  lame_set_strict_ISO(g, c.strict_iso ? MDB_STRICT_ISO : MDB_DEFAULT);
  if (c.quality > 0) lame_set_quality(g, c.quality);
  if (lame_init_params(g) < 0) throw Mp3EncoderError("The MP3 encoder refused its configuration");
  channels_ = channels;
  // One frame's samples per channel, two bytes each: with a 1152-sample frame, mono gives 2304
  // bytes and stereo 4608.
  chunk_bytes_ = static_cast<std::size_t>(lame_get_framesize(g)) * channels * 2;
  pending_.clear();
  pending_.reserve(chunk_bytes_);
  // The size LAME's documentation gives as always enough for one call: 1.25 x samples + 7200.
  output_.resize(chunk_bytes_ / 2 * 5 / 4 + 7200);
  // Stored last, so IsOpen only turns true once every step above has succeeded.
  lame_ = std::move(lame);
}

void Mp3Encoder::EncodeChunk(const void* data, std::size_t size) {
  if (!lame_) return;
  const auto* in = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // Fills only up to the chunk boundary: with chunk 2304, 2000 pending and 1000 given, 304 are
    // taken and encoded, and the other 696 start the next chunk.
    const std::size_t take = std::min(size, chunk_bytes_ - pending_.size());
    pending_.insert(pending_.end(), in, in + take);
    in += take;
    size -= take;
    // Only an incomplete chunk stops the loop, and by then all input has been taken.
    if (pending_.size() < chunk_bytes_) break;
    EncodePending(lame_.get());
  }
}

void Mp3Encoder::EncodePending(lame_global_struct* lame) {
  // At the close, a trailing odd byte or part of a stereo frame falls out of this division and is
  // cleared with the rest.
  const int frames = static_cast<int>(pending_.size() / 2 / static_cast<std::size_t>(channels_));
  samples_.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_));
  for (std::size_t i = 0; i < samples_.size(); ++i) {
    // Each sample is two bytes, low byte first.
    samples_[i] = static_cast<int16_t>(pending_[2 * i] | (pending_[2 * i + 1] << 8));
  }
  pending_.clear();
  const int produced =
      channels_ == 1
          ? lame_encode_buffer(lame, samples_.data(), samples_.data(), frames, output_.data(),
                               static_cast<int>(output_.size()))
          : lame_encode_buffer_interleaved(lame, samples_.data(), frames, output_.data(),
                                           static_cast<int>(output_.size()));
  Deliver(produced);
}

void Mp3Encoder::Close() {
  if (!lame_) return;
  // IsOpen turns false even if encoding or the handler throws below, and the local closes LAME on
  // the way out.
  auto lame = std::move(lame_);  // closed whatever the handler does
  // The samples of an incomplete chunk are the stream's last: the flush pads them to a whole frame.
  if (!pending_.empty()) EncodePending(lame.get());
  const int produced = lame_encode_flush(lame.get(), output_.data(), static_cast<int>(output_.size()));
  Deliver(produced);
}

void Mp3Encoder::Deliver(int produced) {
  // A negative count is LAME's error code.
  if (produced < 0) throw Mp3EncoderError("MP3 encoding failed (" + std::to_string(produced) + ")");
  if (produced > 0 && handler_) handler_(output_.data(), static_cast<std::size_t>(produced));
}

}  // namespace hx
