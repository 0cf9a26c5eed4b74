// Settings and their INI file: defaults, value rules when reading, in-place writing, write failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "session/settings.h"
#include "support/temp_dir.h"

namespace {

// Every test works on a settings file in its own folder and leaves the defaults behind.
class SettingsTest : public testing::Test {
 protected:
  // Points the settings folder at this test's own temporary folder and resets every setting to its
  // default before the test runs, so no test sees another's file or values.
  void SetUp() override {
    hx::AppDir = dir_.str();
    hx::SetDefaultSettings();
  }
  // Clearing the screen width before resetting matters: a test that sets it would otherwise leave
  // the next test's window-size defaults sized for that screen.
  void TearDown() override {
    hx::AppDir = "";
    hx::PrimaryScreenWidth = 0;
    hx::SetDefaultSettings();
  }
  std::filesystem::path IniPath() const { return dir_.path() / "halvorixpaging.ini"; }
  // Raw bytes, not text lines, so the CR LF endings, a byte-order mark and code-page bytes can be
  // compared exactly.
  std::string IniBytes() const { return hxtest::ReadFileBytes(IniPath()); }
  void WriteIni(const std::string& bytes) const { hxtest::WriteFileBytes(IniPath(), bytes); }

  hxtest::TempDir dir_;
};

// The [Main] keys in the order the writer puts them, each ended by CR LF; tests cut single lines
// out of it to build the file they expect after writing.
const std::string kDefaultMain =
    "Version=2\r\nAutoStart=1\r\nSoundDevice=-1\r\nBroadcastIP=192.168.1.255\r\nBroadcastPort=3030\r\n"
    "EnableZonePaging=0\r\nhalvorixip=\r\nhalvorixport=17345\r\nhalvorixudpport=17346\r\nselectedzones=\r\n"
    "enablelogging=1\r\nusertp=0\r\n";
// The [Form] defaults for a screen width of 0, which gives the larger window size of 690 by 640.
const std::string kDefaultForm = "Status=0\r\nHeight=640\r\nWidth=690\r\nLeft=50\r\nTop=50\r\n";

// With no file in the folder, loading writes one holding both sections and every default key, in
// writing order.
TEST_F(SettingsTest, FirstStartCreatesTheFileWithEveryDefaultInOrder) {
  hx::LoadSettings();
  EXPECT_EQ(IniBytes(), "[Main]\r\n" + kDefaultMain + "[Form]\r\n" + kDefaultForm);
  EXPECT_EQ(hx::SettingsFilePath(), dir_.str() + "halvorixpaging.ini");
}

// A screen wider than 800 pixels gets 690 by 640, and 800 or narrower gets 440 by 400. Width 0
// stands for an unknown screen and gets the larger size, so 801 and 0 agree and 800 does not.
TEST_F(SettingsTest, WindowSizeDefaultsFollowTheScreenWidth) {
  struct Case {
    int screen, width, height;
  };
  for (const auto& [screen, width, height] : {Case{801, 690, 640}, Case{800, 440, 400}, Case{0, 690, 640}}) {
    hx::PrimaryScreenWidth = screen;
    hx::SetDefaultSettings();
    EXPECT_EQ(hx::FormSettings.Width, width) << screen;
    EXPECT_EQ(hx::FormSettings.Height, height) << screen;
  }
}

// One case of the parameterised read test; its name becomes the test's parameter name, so a
// failure names the rule that broke.
struct ReadCase {
  const char* name;
  std::string file;                    // contents of the settings file
  std::function<std::string()> value;  // the setting under test, as text
  std::string expected;
};

// Each accessor turns one setting into text, so a single string comparison covers numbers, flags
// and strings alike.
std::string Device() { return std::to_string(hx::RecordingDevice.load()); }
std::string Port() { return std::to_string(hx::ServerPort.load()); }
std::string AutoStart() { return hx::AutoStartFlag ? "true" : "false"; }
std::string Zoning() { return hx::ZonePagingEnabled ? "true" : "false"; }
std::string Address() { return hx::ServerAddress.Get(); }
std::string Zones() { return hx::SelectedZoneNames.Get(); }

class ReadIniTest : public SettingsTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadIniTest, ReadsTheValueOrKeepsTheCurrentOne) {
  hx::ServerAddress = "current";  // tells "missing key" (kept) from "empty value" (emptied)
  WriteIni(GetParam().file);
  ASSERT_TRUE(hx::ReadIniSettings());
  EXPECT_EQ(GetParam().value(), GetParam().expected);
}

