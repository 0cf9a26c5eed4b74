// The command line of halvorix-page, the choice of its settings file, the zones a page goes to and the
// progress line: the decisions that need no server.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "cli/page_commands.h"
#include "cli/page_failure.h"
#include "cli/page_options.h"
#include "cli/page_settings.h"
#include "cli/progress_bar.h"

namespace hx::page {
namespace {

// One command line the parser must accept, with the command, file and zone names it must yield.
// File and names stay empty for commands that take none.
struct GoodLine {
  std::vector<std::string> args;
  Command command;
  std::string file;
  std::vector<std::string> names;
};

// Each row is parsed on its own. SCOPED_TRACE names a failing row by its first argument, so the
// "--" row traces as "send". The rows hold no program name, only what follows it.
TEST(PageOptions, ReadsEachCommandWithItsArguments) {
  const GoodLine cases[] = {
      {{"zones"}, Command::Zones, "", {}},
      {{"notifications"}, Command::Notifications, "", {}},
      {{"send", "a.mp3", "Lobby"}, Command::Send, "a.mp3", {"Lobby"}},
      {{"send", "a.mp3", "Lobby", "Car Park"}, Command::Send, "a.mp3", {"Lobby", "Car Park"}},
      {{"activate", "Fire"}, Command::Activate, "", {"Fire"}},
      {{"stop", "Fire & Smoke"}, Command::Stop, "", {"Fire & Smoke"}},
      // After "--" a name that begins with a dash is a name.
      {{"send", "--", "a.mp3", "-West"}, Command::Send, "a.mp3", {"-West"}},
  };
  for (const GoodLine& c : cases) {
    SCOPED_TRACE(c.args.front());
    const PageOptions o = ParsePageOptions(c.args);
    EXPECT_EQ(o.command, c.command);
    EXPECT_EQ(o.file, c.file);
    EXPECT_EQ(o.names, c.names);
  }
}

// Options stand before and after the command, in both "--port=2000" and "--port 2000" forms, and
// -q sets quiet. --version with an unknown command after it still parses, with version set,
// instead of throwing.
TEST(PageOptions, ReadsOptionsInBothFormsAnywhere) {
  const PageOptions o = ParsePageOptions(
      {"--server", "paging.example", "zones", "--port=2000", "--udp-port", "2001", "-q", "--settings", "s.ini"});
  EXPECT_EQ(o.server, "paging.example");
  EXPECT_EQ(o.port, 2000);
  EXPECT_EQ(o.udp_port, 2001);
  EXPECT_EQ(o.settings, "s.ini");
  EXPECT_TRUE(o.quiet);
  EXPECT_TRUE(ParsePageOptions({"zones", "--help"}).help);
  EXPECT_TRUE(ParsePageOptions({"--version", "nonsense"}).version);
}

// Each row must throw PageFailure with status kUsage and a message of one line. The rows cover an
// empty line, an unknown command, too few or too many arguments per command, an option with no
// value or an empty value, and ports out of 1..65535 or not all digits.
TEST(PageOptions, RefusesWhatItCannotUseAsAUsageError) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"list"},
      {"zones", "extra"},
      {"notifications", "extra"},
      {"send"},
      {"send", "a.mp3"},
      {"activate"},
      {"stop", "a", "b"},
      {"--bogus", "zones"},
      {"--server"},
      {"--server", "", "zones"},
      {"--port", "0", "zones"},
      {"--port", "65536", "zones"},
      {"--udp-port", "12x", "zones"},
      {"--port=", "zones"},
  };
  for (const auto& args : bad) {
    // The trace shows the first two arguments, or "(nothing)" for the empty row.
    SCOPED_TRACE(args.empty() ? "(nothing)" : args.front() + (args.size() > 1 ? " " + args[1] : ""));
    try {
      ParsePageOptions(args);
      // Reached only when parsing returned. Any exception other than PageFailure escapes the loop
      // and fails the whole test.
      ADD_FAILURE() << "accepted";
    } catch (const PageFailure& failure) {
      EXPECT_EQ(failure.status(), kUsage);
      EXPECT_EQ(std::string(failure.what()).find('\n'), std::string::npos);
    }
  }
}

