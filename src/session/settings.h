// The program-wide settings, their defaults and the settings file "halvorixpaging.ini" in AppDir.
// Only the operator's thread changes them. Other threads read them (the session thread the server
// address, the sender the device and UDP port, every log writer the logging flag): numbers and flags
// are atomics, texts are GuardedText, so no reader ever sees a value half-replaced.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "session/guarded_text.h"

namespace hx {

struct TFormSettings {
  int32_t Status = 0;
  int32_t Left = 50;
  int32_t Top = 50;
  int32_t Width = 690;
  int32_t Height = 640;
};

// Fixed by start-up before anything else reads them.
extern GuardedText AppDir;       // the program folder, ending in "/"
extern GuardedText ExeFileName;  // the executable's full path
extern GuardedText VersionText;  // "Version 1.2"

extern std::atomic<bool> AutoStartFlag;
extern std::atomic<int32_t> RecordingDevice;
extern GuardedText BroadcastAddress;
extern std::atomic<int32_t> BroadcastPortNumber;
extern std::atomic<bool> ZonePagingEnabled;
extern GuardedText ServerAddress;
extern std::atomic<int32_t> ServerPort;
extern std::atomic<int32_t> ServerUDPPort;
extern GuardedText SelectedZoneNames;
// True once this version wrote SelectedZoneNames: every comma inside a name is then escaped, so every
// unescaped comma separates two names. Kept beside the selection as "selectedzonesescaped"; a text
// without it was written by an older version (operator's thread only, like the zone list).
extern std::atomic<bool> SelectedZoneNamesEscaped;
extern std::atomic<bool> LoggingEnabled;
extern std::atomic<bool> RtpOption;
extern TFormSettings FormSettings;  // operator's thread only

// Width of the primary screen in pixels, used by the window-size defaults. The window layer stores
// the real width before the settings are loaded; 0 (no screen known) counts as wide.
extern std::atomic<int> PrimaryScreenWidth;

inline constexpr const char* kSettingsFileName = "halvorixpaging.ini";
std::string SettingsFilePath();  // AppDir + kSettingsFileName

void SetDefaultSettings();
// False, with nothing changed, when the settings file does not exist; otherwise reads every key.
bool ReadIniSettings();
// The same from a settings file at `path` (the command-line companion reads the station's file wherever
// it lies, and writes none).
bool ReadIniSettingsFrom(const std::string& path);
// Writes "Version" and every setting; throws SettingsWriteError("Unable to write to <path>").
void WriteIniSettings();
void SaveSettings();
// Loading at start: defaults, then the file, or a new file of defaults when there is none. (The
// import from an older registry key has no counterpart on this platform.)
void LoadSettings();

class SettingsWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace hx
