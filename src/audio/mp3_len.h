// The MPEG frame reader: tests and decodes MPEG audio frame headers at a stream's position, computes a
// frame's length and duration, and finds a file's first audio frame past tags, junk and a Xing/Info frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "audio/memory_stream.h"

namespace hx {

// The 4-byte frame header, field by field, as the header holds them (version and layer are the raw
// bit values: version 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1; layer 1 Layer III, 2 Layer II, 3 Layer I).
struct TMp3FrameHeader {
  uint8_t version = 0;
  uint8_t layer = 0;
  bool crc = false;
  uint16_t bitrate_index = 0;
  uint16_t samplerate_index = 0;
  bool padding = false;
  bool private_bit = false;
  uint8_t channel_mode = 0;
  uint8_t mode_extension = 0;
  bool copyright = false;
  bool original = false;
  uint8_t emphasis = 0;
};

// Asked now and then during a long search: true when the search is to end at once (a page's stop).
using TSearchStop = std::function<bool()>;

class TMp3Len {
 public:
  // True when a frame header stands at the position; the position does not move.
  bool IsFrameHeader(TMemoryStream& stream) const;
  // Decodes the 4 bytes at the position (position unchanged); fewer than 4 bytes decode as zeros.
  void DecodeHeader(TMemoryStream& stream, TMp3FrameHeader& header) const;
  // Duration (ms, the frame's play time) and length (bytes, padding included) of the frame whose
  // header stands at the position.
  void GetFrameInfo(TMemoryStream& stream, double& Duration, int32_t& Length) const;
  void CalcFrameInfo(const TMp3FrameHeader& header, double& Duration, int32_t& Length) const;

  uint16_t GetFrameCoefficient(const TMp3FrameHeader& header) const;  // samples per frame / 8
  uint16_t GetBitrate(const TMp3FrameHeader& header) const;           // kbit/s, 0 when invalid
  uint16_t GetSampleRate(const TMp3FrameHeader& header) const;        // Hz, 0 when invalid
  uint16_t GetPaddingSize(const TMp3FrameHeader& header) const;       // bytes, 0 without padding

  // Moves forward to the next frame header: true when found, false at the end of the stream.
  bool SkipToFrameHeader(TMemoryStream& stream) const;
  // True when the frame at the position is a Xing or Info header frame (position unchanged).
  bool IsXingFrame(TMemoryStream& stream) const;
  // At a frame header: true when another header stands where this frame ends (position unchanged).
  bool NextHeaderFollows(TMemoryStream& stream) const;
  // At a frame header: steps past it when it is a Xing/Info frame, which holds no audio.
  void PassXingFrame(TMemoryStream& stream) const;
  // Finds the first audio frame (one followed by another header at its computed length, not a
  // Xing/Info frame) as FindNextFrame does, so ID3v2 tags in front are passed by their declared sizes;
  // on true the stream stands at it. False also when `stop` ended the search.
  bool GetFirstFrame(TMemoryStream& stream, const TSearchStop& stop = {}) const;
  // From a position in the middle of a file that holds no frame header (a damaged spot, or where a
  // second file was joined on): passes over tag blocks by their declared size and over other bytes one
  // at a time to the next frame that another valid header follows, and past a Xing/Info frame there.
  // On true the stream stands at that frame; false when no such frame follows (trailing data) or when
  // `stop` ended the search.
  bool FindNextFrame(TMemoryStream& stream, const TSearchStop& stop = {}) const;
};

// The whole size (header, body, footer) of the ID3v2 tag whose first 10 bytes are `head`; 0 when those
// bytes are no ID3v2 tag header.
int64_t Id3v2TagSize(const uint8_t (&head)[10]);

// True when, from the position and within the probe span of FileHoldsMpegAudio, a frame header starts
// several consecutive frame headers that agree. The position does not move.
bool AgreeingFramesFollow(TMemoryStream& stream);

// True when the file holds MPEG audio: past its ID3v2 tags (by their declared sizes), a bounded span of
// it holds several consecutive frame headers that agree. Reads only that much of the file. False also
// for a file that cannot be read.
bool FileHoldsMpegAudio(const std::string& path);

}  // namespace hx