// Every unknown name is quoted the same way, as the zone and notification messages quote theirs.
TEST(PageOptions, UnknownNamesAreQuotedAlike) {
  // Each message is checked for a substring, so text around the quoted name may vary.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"list"}, "unknown command: \"list\""},
      {{"--bogus", "zones"}, "unknown option: \"--bogus\""},
  };
  for (const auto& [args, says] : cases) {
    try {
      ParsePageOptions(args);
      ADD_FAILURE() << "accepted";
    } catch (const PageFailure& failure) {
      EXPECT_NE(std::string(failure.what()).find(says), std::string::npos) << failure.what();
    }
  }
  // QuotedNames puts each name in double quotes and joins them with ", ". A space inside a name
  // stays inside its quotes.
  EXPECT_EQ(QuotedNames({"Car Park", "Gym"}), "\"Car Park\", \"Gym\"");
}

// Only plain decimal digits in 1..65535 are read. A sign, surrounding space, a hex prefix, an
// empty string or an overlong number each yield nullopt rather than a port.
TEST(PageOptions, PortsAreDecimalNumbersWithinRange) {
  EXPECT_EQ(ReadPortArgument("1"), 1);
  EXPECT_EQ(ReadPortArgument("65535"), 65535);
  for (const char* bad : {"", "0", "65536", "-1", "+5", " 5", "5 ", "0x10", "99999999999"}) {
    EXPECT_EQ(ReadPortArgument(bad), std::nullopt) << bad;
  }
}

