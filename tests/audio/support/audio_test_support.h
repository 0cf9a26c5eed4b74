// Helpers of the audio tests: tone files, external programs (lame, ffmpeg, ffprobe) as independent
// oracles, frequency estimation, RTP header fields and free UDP ports.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "paging_server.h"

namespace hxtest {

// A sine tone as raw 16-bit little-endian mono samples.
std::string MakeTone(int sample_rate, double seconds, double frequency, int amplitude);
std::vector<int16_t> ToSamples(const std::string& raw);
// A G.711 mu-law code decoded to its linear sample (the standard decoder, independent of the encoder).
int16_t ULawToLinear(uint8_t code);

// Frequency of a steady tone by counting rising zero crossings over the middle of the samples.
double EstimateFrequency(const std::vector<int16_t>& samples, int sample_rate);
double Rms(const std::vector<int16_t>& samples);

// Runs a shell command and returns its standard output (stderr goes to /dev/null).
std::string RunCommand(const std::string& command);
std::string Quote(const std::filesystem::path& path);

// One MPEG audio frame as ffprobe's demuxer sees it.
struct ProbedFrame {
  int64_t pos;
  int32_t size;
  double duration_ms;
};
std::vector<ProbedFrame> ProbeMp3Frames(const std::filesystem::path& file);

// Hand-built MPEG-1 Layer III frames at 128 kbit/s and 44100 Hz, unpadded (417 bytes) or padded (418
// bytes), each filled with its own number so that frames can be told apart; and one frame's play time:
// 1152 samples at 44100 Hz, 26.1224 ms, padded or not.
std::string Mp3Frames(const std::vector<bool>& padded);
std::string UnpaddedMp3Frames(int count);
double Mp3FrameMs();

// `count` bytes of noise, as the bytes of a compressed picture look.
std::string NoiseBytes(std::size_t count, unsigned seed);
// An ID3v2 tag of `version` (3 or 4) and `flags` holding one picture frame (APIC) with `picture` as its
// image; with the footer flag (0x10) the 10-byte footer ends it.
std::string Id3v2TagWithPicture(const std::string& picture, uint8_t version = 3, uint8_t flags = 0);

// A UDP port p (even) such that p and p + 1 were free a moment ago, for an RTP receiver.
uint16_t FreeRtpPort();

// Sends a marker datagram to the server's UDP port and waits until the server has recorded it: on
// loopback every datagram sent before it has been recorded by then. Returns how many datagrams
// (markers left out) were recorded before it.
std::size_t SettleDatagrams(PagingServer& server);
// The recorded datagrams without the markers.
std::vector<PagingServer::Datagram> PageDatagrams(const PagingServer& server);
// Waits until some other process has bound the UDP port on 127.0.0.1 (true) or the time-out passed.
bool WaitUntilUdpPortTaken(uint16_t port, std::chrono::milliseconds timeout);

// RTP header fields of a received datagram.
inline uint16_t RtpSequence(const std::string& d) {
  return static_cast<uint16_t>((static_cast<uint8_t>(d[2]) << 8) | static_cast<uint8_t>(d[3]));
}
inline uint32_t RtpTimestamp(const std::string& d) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(d[4])) << 24) | (static_cast<uint8_t>(d[5]) << 16) |
         (static_cast<uint8_t>(d[6]) << 8) | static_cast<uint8_t>(d[7]);
}

}  // namespace hxtest
