// The station's main window: tabs, menus, tray icon, zone list and the server settings tab.
// Its handlers are split over main_window*.cpp, zone_list.cpp and server_settings_tab.cpp.
#pragma once

#include <QMainWindow>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/live_intercom_thread.h"
#include "audio/live_player_list.h"
#include "audio/stream_thread.h"
#include "session/connection_status.h"
#include "session/notification_list_reply.h"
#include "session/session_state.h"
#include "session/zone_list_reply.h"
#include "ui/page_rules.h"
#include "ui/server_reask.h"

#include "ui/message_presenter.h"
#include "ui/notification_bar.h"
#include "ui/notification_rules.h"
#include "ui/window_rules.h"
#include "ui/zone_selection.h"

class QAction;
class QCloseEvent;
class QEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMoveEvent;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;

namespace hx {

class TLevelPanel;

// Name of the start-at-login entry; its command is the program with the parameter "startup".
inline constexpr const char* kAutostartEntryName = "Halvorix Paging Station";
inline constexpr const char* kAutostartParameter = "startup";
// The help file: the manual page as HTML, made when the program is built.
inline constexpr const char* kHelpFileName = "hxpaging.html";
// How long the program's end waits for each running page sender.
inline constexpr std::chrono::milliseconds kPageEndWait{3000};

class TfrmMainWin : public QMainWindow {  // constructor runs the creation steps (FormCreate)
  Q_OBJECT

 public:
  explicit TfrmMainWin(QWidget* parent = nullptr);
  ~TfrmMainWin() override;

  // Controls (owned by the window through Qt's parent chain).
  TNotificationBar* InspectorBar1 = nullptr;  // notification bar along the left edge
  QStatusBar* StatusBar1 = nullptr;
  QLabel* ConnectionStatus = nullptr;  // the status bar's panel: whether the station is connected
  QTabWidget* PageControl2 = nullptr;
  QWidget* TabSheet3 = nullptr;  // "Configuration"
  QWidget* TabSheet4 = nullptr;  // "Selected Zones"
  QWidget* TabSheet5 = nullptr;  // "Audio"
  QLineEdit* teHalvorixIP = nullptr;
  QLineEdit* teHalvorixPort = nullptr;
  QLineEdit* teHalvorixUDPPort = nullptr;
  QPushButton* btnApplyZoneSettings = nullptr;
  QPushButton* Button2 = nullptr;  // "Refresh List"
  QListWidget* clZones = nullptr;
  QPushButton* Button4 = nullptr;  // "Broadcast Audio"
  QPushButton* Button5 = nullptr;  // "Stop Audio"
  QRadioButton* rbZoneRealTime = nullptr;
  QRadioButton* rbZoneFile = nullptr;
  QLineEdit* teZoneFile = nullptr;
  QPushButton* Button3 = nullptr;  // "Browse..."
  TLevelPanel* LevelPanel = nullptr;  // the input level of a live page, under the page buttons

  // Main menu, tray icon and tray menu.
  QAction* CloseWindow1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* ProgramOptions1 = nullptr;
  QAction* StartHalvorixonStartup1 = nullptr;
  QAction* Contents1 = nullptr;
  QAction* AboutHalvorixPagingStation1 = nullptr;
  QSystemTrayIcon* TrayIcon = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* ViewHalvorixPagingStation1 = nullptr;
  QAction* ExitHalvorixPagingStation1 = nullptr;

  QTimer* tmMessageCheck = nullptr;  // 100 ms; runs from the first showing until the program ends

  // The zones as the server last listed them.
  TZoneList zonelist;

  // Zone list.
  // LISTZONES, refill, re-tick, warning (or only the log line) on no response.
  void GetZoneList(TNoReplyNotice notice = TNoReplyNotice::Box);
  // The rest of GetZoneList once its reply (empty: none) is in.
  void ShowZoneList(std::string reply, TNoReplyNotice notice);
  void DisplayZoneList();
  void CheckZones();
  void CheckZoneList(const std::string& zlstr);
  void clZonesClickCheck();
  void Button2Click();

  // Configuration tab.
  void btnApplyZoneSettingsClick();

  // Audio tab: page sending and stopping (page_sending.cpp).
  void Button4Click();  // "Broadcast Audio"
  void Button5Click();  // "Stop Audio"
  void Button3Click();  // "Browse..."
  // The program's end: asks both kinds of sender to end and waits for each up to `wait_each`, so no
  // page outlives the log and the settings it uses. False when a sender overran its wait and was let
  // go still running.
  bool StopAllPages(std::chrono::milliseconds wait_each);
  // Releases file senders whose thread has ended; never waits.
  void ReleaseFinishedSenders();
  // What every real-time page is made with beside its format and RTP flag (tests hand in a capture).
  TLiveIntercomThread::Options LivePageOptions;
  TLivePlayerList liveplayerlist;
  // The real-time sender releases itself when its page ends: held weakly, never touched once gone.
  std::weak_ptr<TLiveIntercomThread> li;
  std::unique_ptr<TStreamThread> FStreamThread;
  std::string OpenDialogFilter = kDefaultBrowseFilter;  // "Browse..."'s filter; a server format of MP3 keeps the last one

  // Notification bar (its content comes from the server's notification list; notifications.cpp).
  // List, icons saved in AppDir, style, rebuilt bar; warning (or only the log line) on no response.
  void GetNotificationList(TNoReplyNotice notice = TNoReplyNotice::Box);
  // The rest of GetNotificationList once its list (none: no reply) and icons are in.
  void ShowNotificationList(std::optional<TNotificationList> list, TNoReplyNotice notice);
  void DisplayNotificationButtons();
  void InspectorBar1ItemClick(int item);  // activate after confirmation, or stop the active one
  std::size_t NotificationCount() const;
  TNotificationList NotificationList;  // in the server's order

