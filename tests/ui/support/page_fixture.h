// Page tests through the real window: Lobby and Yard ticked against the stand-in server, a tone file
// as the recording device, MP3 files made by the lame program, and the sent datagrams.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/support/window_fixture.h"

namespace hxtest {

class PageFixture : public WindowFixture {
 protected:
  // A window with Lobby, Yard and Office listed and the first two ticked; the server answers SENDPAGE
  // with this format text and RTP flag.
  hx::TfrmMainWin& PagingWindow(const std::string& page_format = "ULAW", bool rtp = true);
  // Real-time pages of this window capture a looping sine tone of `frequency` instead of a device.
  void UseToneCapture(hx::TfrmMainWin& w, double frequency);
  // An MP3 file (44.1 kHz mono, 128 kbit/s) holding `seconds` of a 440 Hz tone.
  std::filesystem::path Mp3File(const std::string& name, double seconds);
  // A WAV file (44.1 kHz mono, 16-bit PCM) holding `seconds` of a 440 Hz tone, made by ffmpeg.
  std::filesystem::path WavFile(const std::string& name, double seconds);
  // Chooses "Send Audio File" and types the path, as the operator would.
  static void ChooseFile(hx::TfrmMainWin& w, const std::string& path);
  // Waits (bounded) until the window's real-time sender has ended and released itself.
  static bool LivePageGone(const hx::TfrmMainWin& w, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Counts lines of the process log from now on: Since(text) is how many more there are than at the mark.
  void MarkLog(const std::vector<std::string>& texts);
  int Since(const std::string& text) const;
  bool SinceReaches(const std::string& text, int n) const;
  // Every line logged before this call is in the log file once it returns; the marker is one line.
  static void FlushLog();

 private:
  std::vector<std::pair<std::string, int>> marks_;
};

// The bytes of each datagram of the page (the settle markers left out).
std::vector<std::string> PageBytes(const PagingServer& server);

}  // namespace hxtest
