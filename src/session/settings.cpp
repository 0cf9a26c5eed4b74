// The program-wide settings: their defaults and their round trip through "halvorixpaging.ini".
#include "session/settings.h"

#include <filesystem>
#include <system_error>

#include "session/ini_file.h"

namespace hx {

GuardedText AppDir;
GuardedText ExeFileName;
GuardedText VersionText("Version 1.2");

namespace {

constexpr bool kDefaultAutoStart = true;
constexpr int32_t kDefaultRecordingDevice = -1;  // the system's default recording device
constexpr const char* kDefaultBroadcastAddress = "192.168.1.255";
constexpr int32_t kDefaultBroadcastPort = 3030;
constexpr bool kDefaultZonePaging = false;
constexpr int32_t kDefaultServerPort = 17345;
constexpr int32_t kDefaultServerUDPPort = 17346;
constexpr bool kDefaultLogging = true;
constexpr bool kDefaultRtp = false;

constexpr const char* kMain = "Main";
constexpr const char* kForm = "Form";
constexpr const char* kSelectedZonesEscaped = "selectedzonesescaped";

}  // namespace

std::atomic<bool> AutoStartFlag{kDefaultAutoStart};
std::atomic<int32_t> RecordingDevice{kDefaultRecordingDevice};
GuardedText BroadcastAddress(kDefaultBroadcastAddress);
std::atomic<int32_t> BroadcastPortNumber{kDefaultBroadcastPort};
std::atomic<bool> ZonePagingEnabled{kDefaultZonePaging};
GuardedText ServerAddress;
std::atomic<int32_t> ServerPort{kDefaultServerPort};
std::atomic<int32_t> ServerUDPPort{kDefaultServerUDPPort};
GuardedText SelectedZoneNames;
std::atomic<bool> SelectedZoneNamesEscaped{false};
std::atomic<bool> LoggingEnabled{kDefaultLogging};
std::atomic<bool> RtpOption{kDefaultRtp};
TFormSettings FormSettings;
std::atomic<int> PrimaryScreenWidth{0};

std::string SettingsFilePath() { return AppDir.Get() + kSettingsFileName; }

void SetDefaultSettings() {
  AutoStartFlag = kDefaultAutoStart;
  RecordingDevice = kDefaultRecordingDevice;
  BroadcastAddress = kDefaultBroadcastAddress;
  BroadcastPortNumber = kDefaultBroadcastPort;
  ZonePagingEnabled = kDefaultZonePaging;
  ServerAddress = "";
  ServerPort = kDefaultServerPort;
  ServerUDPPort = kDefaultServerUDPPort;
  SelectedZoneNames = "";
  SelectedZoneNamesEscaped = false;
  LoggingEnabled = kDefaultLogging;
  RtpOption = kDefaultRtp;

  const int screen = PrimaryScreenWidth;
  const bool wide = screen <= 0 || screen > 800;
  FormSettings = TFormSettings{};
  FormSettings.Width = wide ? 690 : 440;
  FormSettings.Height = wide ? 640 : 400;
}

bool ReadIniSettings() { return ReadIniSettingsFrom(SettingsFilePath()); }

bool ReadIniSettingsFrom(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status) || std::filesystem::is_directory(status)) return false;

  // A file that exists but cannot be read leaves every setting as it was, like an empty one.
  TIniFile ini;
  ini.LoadFile(path);
  // "Version" is written for older readers; its value means nothing here.
  AutoStartFlag = ini.ReadBool(kMain, "AutoStart", AutoStartFlag);
  RecordingDevice = ini.ReadInteger(kMain, "SoundDevice", RecordingDevice);
  BroadcastAddress = ini.ReadString(kMain, "BroadcastIP", BroadcastAddress);
  BroadcastPortNumber = ini.ReadInteger(kMain, "BroadcastPort", BroadcastPortNumber);
  ZonePagingEnabled = ini.ReadBool(kMain, "EnableZonePaging", ZonePagingEnabled);
  ServerAddress = ini.ReadString(kMain, "halvorixip", ServerAddress);
  ServerPort = ini.ReadInteger(kMain, "halvorixport", ServerPort);
  ServerUDPPort = ini.ReadInteger(kMain, "halvorixudpport", ServerUDPPort);
  SelectedZoneNames = ini.ReadString(kMain, "selectedzones", SelectedZoneNames);
  SelectedZoneNamesEscaped = ini.ReadBool(kMain, kSelectedZonesEscaped, SelectedZoneNamesEscaped);
  LoggingEnabled = ini.ReadBool(kMain, "enablelogging", LoggingEnabled);
  FormSettings.Status = ini.ReadInteger(kForm, "Status", FormSettings.Status);
  FormSettings.Height = ini.ReadInteger(kForm, "Height", FormSettings.Height);
  FormSettings.Width = ini.ReadInteger(kForm, "Width", FormSettings.Width);
  FormSettings.Left = ini.ReadInteger(kForm, "Left", FormSettings.Left);
  FormSettings.Top = ini.ReadInteger(kForm, "Top", FormSettings.Top);
  RtpOption = ini.ReadBool(kMain, "usertp", RtpOption);
  return true;
}

void WriteIniSettings() {
  const std::string path = SettingsFilePath();
  // Start from the file as it is, so its order, comments and unknown keys survive the write.
  TIniFile ini;
  ini.LoadFile(path);
  ini.WriteString(kMain, "Version", "2");
  ini.WriteBool(kMain, "AutoStart", AutoStartFlag);
  ini.WriteInteger(kMain, "SoundDevice", RecordingDevice);
  ini.WriteString(kMain, "BroadcastIP", BroadcastAddress.Get());
  ini.WriteInteger(kMain, "BroadcastPort", BroadcastPortNumber);
  ini.WriteBool(kMain, "EnableZonePaging", ZonePagingEnabled);
  ini.WriteString(kMain, "halvorixip", ServerAddress.Get());
  ini.WriteInteger(kMain, "halvorixport", ServerPort);
  ini.WriteInteger(kMain, "halvorixudpport", ServerUDPPort);
  ini.WriteString(kMain, "selectedzones", SelectedZoneNames.Get());
  // Written once this version has written the selection (and to clear a mark that a file holds), so a
  // file whose selection nobody changed keeps the layout older versions gave it. Older versions keep
  // the line as a line they do not know, and write "selectedzones" as they always did.
  if (SelectedZoneNamesEscaped || ini.ReadBool(kMain, kSelectedZonesEscaped, false))
    ini.WriteBool(kMain, kSelectedZonesEscaped, SelectedZoneNamesEscaped);
  ini.WriteBool(kMain, "enablelogging", LoggingEnabled);
  ini.WriteBool(kMain, "usertp", RtpOption);
  ini.WriteInteger(kForm, "Status", FormSettings.Status);
  ini.WriteInteger(kForm, "Height", FormSettings.Height);
  ini.WriteInteger(kForm, "Width", FormSettings.Width);
  ini.WriteInteger(kForm, "Left", FormSettings.Left);
  ini.WriteInteger(kForm, "Top", FormSettings.Top);
  // One store of the whole file: a failure leaves the old file whole rather than half written.
  if (!ini.UpdateFile(path)) throw SettingsWriteError("Unable to write to " + path);
}

void SaveSettings() { WriteIniSettings(); }

void LoadSettings() {
  SetDefaultSettings();
  if (!ReadIniSettings()) WriteIniSettings();
}

}  // namespace hx