// Rules shown by the cases: numbers may be hex with $, 0x, 0X or X, and $FFFFFFFF wraps to -1. A
// value that overflows 32 bits, has trailing junk, is empty or is a bare prefix keeps the current
// value; for example the port keeps 17345 and SoundDevice keeps -1. Flags read only numbers, where
// any nonzero value is true and words keep the default. Section and key names ignore case and are
// trimmed. The first of two equal keys wins. The single code-page byte E9 comes back as the UTF-8
// bytes C3 A9.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadIniTest,
    testing::Values(
        ReadCase{"HexDollar", "[Main]\r\nSoundDevice=$10\r\n", Device, "16"},
        ReadCase{"HexZeroX", "[Main]\r\nSoundDevice=0x10\r\n", Device, "16"},
        ReadCase{"HexUpperZeroX", "[Main]\r\nSoundDevice=0X1f\r\n", Device, "31"},
        ReadCase{"HexX", "[Main]\r\nSoundDevice=X10\r\n", Device, "16"},
        ReadCase{"HexAllBitsIsMinusOne", "[Main]\r\nhalvorixport=$FFFFFFFF\r\n", Port, "-1"},
        ReadCase{"HexPrefixAlone", "[Main]\r\nSoundDevice=0x\r\n", Device, "-1"},
        ReadCase{"DollarAlone", "[Main]\r\nhalvorixport=$\r\n", Port, "17345"},
        ReadCase{"Signed", "[Main]\r\nSoundDevice=-5\r\n", Device, "-5"},
        ReadCase{"PlusSign", "[Main]\r\nhalvorixport=+80\r\n", Port, "80"},
        ReadCase{"TrailingJunk", "[Main]\r\nhalvorixport=80a\r\n", Port, "17345"},
        ReadCase{"DecimalOverflow", "[Main]\r\nhalvorixport=2147483648\r\n", Port, "17345"},
        ReadCase{"LowestInteger", "[Main]\r\nhalvorixport=-2147483648\r\n", Port, "-2147483648"},
        ReadCase{"HexOverflow", "[Main]\r\nhalvorixport=$100000000\r\n", Port, "17345"},
        ReadCase{"EmptyNumber", "[Main]\r\nhalvorixport=\r\n", Port, "17345"},
        ReadCase{"WordTrueKeepsDefault", "[Main]\r\nAutoStart=true\r\n", AutoStart, "true"},
        ReadCase{"WordNoKeepsDefault", "[Main]\r\nAutoStart=no\r\n", AutoStart, "true"},
        ReadCase{"ZeroIsFalse", "[Main]\r\nAutoStart=0\r\n", AutoStart, "false"},
        ReadCase{"TwoIsTrue", "[Main]\r\nEnableZonePaging=2\r\n", Zoning, "true"},
        ReadCase{"EmptyText", "[Main]\r\nhalvorixip=\r\n", Address, ""},
        ReadCase{"MissingText", "[Main]\r\nhalvorixport=1\r\n", Address, "current"},
        ReadCase{"LongTextWhole", "[Main]\r\nselectedzones=" + std::string(3000, 'z') + "\r\n", Zones,
                 std::string(3000, 'z')},
        ReadCase{"CodePageText", "[Main]\r\nselectedzones=Caf\xE9,Hall\r\n", Zones, "Caf\xC3\xA9,Hall"},
        ReadCase{"NamesIgnoreCase", "[mAIN]\r\nHALVORIXPORT=1234\r\n", Port, "1234"},
        ReadCase{"BlanksTrimmed", "[ Main ]\r\n  halvorixip  =  10.0.0.1  \r\n", Address, "10.0.0.1"},
        ReadCase{"LineFeedOnly", "[Main]\nhalvorixport=99\n", Port, "99"},
        ReadCase{"KeyOfAnotherSection", "[Form]\r\nhalvorixport=5\r\n[Main]\r\n", Port, "17345"},
        ReadCase{"FirstOfTwoKeys", "[Main]\r\nhalvorixip=a\r\nhalvorixip=b\r\n", Address, "a"},
        ReadCase{"CommentIsNoKey", "[Main]\r\n;halvorixip=x\r\n", Address, "current"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// Neither a missing file nor a folder at the file's path counts as settings; both return false and
// leave the values in memory untouched.
TEST_F(SettingsTest, NoFileOrAFolderReadsNothing) {
  hx::ServerAddress = "kept";
  EXPECT_FALSE(hx::ReadIniSettings());
  std::filesystem::create_directory(IniPath());
  EXPECT_FALSE(hx::ReadIniSettings());
  EXPECT_EQ(hx::ServerAddress.Get(), "kept");
}

// The section name matches case-insensitively, so [main] is the Main section. A known key keeps
// its own line and the spaces around its value, and unknown keys and comments stay. Missing Main
// keys go after the section's last key line, before its trailing comment and blank line. The
// absent [Form] section is appended after the last line, which keeps its bare line feed.
TEST_F(SettingsTest, WritingKeepsTheFileAndReplacesValuesInPlace) {
  WriteIni("; station settings\r\n[main]\r\nSoundDevice = 3 \r\nCustom=keep me\r\n; end of main\r\n\r\n"
           "[Other]\r\nx=1\n");
  ASSERT_TRUE(hx::ReadIniSettings());
  EXPECT_EQ(hx::RecordingDevice, 3);
  hx::RecordingDevice = 5;
  hx::WriteIniSettings();
  std::string main_keys = kDefaultMain;
  // 16 is the length of "SoundDevice=-1\r\n", CR LF included.
  main_keys.erase(main_keys.find("SoundDevice=-1\r\n"), 16);  // it keeps its own line
  EXPECT_EQ(IniBytes(), "; station settings\r\n[main]\r\nSoundDevice = 5 \r\nCustom=keep me\r\n" + main_keys +
                            "; end of main\r\n\r\n[Other]\r\nx=1\n[Form]\r\n" + kDefaultForm);
}

// The mark that this version wrote the zone selection: read and written beside it, absent from a file
// whose selection this version never wrote, and cleared (not left standing) when the selection is not
// this version's.
TEST_F(SettingsTest, TheSelectionsMarkTravelsWithIt) {
  hx::LoadSettings();
  // A fresh file has no mark line, and writing without a selection adds none, so the file stays
  // byte for byte the same.
  EXPECT_FALSE(hx::SelectedZoneNamesEscaped.load());
  const std::string fresh = IniBytes();
  hx::WriteIniSettings();
  EXPECT_EQ(IniBytes(), fresh);  // no line for it until the selection is written
  EXPECT_EQ(fresh.find("selectedzonesescaped"), std::string::npos);

  hx::SelectedZoneNames = "Hall A,Hall B";
  hx::SelectedZoneNamesEscaped = true;
  hx::WriteIniSettings();
  // Once the selection is written, the mark follows usertp as the last Main key, with 1 for true.
  EXPECT_NE(IniBytes().find("selectedzones=Hall A,Hall B\r\nenablelogging=1\r\nusertp=0\r\nselectedzonesescaped=1\r\n"),
            std::string::npos)
      << IniBytes();
  hx::SetDefaultSettings();
  ASSERT_TRUE(hx::ReadIniSettings());
  EXPECT_EQ(hx::SelectedZoneNames.Get(), "Hall A,Hall B");
  EXPECT_TRUE(hx::SelectedZoneNamesEscaped.load());

  // Writing false puts down an explicit 0 rather than dropping the line, and reading that 0 clears
  // a true held in memory.
  hx::SelectedZoneNamesEscaped = false;
  hx::WriteIniSettings();
  EXPECT_NE(IniBytes().find("selectedzonesescaped=0\r\n"), std::string::npos) << IniBytes();
  hx::SelectedZoneNamesEscaped = true;
  ASSERT_TRUE(hx::ReadIniSettings());
  EXPECT_FALSE(hx::SelectedZoneNamesEscaped.load());
}

TEST_F(SettingsTest, ValuesRoundTripThroughTheFile) {
  hx::ServerAddress = "paging.example";
  hx::ServerPort = 4000;
  hx::SelectedZoneNames = "Caf\xC3\xA9,Gym";
  hx::RtpOption = true;
  hx::LoggingEnabled = false;
  hx::FormSettings.Status = 1;
  hx::WriteIniSettings();
  hx::SetDefaultSettings();
  ASSERT_TRUE(hx::ReadIniSettings());
  EXPECT_EQ(hx::ServerAddress.Get(), "paging.example");
  EXPECT_EQ(hx::ServerPort, 4000);
  EXPECT_EQ(hx::SelectedZoneNames.Get(), "Caf\xC3\xA9,Gym");
  EXPECT_TRUE(hx::RtpOption);
  EXPECT_FALSE(hx::LoggingEnabled);
  EXPECT_EQ(hx::FormSettings.Status, 1);
}

// Every start reads the file and writes it again at once: a long selection must survive both whole.
TEST_F(SettingsTest, ALongSelectionComesBackWholeAndAStartLeavesItAsItWas) {
  std::string zones;
  for (int i = 1; i <= 80; ++i) {
    if (i > 1) zones += ",";
    zones += "Building " + std::to_string(i) + " Floor Area Zone";
  }
  // Guards the case itself: a selection no longer than 2047 bytes would pass even if reading cut
  // values at that length.
  ASSERT_GT(zones.size(), 2047u);
  hx::SelectedZoneNames = zones;
  hx::WriteIniSettings();
  const std::string written = IniBytes();
  hx::SetDefaultSettings();
  // Loading reads the file and writes it back; the second comparison shows that this rewrite
  // changes no byte.
  hx::LoadSettings();
  EXPECT_EQ(hx::SelectedZoneNames.Get(), zones);
  hx::WriteIniSettings();
  EXPECT_EQ(IniBytes(), written);
}

// Some editors (Windows Notepad) put a byte-order mark first and save UTF-8.
TEST_F(SettingsTest, AFileWithAByteOrderMarkIsReadWholeAndKeepsItsMark) {
  const std::string bom = "\xEF\xBB\xBF";
  WriteIni(bom + "[Main]\r\nAutoStart=0\r\nhalvorixip=10.1.2.3\r\nselectedzones=Caf\xC3\xA9,Gym\r\n");
  ASSERT_TRUE(hx::ReadIniSettings());
  EXPECT_EQ(hx::ServerAddress.Get(), "10.1.2.3");
  EXPECT_FALSE(hx::AutoStartFlag);
  EXPECT_EQ(hx::SelectedZoneNames.Get(), "Caf\xC3\xA9,Gym");

  // The literal is split after \xC3\x9C because a hex escape takes every hex digit that follows,
  // and the b of "bung" would be swallowed into it.
  hx::SelectedZoneNames = "Caf\xC3\xA9,Gym,\xC3\x9C" "bung";
  hx::WriteIniSettings();
  std::string main_keys = kDefaultMain;
  // 13 is the length of both "AutoStart=1\r\n" and "halvorixip=\r\n", and 16 is the length of
  // "selectedzones=\r\n". These keys keep their lines after the mark, so they leave the appended
  // defaults.
  main_keys.erase(main_keys.find("AutoStart=1\r\n"), 13);
  main_keys.erase(main_keys.find("halvorixip=\r\n"), 13);
  main_keys.erase(main_keys.find("selectedzones=\r\n"), 16);
  EXPECT_EQ(IniBytes(), bom + "[Main]\r\nAutoStart=0\r\nhalvorixip=10.1.2.3\r\n"
                              "selectedzones=Caf\xC3\xA9,Gym,\xC3\x9C" "bung\r\n" +
                            main_keys + "[Form]\r\n" + kDefaultForm);

  // Text in the code page behind the mark is still read as the code page.
  WriteIni(bom + "[Main]\r\nselectedzones=Caf\xE9\r\n");
  ASSERT_TRUE(hx::ReadIniSettings());
  EXPECT_EQ(hx::SelectedZoneNames.Get(), "Caf\xC3\xA9");
}

TEST_F(SettingsTest, LineBreakInATextCannotAddKeys) {
  // The CR and LF are each written as a space, so reading back gives one text with two spaces. No
  // halvorixip key is read, and the address stays at its empty default.
  hx::SelectedZoneNames = "Hall\r\nhalvorixip=elsewhere";
  hx::WriteIniSettings();
  hx::SetDefaultSettings();
  ASSERT_TRUE(hx::ReadIniSettings());
  EXPECT_EQ(hx::ServerAddress.Get(), "");
  EXPECT_EQ(hx::SelectedZoneNames.Get(), "Hall  halvorixip=elsewhere");
}

TEST_F(SettingsTest, FailedWriteNamesTheFile) {
  // Root writes anywhere, so the failures come from the path itself: a folder where the file should
  // be, and a program folder that does not exist.
  std::filesystem::create_directory(IniPath());
  const std::string missing = dir_.str() + "missing/";
  // Both folder paths end in a separator, so the message shows the folder and file name joined
  // directly.
  for (const std::string& app_dir : {dir_.str(), missing}) {
    hx::AppDir = app_dir;
    try {
      hx::WriteIniSettings();
      ADD_FAILURE() << "no exception for " << app_dir;
    } catch (const hx::SettingsWriteError& e) {
      EXPECT_EQ(std::string(e.what()), "Unable to write to " + app_dir + "halvorixpaging.ini");
    }
  }
}

}  // namespace
