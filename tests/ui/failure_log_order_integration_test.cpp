// A failure the window reports in a warning box is in the log while the box is still up: a box waits
// for the operator, and an unattended station must log its failures when they happen.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <functional>
#include <map>
#include <string>

#include "session/settings.h"
#include "support/temp_dir.h"
#include "ui/support/page_fixture.h"

namespace hxtest {
namespace {

// A warning box that stays up until the log line its failure writes is in the log file (bounded), and
// notes whether it came. A line written only once the box is closed never comes while it is up.
class LogFirstPresenter : public RecordingPresenter {
 public:
  void Warning(QWidget* window, const QString& text) override {
    RecordingPresenter::Warning(window, text);
    const auto line = expected.find(text);
    if (line == expected.end()) {
      ADD_FAILURE() << "unexpected box: " << text.toStdString();
      return;
    }
    logged_while_up[text] = LogReaches(line->second, marked[text] + 1);
  }

  // Box text -> the line its failure logs; the line's count in the log when the case began.
  std::map<QString, std::string> expected;
  std::map<QString, int> marked;
  std::map<QString, bool> logged_while_up;
};

class FailureLogOrderTest : public PageFixture {};

TEST_F(FailureLogOrderTest, TheLineIsInTheLogWhileTheBoxIsUp) {
  struct Case {
    const char* name;
    std::function<void(hx::TfrmMainWin&)> act;  // with the server's replies off
    QString box;
    std::string line;
  };
  const std::string missing = "/nonexistent/folder/page.mp3";
  const std::string text_file = (app_dir.path() / "notes.mp3").string();
  WriteFileBytes(text_file, "Not audio at all.\n");
  const Case cases[] = {
      {"zone list", [](hx::TfrmMainWin& w) { w.Button2->click(); }, "Warning: Unable to list zones: No Response",
       "Unable to list zones: No response"},
      {"notification list", [](hx::TfrmMainWin& w) { w.GetNotificationList(); },
       "Warning: Unable to get notification list: No Response", "Unable to get notification list: No response"},
      {"notification launch",
       [](hx::TfrmMainWin& w) {
         w.InspectorBar1->AddItem(QStringLiteral("Fire"), 64, QImage());
         w.InspectorBar1ItemClick(0);
       },
       "Warning: Unable to activate alert: No Response", "Unable to activate alert: No response"},
      {"page, no reply", [](hx::TfrmMainWin& w) { w.Button4->click(); }, "Warning: Unable to send page: No Response",
       "Unable to send page: No response"},
      {"page, UDP port",
       [](hx::TfrmMainWin& w) {
         hx::ServerUDPPort = 0;
         w.Button4->click();
       },
       "Warning: Unable to send page: UDP port 0 is outside 1-65535",
       "Unable to send page: UDP port 0 is outside 1-65535"},
      {"page, missing file",
       [this, missing](hx::TfrmMainWin& w) {
         server->SetRepliesEnabled(true);
         ChooseFile(w, missing);
         w.Button4->click();
       },
       "File does not exist", "File does not exist"},
      {"page, file not MPEG audio",
       [this, text_file](hx::TfrmMainWin& w) {
         server->SetRepliesEnabled(true);
         ChooseFile(w, text_file);
         w.Button4->click();
       },
       "File is not MPEG audio", "File is not MPEG audio: " + text_file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    hx::TfrmMainWin& w = PagingWindow("ULAW", true);
    auto recording = std::make_unique<LogFirstPresenter>();
    LogFirstPresenter* boxes = recording.get();
    presenter = boxes;
    hx::SetMessagePresenter(std::move(recording));
    FlushLog();
    boxes->expected[c.box] = c.line;
    boxes->marked[c.box] = LogCount(c.line);
    server->SetRepliesEnabled(false);
    c.act(w);
    EXPECT_EQ(std::vector<QString>{c.box}, Warnings());
    EXPECT_TRUE(boxes->logged_while_up[c.box]) << "\"" << c.line << "\" was not in the log while the box was up";
  }
}

}  // namespace
}  // namespace hxtest
