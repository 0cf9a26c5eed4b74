// MP3 encoder front end over libmp3lame: configure, open, feed 16-bit PCM (gathered into whole encoder
// chunks), and receive every piece of encoder output synchronously through a handler; close flushes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

struct lame_global_struct;

namespace hx {

class Mp3EncoderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The encoder settings a page can ask for (the LAME configuration record's fields that LAME acts on).
struct Mp3EncoderConfig {
  enum class Mode { Stereo = 0, JointStereo = 1, DualChannel = 2, Mono = 3 };
  int32_t input_sample_rate = 44100;
  int32_t resample_rate = 0;  // 0: LAME chooses (the input rate when it is a valid MPEG rate)
  Mode mode = Mode::Mono;
  int32_t bitrate = 96;       // kbit/s
  int32_t max_bitrate = 96;   // kbit/s, for VBR only
  int32_t preset = -1;        // -1: no preset
  bool emphasis = false;
  bool private_bit = false;
  bool crc = false;
  bool copyright = false;
  bool original = false;
  bool write_vbr_header = false;  // the Xing/Info frame; off for streams (it would be a silent first frame)
  bool enable_vbr = false;
  int32_t vbr_quality = 0;
  int32_t abr_bitrate = 0;
  bool disable_bit_reservoir = false;
  bool strict_iso = true;
  int32_t quality = 0;  // 0 leaves LAME's default algorithm quality, as the configuration record does
};

class Mp3Encoder {
 public:
  // Receives each piece of encoder output: an arbitrary run of MP3 bytes (the bit reservoir means a
  // piece need not be a whole frame). Called on the thread that calls EncodeChunk or Close.
  using OutputHandler = std::function<void(const uint8_t* data, std::size_t size)>;

  explicit Mp3Encoder(OutputHandler handler);
  ~Mp3Encoder();
  Mp3Encoder(const Mp3Encoder&) = delete;
  Mp3Encoder& operator=(const Mp3Encoder&) = delete;

  void SetConfig(const Mp3EncoderConfig& config) { config_ = config; }
  void Open();  // throws Mp3EncoderError when LAME refuses the configuration
  // Adds `size` bytes of 16-bit little-endian PCM and encodes every complete chunk that has gathered.
  // An exception from the handler passes through; the chunk that produced the output is consumed.
  void EncodeChunk(const void* data, std::size_t size);
  // Encodes the samples of an incomplete chunk, flushes the encoder (the output goes through the
  // handler) and closes it; harmless when not open.
  void Close();
  bool IsOpen() const { return lame_ != nullptr; }
  // Bytes of PCM per encoder chunk (one MPEG frame's samples times the channels), 0 before Open.
  std::size_t ChunkBytes() const { return chunk_bytes_; }

 private:
  struct LameCloser {
    void operator()(lame_global_struct* flags) const noexcept;
  };

  // Encodes the gathered PCM (a whole chunk, or the last part of one at the close) and delivers.
  void EncodePending(lame_global_struct* lame);
  void Deliver(int produced);

  OutputHandler handler_;
  Mp3EncoderConfig config_;
  std::unique_ptr<lame_global_struct, LameCloser> lame_;
  std::size_t chunk_bytes_ = 0;
  int channels_ = 1;
  std::vector<uint8_t> pending_;  // PCM of an incomplete chunk
  std::vector<int16_t> samples_;
  std::vector<uint8_t> output_;
};

}  // namespace hx
