// MPEG audio frame headers (MPEG-1, MPEG-2 and MPEG-2.5, Layers I to III): tables and frame arithmetic.
#include "audio/mp3_len.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <fstream>
#include <vector>

namespace hx {
namespace {

constexpr uint8_t kVersionReserved = 1, kVersion1 = 3;
constexpr uint8_t kLayerReserved = 0, kLayer3 = 1, kLayer2 = 2, kLayer1 = 3;
constexpr uint8_t kModeMono = 3;

// kbit/s by [table][bitrate index]; tables: MPEG-1 Layer I, II, III; MPEG-2/2.5 Layer I; MPEG-2/2.5 Layer II and III.
constexpr uint16_t kBitrates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

// Hz by [version bits][sample-rate index].
constexpr uint16_t kSampleRates[4][4] = {
    {11025, 12000, 8000, 0},
    {0, 0, 0, 0},
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
};

// Reads 4 bytes at the position and moves back; false when fewer than 4 are left.
bool Peek4(TMemoryStream& stream, uint8_t (&bytes)[4]) {
  const int64_t start = stream.Position();
  const std::size_t got = stream.Read(bytes, 4);
  stream.SetPosition(start);
  return got == 4;
}

}  // namespace

bool TMp3Len::IsFrameHeader(TMemoryStream& stream) const {
  uint8_t b[4];
  if (!Peek4(stream, b)) return false;
  const uint8_t version = (b[1] >> 3) & 3;
  const uint8_t layer = (b[1] >> 1) & 3;
  const uint8_t bitrate_index = b[2] >> 4;
  const uint8_t samplerate_index = (b[2] >> 2) & 3;
  const uint8_t emphasis = b[3] & 3;
  return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && version != kVersionReserved && layer != kLayerReserved &&
         bitrate_index != 15 && bitrate_index != 0 && samplerate_index != 3 && emphasis != 2;
}

void TMp3Len::DecodeHeader(TMemoryStream& stream, TMp3FrameHeader& header) const {
  uint8_t b[4] = {0, 0, 0, 0};
  if (!Peek4(stream, b)) std::memset(b, 0, sizeof b);
  header.version = (b[1] >> 3) & 3;
  header.layer = (b[1] >> 1) & 3;
  header.crc = (b[1] & 1) == 0;
  header.bitrate_index = b[2] >> 4;
  header.samplerate_index = (b[2] >> 2) & 3;
  header.padding = (b[2] & 2) != 0;
  header.private_bit = (b[2] & 1) != 0;
  header.channel_mode = b[3] >> 6;
  header.mode_extension = (b[3] >> 4) & 3;
  header.copyright = (b[3] & 8) != 0;
  header.original = (b[3] & 4) != 0;
  header.emphasis = b[3] & 3;
}

uint16_t TMp3Len::GetFrameCoefficient(const TMp3FrameHeader& h) const {
  switch (h.layer) {
    case kLayer1: return 48;
    case kLayer2: return 144;
    case kLayer3: return h.version == kVersion1 ? 144 : 72;
    default: return 0;
  }
}

uint16_t TMp3Len::GetBitrate(const TMp3FrameHeader& h) const {
  if (h.version == kVersionReserved || h.layer == kLayerReserved || h.bitrate_index > 15) return 0;
  int table;
  if (h.version == kVersion1) {
    table = h.layer == kLayer1 ? 0 : h.layer == kLayer2 ? 1 : 2;
  } else {
    table = h.layer == kLayer1 ? 3 : 4;
  }
  return kBitrates[table][h.bitrate_index];
}

uint16_t TMp3Len::GetSampleRate(const TMp3FrameHeader& h) const {
  if (h.version > 3 || h.samplerate_index > 3) return 0;
  return kSampleRates[h.version][h.samplerate_index];
}

uint16_t TMp3Len::GetPaddingSize(const TMp3FrameHeader& h) const {
  if (!h.padding) return 0;
  return h.layer == kLayer1 ? 4 : 1;
}

void TMp3Len::CalcFrameInfo(const TMp3FrameHeader& header, double& Duration, int32_t& Length) const {
  const double b = GetBitrate(header);
  const double f = GetSampleRate(header);
  if (b <= 0 || f <= 0) {
    Duration = 0;
    Length = 0;
    return;
  }
  const double unpadded = GetFrameCoefficient(header) * b * 1000.0 / f;
  const double x = unpadded + GetPaddingSize(header);
  // A frame plays for its samples' time (coefficient x 8 samples at f Hz) whether padded or not: the
  // padding byte only keeps the average bitrate exact. Counting it as play time would make a page of
  // mostly padded frames (as encoders write them) run slow by about 0.2 %, over a second in ten minutes.
  Duration = unpadded * 8.0 / b;
  if (header.layer == kLayer1) {
    // Layer I frames are counted in 4-byte slots; at 44100, 22050 and 11025 Hz the plain quotient can be
    // up to 3 bytes off, which would miss the next header, so the standard's slot rule decides.
    const auto slots = static_cast<int32_t>(12.0 * b * 1000.0 / f) + (header.padding ? 1 : 0);
    Length = 4 * slots;
  } else {
    Length = static_cast<int32_t>(x);
  }
}

void TMp3Len::GetFrameInfo(TMemoryStream& stream, double& Duration, int32_t& Length) const {
  TMp3FrameHeader header;
  DecodeHeader(stream, header);
  CalcFrameInfo(header, Duration, Length);
}

bool TMp3Len::SkipToFrameHeader(TMemoryStream& stream) const {
  while (!IsFrameHeader(stream)) {
    if (stream.Remaining() < 4) return false;
    stream.Seek(1);
  }
  return true;
}

bool TMp3Len::IsXingFrame(TMemoryStream& stream) const {
  TMp3FrameHeader header;
  DecodeHeader(stream, header);
  const bool mono = header.channel_mode == kModeMono;
  const int side_info = header.version == kVersion1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  const int64_t start = stream.Position();
  stream.Seek(4 + side_info);
  uint8_t tag[4];
  const std::size_t got = stream.Read(tag, 4);
  stream.SetPosition(start);
  return got == 4 && (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0);
}

bool TMp3Len::NextHeaderFollows(TMemoryStream& stream) const {
  double duration = 0;
  int32_t length = 0;
  GetFrameInfo(stream, duration, length);
  stream.Seek(length);
  const bool follows = IsFrameHeader(stream);
  stream.Seek(-length);
  return follows;
}

void TMp3Len::PassXingFrame(TMemoryStream& stream) const {
  double duration = 0;
  int32_t length = 0;
  GetFrameInfo(stream, duration, length);
  if (IsXingFrame(stream)) stream.Seek(length);
}

bool TMp3Len::GetFirstFrame(TMemoryStream& stream, const TSearchStop& stop) const {
  // The file check passes the tags in front by their declared sizes; a search byte by byte through them
  // would start the page at the first pair of chained headers that a cover picture holds by chance.
  return FindNextFrame(stream, stop);
}

bool TMp3Len::FindNextFrame(TMemoryStream& stream, const TSearchStop& stop) const {
  // Junk costs 10-20 ns a byte, about a second for 64 MB: a stop is looked at every few thousand steps.
  constexpr uint32_t kStepsPerStopCheck = 4096;
  for (uint32_t steps = 1;; ++steps) {
    if (stop && steps % kStepsPerStopCheck == 0 && stop()) return false;
    uint8_t head[10];
    const int64_t at = stream.Position();
    const std::size_t got = stream.Read(head, sizeof head);
    stream.SetPosition(at);
    // A tag is passed whole: a picture in it could hold a chance pair of frame headers. Tags may follow
    // each other. A tag whose declared size runs past the end of the file leaves nothing after it to
    // send: the file check refuses such a file, and searching its bytes instead would send the tag.
    if (got == sizeof head) {
      if (const int64_t tag = Id3v2TagSize(head); tag > 0) {
        stream.Seek(tag);
        continue;
      }
    }
    if (stream.Remaining() < 4) return false;
    if (IsFrameHeader(stream) && NextHeaderFollows(stream)) break;
    stream.Seek(1);
  }
  // A Xing/Info frame here starts a file that was joined on; it holds no audio, as at the file's start.
  PassXingFrame(stream);
  return true;
}

int64_t Id3v2TagSize(const uint8_t (&head)[10]) {
  if (head[0] != 'I' || head[1] != 'D' || head[2] != '3') return 0;
  if (head[3] == 0xFF || head[4] == 0xFF) return 0;
  int64_t body = 0;
  for (int i = 6; i < 10; ++i) {
    if ((head[i] & 0x80) != 0) return 0;  // the size is "synchsafe": 7 bits a byte
    body = (body << 7) | head[i];
  }
  // The footer flag is counted whatever the version, as ffmpeg does: version 4 defines it, earlier ones
  // leave the bit clear, and a stray one costs the first frame at most.
  const bool footer = (head[5] & 0x10) != 0;
  return 10 + body + (footer ? 10 : 0);
}

namespace {

// A decoder takes a file for MPEG audio once a few frames follow each other; one chance header, or a
// chance pair, turns up in a few seconds of faint noise. Four agreeing headers in a row do not.
constexpr int kAgreeingHeaders = 4;
// How far past the tags the first frame is looked for: encoders put it right there; more only slows
// the refusal of a file that holds none.
constexpr std::size_t kProbeSpan = std::size_t{1} << 20;
// Beyond the span, room for the rest of a chain that starts near its end (four of the longest frames).
constexpr std::size_t kChainRoom = 8 * 1024;
constexpr int kMaxLeadingTags = 16;

bool SameStream(const TMp3FrameHeader& a, const TMp3FrameHeader& b) {
  return a.version == b.version && a.layer == b.layer && a.samplerate_index == b.samplerate_index;
}

// True when the header at the position starts kAgreeingHeaders frames in a row of the same version,
// layer and sample rate, each where the one before ends. The position does not move.
bool AgreeingFramesStartHere(const TMp3Len& reader, TMemoryStream& stream) {
  const int64_t start = stream.Position();
  TMp3FrameHeader first;
  reader.DecodeHeader(stream, first);
  bool agree = true;
  for (int i = 1; i < kAgreeingHeaders && agree; ++i) {
    double duration = 0;
    int32_t length = 0;
    reader.GetFrameInfo(stream, duration, length);
    stream.Seek(length);
    TMp3FrameHeader next;
    reader.DecodeHeader(stream, next);
    agree = reader.IsFrameHeader(stream) && SameStream(first, next);
  }
  stream.SetPosition(start);
  return agree;
}

// From the position, a header that starts agreeing frames before `span` bytes have passed. The
// position does not move.
bool AgreeingFramesWithin(TMemoryStream& stream, int64_t span) {
  const TMp3Len reader;
  const int64_t start = stream.Position();
  bool found = false;
  while (!found && reader.SkipToFrameHeader(stream) && stream.Position() < start + span) {
    found = AgreeingFramesStartHere(reader, stream);
    stream.Seek(1);
  }
  stream.SetPosition(start);
  return found;
}

}  // namespace

bool AgreeingFramesFollow(TMemoryStream& stream) {
  return AgreeingFramesWithin(stream, static_cast<int64_t>(kProbeSpan));
}

bool FileHoldsMpegAudio(const std::string& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Tags are passed by their declared sizes, never read: a cover picture may be megabytes.
    int64_t start = 0;
    for (int tags = 0; tags < kMaxLeadingTags; ++tags) {
      uint8_t head[10];
      in.seekg(start);
      if (!in.read(reinterpret_cast<char*>(head), sizeof head)) break;
      const int64_t tag = Id3v2TagSize(head);
      if (tag == 0) break;
      start += tag;
    }
    in.clear();
    in.seekg(start);
    if (!in) return false;
    std::vector<uint8_t> span(kProbeSpan + kChainRoom);
    in.read(reinterpret_cast<char*>(span.data()), static_cast<std::streamsize>(span.size()));
    if (in.bad()) return false;
    span.resize(static_cast<std::size_t>(in.gcount()));
    const auto candidates_end = static_cast<int64_t>(std::min(span.size(), kProbeSpan));

    TMemoryStream stream(std::move(span));
    return AgreeingFramesWithin(stream, candidates_end);
  } catch (const std::exception&) {
    return false;  // a folder or a read error: nothing a page could send
  }
}

}  // namespace hx