  // Window frame.
  void ShowCommand();  // Details1Click: the tray's show command (raises WindowShowCount)
  void Details1Click();
  bool ExitRequested() const { return FExitRequested; }
  void CloseWindow1Click();
  void Exit1Click();
  void ViewHalvorixPagingStation1Click();
  void ExitHalvorixPagingStation1Click();
  void StartHalvorixonStartup1Click();
  void Contents1Click();
  void ProgramOptions1Click();
  void AboutHalvorixPagingStation1Click();
  void rbZoneFileClick();
  void rbZoneRealTimeClick();
  void tmMessageCheckTimer();
  // One event of the session, as the message timer applies it.
  void ApplyServerEvent(const TServerEvent& event);
  // The desktop session is ending: the close query runs as for a close, then the next close exits.
  void QueryEndSession();
  // The session's connection status in the status bar and the tray tip (connection_status_bar.cpp).
  void ShowConnectionStatus(const std::optional<TConnectionStatus>& status);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  bool FormCloseQuery();  // CanClose

  void BuildControls();
  QWidget* BuildConfigurationTab();
  QWidget* BuildZonesTab();
  QWidget* BuildAudioTab();
  void BuildMenus();
  void BuildTrayIcon();
  void FollowConnectionStatus();  // shows it now and at each change the session publishes

  // Start: the setting applied at every start; Operator: the menu item's command.
  enum class TAutostartRequest { Start, Operator };
  void ApplyStartWithWindows(bool on, TAutostartRequest request);
  void SavePlacement();
  QSize FrameExtents() const;  // the frame's size less the client's; zero while there is none
  void SetOuterSize(TWindowSize size);
  void SizeAndPlaceForShowing();  // the showing's outer size, then PlaceFrame
  void PlaceFrame();  // keeps the frame's top-left where it is when the window is shown
  void HoldPlacedFrame();  // asks for the frame at that place again
  void FollowPlacing();    // a report of the window's place while it is being placed
  QRect FrameToSave() const;  // the frame as the saved placement takes it
  // Settings writes and platform calls that fail are shown to the operator, or logged once the
  // program is ending; the handler goes on.
  void SaveSettingsReported();
  void ReportFailure(const std::exception& failure);
  // An exit command, the end of the desktop session or the program's end latch has come.
  bool Ending() const;

  // The re-asks after a new acceptance and after notifications were enabled: started off this thread,
  // shown by the message timer.
  void StartReask(TReaskKind kind);
  void ShowReaskResult(TReaskResult result);
  void FitNotificationBar(bool bar);  // shown or hidden, the window sized for it
  std::unique_ptr<TServerReask> FReask;
  std::vector<TServerEvent> FHeldEvents;  // events met while a re-ask ran; applied after it
  // After "Apply Settings" asked for a reconnect: the server it named, until that server has accepted
  // the station or the operator has been told that it could not be reached or did not answer.
  struct TAwaitedServer {
    std::string host;
    int32_t port = 0;
    uint32_t reconnect = 0;  // the session's reconnect count once it has taken the request
    bool accepted_before = false;  // the session had been accepted before (a later acceptance is re-asked)
    std::chrono::steady_clock::time_point deadline;
  };
  std::optional<TAwaitedServer> FAwaitedServer;
  void CheckAwaitedServer();  // each tick of the message timer

  void StartSenderReaper();
  // The meter (and the recording options dialog) read the live page's level until it has ended.
  void FollowLiveLevel(const std::shared_ptr<TLiveIntercomThread>& sender, std::shared_ptr<TInputLevel> level);
  std::vector<std::unique_ptr<TStreamThread>> FRetiredStreams;  // replaced file senders, not yet ended
  QTimer* FSenderReaper = nullptr;  // runs while a file sender or a page's end note is held
  // The running real-time page's end note; dropped when the operator stops the page.
  std::shared_ptr<const TPageEndNote> FLiveEndNote;
  // A real-time sender that ended by itself: "Broadcast Audio" works again and the operator is told why.
  void ReportLivePageEnd();
  // The end note of the last file page that ended, until it is reported. A stop leaves no reason in it,
  // and a failure before the stop is still worth telling.
  std::shared_ptr<const TPageEndNote> FFileEndNote;
  // A file page that ended before its last frame (a failed send): the operator is told why.
  void ReportFilePageEnd();

  int FStatusListener = 0;  // the listener FollowConnectionStatus added; 0: none
  bool FExitRequested = false;
  bool FSessionEnding = false;  // the end-of-session query ran; the program ends at the next close
  bool FTerminating = false;  // the close that ends the program has happened
  TWindowSize FOuterSize;      // the outer size last asked for, and the frame it was computed with
  QSize FFrameUsed;
  QPoint FPlacedFrame;    // the frame's top-left given at the last showing
  std::optional<QPoint> FLastFrame;  // where the frame was last seen once placed
  bool FSizePending = false;  // shown minimised: sized and placed when first restored
  bool FPlacing = false;  // shown, the frame not yet reported at its place
  int FPlacingRequests = 0;  // frame positions asked for since the showing
  // Bounded, so a window manager that keeps the window at a place of its own is not fought for ever.
  static constexpr int kMaxPlacingRequests = 8;
};

// Whether the desktop offers a notification area for the tray icon (asked at each close and at a
// hidden start). Tests on a platform without one may stand one in.
extern bool (*NotificationAreaAvailable)();

extern TfrmMainWin* frmMainWin;  // set by start-up
extern int WindowShowCount;      // 0 at start

}  // namespace hx
