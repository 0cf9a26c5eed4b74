// Page tests through the real window (see page_fixture.h).
#include "ui/support/page_fixture.h"

#include <QLineEdit>
#include <QRadioButton>

#include "audio/support/audio_test_support.h"
#include "log/program_log.h"
#include "platform/file_capture.h"
#include "session/settings.h"

namespace hxtest {

// Zones and the page reply are set before the session connects, and the ticked names are set
// before the window exists. GetZoneList then fetches the three zones into the window.
hx::TfrmMainWin& PageFixture::PagingWindow(const std::string& page_format, bool rtp) {
  StartServer({{"1", "Lobby"}, {"2", "Yard"}, {"3", "Office"}});
  server->SetPageReply(page_format, rtp);
  StartSession();
  hx::SelectedZoneNames = "Lobby,Yard";
  hx::RecordingDevice = -1;
  hx::TfrmMainWin& w = MakeWindow();
  w.GetZoneList();
  return w;
}

// Writes tone8000.raw and tone44100.raw. The capture callback ignores its first argument and opens
// the file that matches the sample rate asked for.
void PageFixture::UseToneCapture(hx::TfrmMainWin& w, double frequency) {
  // Both rates a page may ask for; a few seconds each, looped, so a page never runs out of signal.
  for (const int rate : {8000, 44100}) {
    WriteFileBytes(app_dir.path() / ("tone" + std::to_string(rate) + ".raw"), MakeTone(rate, 3.0, frequency, 8000));
  }
  const std::string folder = app_dir.str();
  // The folder string is captured by copy, so the callback stays usable after this call returns.
  w.LivePageOptions.capture = [folder](int32_t, int32_t sample_rate) {
    return std::unique_ptr<hx::CaptureInput>(std::make_unique<hx::FileCapture>(
        folder + "tone" + std::to_string(sample_rate) + ".raw", sample_rate, /*loop=*/true));
  };
}

std::filesystem::path PageFixture::Mp3File(const std::string& name, double seconds) {
  const auto raw = app_dir.path() / (name + ".raw");
  const auto mp3 = app_dir.path() / (name + ".mp3");
  WriteFileBytes(raw, MakeTone(44100, seconds, 440, 8000));
  // -r tells lame the input is raw samples, so the rate, width, byte order and mono mode given
  // here must match what MakeTone wrote.
  RunCommand("lame --quiet -r --bitwidth 16 --little-endian -m m -s 44.1 -b 128 " + Quote(raw) + " " + Quote(mp3));
  return mp3;
}

// Uses the same name.raw file as Mp3File, so calling both with one name rewrites it; -y lets
// ffmpeg overwrite an existing WAV.
std::filesystem::path PageFixture::WavFile(const std::string& name, double seconds) {
  const auto raw = app_dir.path() / (name + ".raw");
  const auto wav = app_dir.path() / (name + ".wav");
  WriteFileBytes(raw, MakeTone(44100, seconds, 440, 8000));
  RunCommand("ffmpeg -nostdin -v error -f s16le -ar 44100 -ac 1 -i " + Quote(raw) + " -c:a pcm_s16le -y " + Quote(wav));
  return wav;
}

// The radio button is clicked before the path is typed, in the operator's order.
void PageFixture::ChooseFile(hx::TfrmMainWin& w, const std::string& path) {
  w.rbZoneFile->click();
  w.teZoneFile->setText(QString::fromStdString(path));
}

// `li` expiring means the last owner has released the sender.
bool PageFixture::LivePageGone(const hx::TfrmMainWin& w, std::chrono::milliseconds timeout) {
  return Eventually([&] { return w.li.expired(); }, timeout);
}

void PageFixture::MarkLog(const std::vector<std::string>& texts) {
  // Earlier marks are dropped, so Since only answers for texts given in the latest call.
  marks_.clear();
  for (const std::string& text : texts) marks_.emplace_back(text, LogCount(text));
}

// A text with no mark fails the test and counts as 0.
int PageFixture::Since(const std::string& text) const {
  for (const auto& [marked, count] : marks_) {
    if (marked == text) return LogCount(text) - count;
  }
  ADD_FAILURE() << "no mark for " << text;
  return 0;
}

void PageFixture::FlushLog() {
  // The log keeps the order of its lines: once this marker is in, so is everything before it.
  static int serial = 0;
  // A prefix of its own keeps these markers apart from other fixtures' markers that carry the same
  // serial.
  const std::string marker = "page test marker " + std::to_string(++serial);
  hx::WriteLog(marker);
  EXPECT_TRUE(LogReaches(marker, 1));
}

bool PageFixture::SinceReaches(const std::string& text, int n) const {
  return Eventually([&] { return Since(text) >= n; });
}

std::vector<std::string> PageBytes(const PagingServer& server) {
  std::vector<std::string> bytes;
  for (const auto& d : PageDatagrams(server)) bytes.push_back(d.bytes);
  return bytes;
}

}  // namespace hxtest