TEST(PageOptions, HelpListsEveryExitStatusAndAnExampleOfEachCommand) {
  const std::string help = PageHelpText();
  // Each status is looked for at the start of an indented line ("\n  0 "), so the same digit
  // elsewhere in the text does not count.
  for (const char* status : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  5 ", "\n  130 "}) {
    EXPECT_NE(help.find(status), std::string::npos) << status;
  }
  for (const char* example : {"halvorix-page --server paging.example.org zones", "halvorix-page notifications",
                              "halvorix-page send ", "halvorix-page activate ", "halvorix-page stop "}) {
    EXPECT_NE(help.find(example), std::string::npos) << example;
  }
  EXPECT_NE(PageVersionText().find("1.2.0.0"), std::string::npos);
  // Its parts stand apart, and it says where options may stand.
  for (const char* part : {"\n\nCommands:\n", "\n\nOptions:\n", "\n\nExit status:\n", "\n\nExamples:\n"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  EXPECT_NE(help.find("Options may stand anywhere"), std::string::npos);
  EXPECT_NE(help.find("\"--\" ends them"), std::string::npos);
  // Status 6 is checked apart from the loop above, so 0 to 6 and 130 are all required.
  EXPECT_NE(help.find("\n  6 "), std::string::npos);
}

// The manual page and --version name the same version, and the page's crontab line names the program by
// its full path (cron's PATH does not hold the folders of an installed program).
TEST(PageOptions, TheManualPageAgreesWithTheProgram) {
  // HX_PAGE_MAN_PAGE names the manual page file. ASSERT ends the test if it cannot be opened,
  // since every later find would fail anyway.
  std::ifstream in(HX_PAGE_MAN_PAGE);
  ASSERT_TRUE(in) << HX_PAGE_MAN_PAGE;
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string version = PageVersionText();  // "halvorix-page (Halvorix Paging Station) 1.2.0.0\n"
  version = version.substr(version.rfind(' ') + 1);
  version.pop_back();
  EXPECT_NE(page.find(".TH HALVORIX-PAGE 1 \"December 2026\" \"halvorix-page " + version + "\""), std::string::npos)
      << version;
  // The crontab example must give the program by absolute path after the "1-5" field.
  EXPECT_NE(page.find("1-5  /usr/bin/halvorix-page "), std::string::npos);
  // Each status has its own ".B" line in the manual page. Only these six are required there.
  for (const char* status : {"\n.B 0\n", "\n.B 1\n", "\n.B 2\n", "\n.B 5\n", "\n.B 6\n", "\n.B 130\n"}) {
    EXPECT_NE(page.find(status), std::string::npos) << status;
  }
}

TEST(PageSettingsFile, NamedFileThenPerUserFileThenCurrentFolderThenNone) {
  // The set is static so that the captureless lambda can read it. Each block sets the files
  // present before calling.
  static std::set<std::string> present;
  const auto exists = [](const std::string& path) { return present.count(path) != 0; };
  // The first field is the data home, the second HOME. The expected paths below bear this out.
  const TDataFolderEnv env{"/xdg", "/home/op"};
  const std::string per_user = "/xdg/halvorix-paging/halvorixpaging.ini";
  const std::string local = "./halvorixpaging.ini";

  present = {per_user, local};
  // A named file is returned even though it is not in the set, so it is not checked for existence
  // here. The per-user file comes before the one in "./", and with neither present the result is
  // nullopt.
  EXPECT_EQ(ChooseSettingsFile(std::string("/etc/x.ini"), env, "./", exists), "/etc/x.ini");
  EXPECT_EQ(ChooseSettingsFile(std::nullopt, env, "./", exists), per_user);
  present = {local};
  EXPECT_EQ(ChooseSettingsFile(std::nullopt, env, "./", exists), local);
  present = {};
  EXPECT_EQ(ChooseSettingsFile(std::nullopt, env, "./", exists), std::nullopt);
  // Without XDG_DATA_HOME the per-user folder lies under HOME, as the station's does.
  present = {"/home/op/.local/share/halvorix-paging/halvorixpaging.ini", local};
  // An empty data home falls back to HOME plus ".local/share".
  EXPECT_EQ(ChooseSettingsFile(std::nullopt, TDataFolderEnv{"", "/home/op"}, "./", exists),
            "/home/op/.local/share/halvorix-paging/halvorixpaging.ini");
}

TEST(PageZones, GoInTheServersOrderAndEveryUnknownNameIsNamed) {
  std::vector<std::string> unknown;
  const std::vector<std::string> listed = {"Lobby", "Yard", "Hall", "Car Park"};
  // The result keeps the listed order, not the order given, and each zone appears once. Here
  // {"Hall", "Lobby", "Hall"} becomes {"Lobby", "Hall"}.
  EXPECT_EQ(ZonesToPage(listed, {"Hall", "Lobby", "Hall"}, unknown), (std::vector<std::string>{"Lobby", "Hall"}));
  EXPECT_TRUE(unknown.empty());
  // Matching is case-sensitive, so "lobby" is unknown. Each unknown name is reported once, in the
  // order given.
  EXPECT_EQ(ZonesToPage(listed, {"lobby", "Car Park", "Gym", "lobby"}, unknown), (std::vector<std::string>{"Car Park"}));
  EXPECT_EQ(unknown, (std::vector<std::string>{"lobby", "Gym"}));
}

// Arguments are position and length in milliseconds, then bar width. At 12500 of 45000 with width
// 10, 12500*10/45000 is 2.77, so the bar shows 2 marks. The time rounds down to whole seconds
// (0:12).
TEST(PageProgress, BarAndTimesStayWithinTheFile) {
  EXPECT_EQ(ProgressLine(0, 45000, 10), "[..........] 0:00 / 0:45");
  EXPECT_EQ(ProgressLine(12500, 45000, 10), "[##........] 0:12 / 0:45");
  // The position is clamped to the file: 99000 shows a full bar and 0:45, and -5 shows 0:00. An
  // hour or more prints h:mm:ss, so 3723000 ms shows 1:02:03. A zero length shows a full bar.
  EXPECT_EQ(ProgressLine(99000, 45000, 10), "[##########] 0:45 / 0:45");
  EXPECT_EQ(ProgressLine(-5, 3723000, 4), "[....] 0:00 / 1:02:03");
  EXPECT_EQ(ProgressLine(0, 0, 4), "[####] 0:00 / 0:00");
}

}  // namespace
}  // namespace hx::page
