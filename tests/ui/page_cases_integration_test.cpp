// The page handlers' edge cases through the real window: the request text, refusals and failures that
// start no sender, "Stop Audio" with nothing running, the radio buttons, and "Browse..."'s filters.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <thread>

#include "audio/support/audio_test_support.h"
#include "audio/support/stalling_capture.h"
#include "platform/system_helpers.h"
#include "session/session_state.h"
#include "session/session_thread.h"
#include "session/settings.h"
#include "ui/support/page_fixture.h"

namespace hxtest {
namespace {

using namespace std::chrono_literals;

class PageCasesTest : public PageFixture {
 protected:
  void Fresh() {
    TearDown();
    SetUp();
  }
  // No sender was started and nothing reached the server's audio port.
  void ExpectNoPage(const hx::TfrmMainWin& w) {
    EXPECT_TRUE(w.li.expired());
    EXPECT_FALSE(w.FStreamThread);
    EXPECT_EQ(0u, SettleDatagrams(*server));
  }
};

TEST_F(PageCasesTest, RequestNamesTheTickedZonesInListOrderAndTheStationsAddress) {
  hx::TfrmMainWin& w = PagingWindow("ULAW", true);
  UseToneCapture(w, 1000);
  server->ClearRequests();
  w.Button4->click();
  w.Button5->click();
  ASSERT_TRUE(LivePageGone(w));
  const auto requests = server->Requests();
  ASSERT_EQ(1u, requests.size());
  // The address is this machine's first own address (never loopback while it has another).
  const std::string address = hx::GetLocalIPList().front();
  EXPECT_EQ(
      "<HXAPPCLIENT><HXOBJECT NAME=\"PAGING\"></HXOBJECT><HXCOMMAND NAME=\"SENDPAGE\"></HXCOMMAND>"
      "<PARAMETERS ZONECOUNT=\"2\" IPADDRESS=\"" + address + "\"></PARAMETERS>"
      "<ZONE NAME=\"Lobby\"></ZONE><ZONE NAME=\"Yard\"></ZONE></HXAPPCLIENT>",
      requests[0].text);
  // The same text for the station address 10.0.0.5.
  EXPECT_EQ(
      "<HXAPPCLIENT><HXOBJECT NAME=\"PAGING\"></HXOBJECT><HXCOMMAND NAME=\"SENDPAGE\"></HXCOMMAND>"
      "<PARAMETERS ZONECOUNT=\"2\" IPADDRESS=\"10.0.0.5\"></PARAMETERS>"
      "<ZONE NAME=\"Lobby\"></ZONE><ZONE NAME=\"Yard\"></ZONE></HXAPPCLIENT>",
      hx::SendPageRequest({"Lobby", "Yard"}, "10.0.0.5"));
}

TEST_F(PageCasesTest, PagesThatDoNotStart) {
  const std::string missing = "/nonexistent/folder/page.mp3";
  const std::string wav = WavFile("page", 1.0).string();
  const std::string text = (app_dir.path() / "notes.mp3").string();
  WriteFileBytes(text, "Not audio at all, only a few words.\n");
  struct Case {
    const char* name;
    std::function<void(PagingServer&, hx::TfrmMainWin&)> arrange;
    std::vector<QString> warnings;
    std::vector<std::string> logged;
    int lines = -1;  // how many lines the click logs in all; -1: not counted
  };
  const Case cases[] = {
      {"busy reply", [](PagingServer& server, hx::TfrmMainWin&) { server.SetBusy(true); },
       {"Warning: Another page is currently being sent.\rPlease wait and retry in a few seconds."},
       {"Broadcasting audio"},
       1},
      {"no zone ticked",
       [](PagingServer&, hx::TfrmMainWin& w) {
         for (int i = 0; i < w.clZones->count(); ++i) w.clZones->item(i)->setCheckState(Qt::Unchecked);
       },
       {},
       {"No zones selected to send page to"}},
      {"no reply in time", [](PagingServer& server, hx::TfrmMainWin&) { server.SetRepliesEnabled(false); },
       {"Warning: Unable to send page: No Response"},
       {"Unable to send page: No response"}},
      {"empty file edit", [](PagingServer&, hx::TfrmMainWin& w) { ChooseFile(w, ""); },
       {"File does not exist"},
       {"Sending audio file: \r\n", "File does not exist"}},
      {"missing file", [missing](PagingServer&, hx::TfrmMainWin& w) { ChooseFile(w, missing); },
       {"File does not exist"},
       {"Sending audio file: " + missing, "File does not exist"}},
      {"folder instead of a file",
       [](PagingServer&, hx::TfrmMainWin& w) { ChooseFile(w, hx::AppDir.Get()); },
       {"File does not exist"},
       {"File does not exist"}},
      {"WAV file", [wav](PagingServer&, hx::TfrmMainWin& w) { ChooseFile(w, wav); },
       {"File is not MPEG audio"},
       {"Sending audio file: " + wav, "File is not MPEG audio: " + wav},
       3},
      {"text file named like an MP3 file", [text](PagingServer&, hx::TfrmMainWin& w) { ChooseFile(w, text); },
       {"File is not MPEG audio"},
       {"File is not MPEG audio: " + text}},
      // Cut to 16 bits these would be port 9 and port 0: the page must not start at all.
      {"UDP port beyond 16 bits", [](PagingServer&, hx::TfrmMainWin&) { hx::ServerUDPPort = 65536 + 9; },
       {"Warning: Unable to send page: UDP port 65545 is outside 1-65535"},
       {"Unable to send page: UDP port 65545 is outside 1-65535"},
       2},
      {"UDP port 0", [](PagingServer&, hx::TfrmMainWin&) { hx::ServerUDPPort = 0; },
       {"Warning: Unable to send page: UDP port 0 is outside 1-65535"},
       {"Unable to send page: UDP port 0 is outside 1-65535"}},
      // The session is connected already; only the page would go to this address, which no sender reaches.
      {"IPv6 server address", [](PagingServer&, hx::TfrmMainWin&) { hx::ServerAddress = "::1"; },
       {"Warning: Unable to send page: the server's address ::1 is IPv6, and pages go over IPv4 only"},
       {"Unable to send page: the server's address ::1 is IPv6, and pages go over IPv4 only"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    hx::TfrmMainWin& w = PagingWindow("ULAW", true);
    UseToneCapture(w, 1000);
    c.arrange(*server, w);
    std::vector<std::string> marks = c.logged;
    marks.push_back("\r\n");  // every line
    FlushLog();  // lines of the window's start are all in before the count begins
    MarkLog(marks);
    w.Button4->click();
    EXPECT_EQ(c.warnings, Warnings());
    for (const std::string& line : c.logged) EXPECT_TRUE(SinceReaches(line, 1)) << line;
    if (c.lines >= 0) {
      FlushLog();
      EXPECT_EQ(c.lines + 1, Since("\r\n")) << "lines logged beside the marker";
    }
    EXPECT_TRUE(w.Button4->isEnabled()) << "a page that did not start changes no button";
    ExpectNoPage(w);
  }
}

// A "busy" answer that comes after the wait for it ended does not answer the next press: the server said
// OK to that one, and the page starts.
TEST_F(PageCasesTest, ALateBusyReplyDoesNotAnswerTheNextPress) {
  hx::TfrmMainWin& w = PagingWindow("ULAW", true);
  UseToneCapture(w, 1000);
  ServerConfig busy;
  busy.busy = true;
  server->SetRepliesEnabled(false);
  {
    LateReply late(*server, "SENDPAGE", ServerReplyBytes(busy, "PAGING", "SENDPAGE"), 2600ms);
    w.Button4->click();
    EXPECT_EQ(Warnings(), (std::vector<QString>{"Warning: Unable to send page: No Response"}));
    ASSERT_TRUE(Eventually([&] { return late.Sent(); }, 10s));
  }
  ASSERT_TRUE(Eventually([] { return hx::PagingThread->hxlist.Count() == 1; })) << "the late reply never came";
  server->SetRepliesEnabled(true);
  w.Button4->click();
  EXPECT_EQ(Warnings().size(), 1u) << "the second press took the late reply";
  EXPECT_FALSE(w.li.expired()) << "the server said OK, yet no page runs";
  w.Button5->click();
  EXPECT_TRUE(LivePageGone(w));
}

TEST_F(PageCasesTest, RepliesThatSayNothingUsableStartNoPage) {
  const char* const head = "<HXAPPSERVER><HXOBJECT NAME=\"PAGING\"></HXOBJECT><HXCOMMAND NAME=\"SENDPAGE\"></HXCOMMAND>";
  const std::string replies[] = {
      std::string(head) + "<RESULT CODE=\"S\" ERROR=\"0\" AUDIOFORMAT=\"ULAW\" RTP=\"yes\"></RESULT></HXAPPSERVER>",
      std::string(head) + "</HXAPPSERVER>",  // no result element
  };
  for (const std::string& reply : replies) {
    SCOPED_TRACE(reply);
    Fresh();
    hx::TfrmMainWin& w = PagingWindow("ULAW", true);
    UseToneCapture(w, 1000);
    server->SetRepliesEnabled(false);
    server->ClearRequests();
    MarkLog({"Unable to send page: Invalid response"});
    // The window waits for its reply on this thread; the server's answer comes from another.
    std::thread answer([&] {
      if (server->WaitForRequests(1, 5s)) server->SendFrame(reply);
    });
    w.Button4->click();
    answer.join();
    EXPECT_EQ(std::vector<QString>{"Warning: Unable to send page: Invalid Response"}, Warnings());
    EXPECT_TRUE(SinceReaches("Unable to send page: Invalid response", 1));
    EXPECT_TRUE(w.Button4->isEnabled());
    ExpectNoPage(w);
  }
}

TEST_F(PageCasesTest, StopAudioWithNoSenderOnlyLogsAndEnablesTheButton) {
  hx::TfrmMainWin& w = PagingWindow();
  w.Button4->setEnabled(false);
  MarkLog({"Stopping audio"});
  server->ClearRequests();
  w.Button5->click();
  EXPECT_TRUE(w.Button4->isEnabled());
  EXPECT_TRUE(SinceReaches("Stopping audio", 1));
  EXPECT_TRUE(Warnings().empty());
  EXPECT_TRUE(server->Requests().empty()) << "stopping tells the server nothing";
}

TEST_F(PageCasesTest, StopAudioAfterTheRealTimeSenderEndedTouchesNothing) {
  hx::TfrmMainWin& w = PagingWindow("ULAW", true);
  UseToneCapture(w, 1000);
  w.Button4->click();
  ASSERT_FALSE(w.li.expired());
  w.li.lock()->Terminate();  // the sender ends on its own and releases itself
  ASSERT_TRUE(LivePageGone(w));
  w.Button5->click();
  EXPECT_TRUE(w.Button4->isEnabled());
  w.Button4->click();  // a new page starts although the old sender is gone
  EXPECT_FALSE(w.li.expired());
}

TEST_F(PageCasesTest, RealTimePageThatCannotRecordEndsAndSaysWhy) {
  const std::string reason = "Error capturing audio: Recording device 4000 not found";
  for (const char* format : {"ULAW", "MP3"}) {
    SCOPED_TRACE(format);
    Fresh();
    hx::TfrmMainWin& w = PagingWindow(format, true);
    hx::RecordingDevice = 4000;  // far beyond any list of recording devices: the real capture cannot start
    MarkLog({reason});
    w.Button4->click();
    ASSERT_TRUE(Eventually([&] { return w.Button4->isEnabled(); }, 10s)) << "\"Broadcast Audio\" works again";
    EXPECT_TRUE(w.li.expired());
    EXPECT_EQ(std::vector<QString>{"Warning: Realtime audio ended: " + QString::fromStdString(reason)}, Warnings());
    EXPECT_TRUE(SinceReaches(reason, 1)) << "the log line stays";
    EXPECT_EQ(0u, SettleDatagrams(*server));
  }
}

// The network refuses every datagram of the page (a broadcast address without leave to broadcast:
// "Permission denied", as when the route to the server is withdrawn).
TEST_F(PageCasesTest, FilePageWhoseSendFailsEndsAndSaysWhy) {
  hx::TfrmMainWin& w = PagingWindow("MP3", false);
  const auto file = Mp3File("page", 1.0);
  ChooseFile(w, file.string());
  hx::ServerAddress = "255.255.255.255";  // the session is connected already; only the page goes there
  const std::string line = "Error sending audio file. Error: UDP send to 255.255.255.255:" +
                           std::to_string(hx::ServerUDPPort.load()) + " failed: Permission denied";
  MarkLog({line, "Error sending audio file"});
  w.Button4->click();
  ASSERT_TRUE(Eventually([&] { return !Warnings().empty(); }, 10s)) << "the operator is told";
  EXPECT_EQ(std::vector<QString>{"Warning: Audio file ended: " + QString::fromStdString(line)}, Warnings());
  EXPECT_TRUE(SinceReaches(line, 1));
  QTest::qWait(700);  // the window's sender timer has looked a few times
  FlushLog();
  EXPECT_EQ(1, Since("Error sending audio file")) << "one line for the page, not one a frame";
  EXPECT_EQ(1u, Warnings().size());
  EXPECT_FALSE(w.FStreamThread);
}

TEST_F(PageCasesTest, FilePageStoppedOrSentWholeEndsWithoutAWarning) {
  hx::TfrmMainWin& w = PagingWindow("MP3", false);
  ChooseFile(w, Mp3File("short", 0.5).string());
  w.Button4->click();
  ASSERT_TRUE(Eventually([&] { return !w.FStreamThread; }, 10s));
  ChooseFile(w, Mp3File("long", 5.0).string());
  w.Button4->click();
  w.Button5->click();
  ASSERT_TRUE(Eventually([&] { return !w.FStreamThread; }, 10s));
  QTest::qWait(700);
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(PageCasesTest, RealTimePageWhoseDeviceStopsDeliveringEndsAndSaysWhy) {
  const std::string reason = "Error capturing audio: The recording device stopped delivering sound";
  hx::TfrmMainWin& w = PagingWindow("ULAW", true);
  UseToneCapture(w, 1000);
  const hx::CaptureFactory tone_capture = w.LivePageOptions.capture;
  // The recording read never comes back after 0.8 s, as when the sound server went away under it.
  auto stall = std::make_shared<CaptureStall>();
  w.LivePageOptions.capture = [tone_capture, stall](int32_t device, int32_t rate) {
    return std::unique_ptr<hx::CaptureInput>(std::make_unique<StallingCapture>(tone_capture(device, rate), 40, stall));
  };
  MarkLog({reason});
  w.Button4->click();
  ASSERT_TRUE(Eventually([&] { return w.Button4->isEnabled(); }, 15s)) << "\"Broadcast Audio\" works again";
  EXPECT_TRUE(stall->Stuck()) << "the window was told while the read was still stuck";
  EXPECT_EQ(std::vector<QString>{"Warning: Realtime audio ended: " + QString::fromStdString(reason)}, Warnings());
  EXPECT_TRUE(SinceReaches(reason, 1)) << "the log line stays";

  // The next page records and sends while the stuck read still holds the first page's capture.
  w.LivePageOptions.capture = tone_capture;
  const std::size_t before = SettleDatagrams(*server);
  w.Button4->click();
  EXPECT_TRUE(Eventually([&] { return PageBytes(*server).size() >= before + 10; }, 10s));
  EXPECT_TRUE(stall->Stuck());
  w.Button5->click();
  EXPECT_TRUE(LivePageGone(w));
  stall->LetGo();
  EXPECT_TRUE(stall->WaitInputGone(5s));
}

TEST_F(PageCasesTest, RealTimePageWhoseEverySendFailsEndsAndSaysWhy) {
  hx::TfrmMainWin& w = PagingWindow("ULAW", true);
  UseToneCapture(w, 1000);
  MarkLog({"Error sending RTP audio. Error: "});
  // The audio goes to the loopback network's broadcast address, which refuses every send ("Permission
  // denied") as a withdrawn route does; the requests still go over the session's connection.
  hx::ServerAddress = "127.255.255.255";
  w.Button4->click();
  ASSERT_TRUE(Eventually([&] { return w.Button4->isEnabled(); }, 15s)) << "\"Broadcast Audio\" works again";
  EXPECT_TRUE(w.li.expired());
  ASSERT_EQ(1u, Warnings().size());
  EXPECT_TRUE(Warnings().front().startsWith(
      "Warning: Realtime audio ended: Error sending realtime audio: every send has failed for 3 seconds. Error: "))
      << Warnings().front().toStdString();
  EXPECT_TRUE(Warnings().front().endsWith("Permission denied")) << Warnings().front().toStdString();
  FlushLog();
  EXPECT_EQ(1, Since("Error sending RTP audio. Error: ")) << "one line for the first failure, not one per packet";
}

TEST_F(PageCasesTest, RealTimePageStoppedByTheOperatorEndsWithoutAWarning) {
  hx::TfrmMainWin& w = PagingWindow("ULAW", true);
  hx::RecordingDevice = 4000;  // the capture fails too, but the operator's stop comes first
  w.Button4->click();
  w.Button5->click();
  ASSERT_TRUE(LivePageGone(w));
  QTest::qWait(700);  // the window's sender timer has looked a few times
  EXPECT_TRUE(Warnings().empty());
  EXPECT_TRUE(w.Button4->isEnabled());
}

TEST_F(PageCasesTest, FileControlsFollowTheMethodHoweverItIsChosen) {
  // An accessibility tool toggles a radio button through its action; code sets the checked state.
  const auto accessible_toggle = [](QRadioButton* button) {
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->actionInterface(), nullptr);
    ASSERT_TRUE(item->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    item->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  };
  struct Way {
    const char* name;
    std::function<void(QRadioButton*)> choose;
  };
  const Way ways[] = {
      {"mouse click", [](QRadioButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }},
      {"accessibility toggle", accessible_toggle},
      {"checked from code", [](QRadioButton* b) { b->setChecked(true); }},
  };
  hx::TfrmMainWin& w = PagingWindow("MP3", false);
  w.show();
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    way.choose(w.rbZoneFile);
    ASSERT_TRUE(w.rbZoneFile->isChecked());
    EXPECT_TRUE(w.teZoneFile->isEnabled());
    EXPECT_TRUE(w.Button3->isEnabled());
    way.choose(w.rbZoneRealTime);
    ASSERT_TRUE(w.rbZoneRealTime->isChecked());
    EXPECT_FALSE(w.teZoneFile->isEnabled());
    EXPECT_FALSE(w.Button3->isEnabled());
  }
}

TEST_F(PageCasesTest, FileEditIsNamedByItsLabel) {
  hx::TfrmMainWin& w = PagingWindow("MP3", false);
  QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(w.teZoneFile);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ("File:", edit->text(QAccessible::Name));
  EXPECT_EQ(QAccessible::EditableText, edit->role());
}

TEST_F(PageCasesTest, RadioButtonsEnableTheFileControlsOnly) {
  hx::TfrmMainWin& w = PagingWindow("MP3", false);
  const auto file = Mp3File("long", 3.0);
  EXPECT_FALSE(w.teZoneFile->isEnabled());
  EXPECT_FALSE(w.Button3->isEnabled());
  ChooseFile(w, file.string());
  EXPECT_TRUE(w.teZoneFile->isEnabled());
  EXPECT_TRUE(w.Button3->isEnabled());
  w.Button4->click();
  ASSERT_TRUE(server->WaitForDatagrams(2, 10s));
  w.rbZoneRealTime->click();
  EXPECT_FALSE(w.teZoneFile->isEnabled());
  EXPECT_FALSE(w.Button3->isEnabled());
  EXPECT_TRUE(w.FStreamThread && !w.FStreamThread->Finished()) << "the file page runs on";
}

// Clicks "Browse..." and, once the dialog is up, records its filters and then picks `pick` (empty:
// cancels).
QStringList Browse(hx::TfrmMainWin& w, const QString& pick) {
  QStringList filters;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    filters = dialog->nameFilters();
    if (pick.isEmpty()) {
      dialog->reject();
    } else {
      dialog->selectFile(pick);
      static_cast<QDialog*>(dialog)->accept();
    }
  });
  w.Button3->click();
  return filters;
}

TEST_F(PageCasesTest, BrowseOffersTheServersFileTypesAndPutsTheChosenPath) {
  hx::TfrmMainWin& w = PagingWindow("MP3", false);
  ChooseFile(w, "kept.mp3");
  struct Step {
    hx::THXAudioFormat server;
    QStringList filters;
  };
  const Step steps[] = {
      {hx::THXAudioFormat::MP3, {"MP3 Files (*.mp3)"}},
      {hx::THXAudioFormat::uLawMP3, {"MP3 Files (*.mp3)", "WAV Files (*.wav)"}},
      {hx::THXAudioFormat::MP3, {"MP3 Files (*.mp3)", "WAV Files (*.wav)"}},  // MP3 keeps the last one
      {hx::THXAudioFormat::uLaw, {"WAV Files (*.wav)"}},
      {hx::THXAudioFormat::MP3, {"WAV Files (*.wav)"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(hx::AudioFormatText(s.server));
    hx::ServerAudioFormat = s.server;
    EXPECT_EQ(s.filters, Browse(w, {}));
    EXPECT_EQ("kept.mp3", w.teZoneFile->text()) << "cancelling changes nothing";
  }
  hx::ServerAudioFormat = hx::THXAudioFormat::MP3;
  const auto file = Mp3File("chosen", 0.2);
  Browse(w, QString::fromStdString(file.string()));
  EXPECT_EQ(QString::fromStdString(file.string()), w.teZoneFile->text());
}

}  // namespace
}  // namespace hxtest
