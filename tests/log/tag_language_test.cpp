// The tag language through the parser's ParseString, with a fixed clock and fixed figures: the message
// table, the tag hash, the line-end rules, {LNum} and the "#HL" failure texts.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "log/log_messages.h"
#include "log/log_parser.h"
#include "log/monitor_lines.h"
#include "log/report_blocks.h"
#include "log/tag_language.h"
#include "support/fixed_sources.h"

namespace {

using Lines = std::vector<std::string>;

// The fixed clock as {now} prints it, with one trailing blank.
const std::string kNow = "2024-03-05 14:07:09 ";

// A text as Add hands it over: with its line end settled.
Lines Parse(const std::string& message, hx::TLogSources sources = hxtest::FixedLogSources()) {
  hx::THxLogParser parser(std::move(sources));
  // THLStringMsg adds CR LF when the text has no line end, so the parser sees the text as Add
  // would.
  return parser.ParseString(hx::THLStringMsg(message).FHlMsg);
}

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

struct Row {
  const char* message;
  Lines lines;
};

TEST(TagLanguage, MessageTableGivesItsLines) {
  // Tag names ignore case. An unknown tag becomes "#HLTag(name)". A single-block tag after other
  // text vanishes. A fill pads the text since the preceding tag to its width: "abc{*5.}{*8-}" adds
  // 2 dots, then 8 dashes. {@12} puts the text at column 12 after 11 blanks, and a text already
  // past the column gets one blank. {@9@} centres "ab" with 3 blanks before and 4 after. {80@}
  // ends the text at column 80.
  const std::vector<Row> rows = {
      {"{now}abc", {kNow + "abc"}},
      {"{NOW}abc", {kNow + "abc"}},
      {"{Now}abc", {kNow + "abc"}},
      {"{now}", {kNow}},
      {"a{/}b", {"a", "b"}},
      {"a{/}", {"a", ""}},
      {"{x}{}{}y", {"xy"}},
      {"a}b{now}", {"a}b{now}"}},
      {"{{a}b}", {"#HLTag({a)b}"}},
      {"{}}", {"}"}},
      {"{foo}", {"#HLTag(foo)"}},
      {"abc{mem}def", {"abcdef"}},
      {"abc{OSVI}", {"abc"}},
      {"abc{*10.}def", {"abc.......def"}},
      {"{*80*}", {std::string(80, '*')}},
      {"abc{*5.}{*8-}", {"abc..--------"}},
      {"a{/}{*5*}", {"a*****", ""}},
      {"{*5}", {"#HLTag(*5) "}},
      {"{@12}From", {Blanks(11) + "From"}},
      {"x{@5}y", {std::string("x").append(Blanks(3)) + "y"}},
      {"abcdef{@3}y", {"abcdef y"}},
      {"{@10@}ab", {Blanks(4) + "ab" + Blanks(4)}},
      {"{@9@}ab", {Blanks(3) + "ab" + Blanks(4)}},
      {"{80@}x", {Blanks(79) + "x"}},
      {"{@$A}x", {Blanks(9) + "x"}},
      {"v{30@}{&}{dte} {hms}{&}", {std::string("v").append(Blanks(10)) + "2024-03-05 14:07:09"}},
      {"{@x}ab", {"#HLTag(@x) ab"}},
      {"ab{@10}{@20}x", {"ab#HLTag(" + Blanks(7) + "@20) x"}},
      {"ab{@10}{/}c", {"ab" + Blanks(7), "c"}},
      {"{&}a{/}b{@5}c{&}", {"ab@5c"}},
      {"{&}ab", {"ab"}},
      {"{&}a{LNumOff}b{&}", {"ab"}},
      {"{&}{*5.}x{&}", {"x"}},
      {"{LNum}{/}{LNum}", {"1", "1"}},
      {"{App_prm-}", {"(No params)"}},
      {"{dhg}|{GTC}|{hms}|{dte}", {kNow + "123456|123456|14:07:09|2024-03-05"}},
      {"{App_ver} {App_lfn} {App_name} {App_path}",
       {"1.2.0.0 /opt/hx/halvorix-paging halvorix-paging /opt/hx/"}},
      {"{RAM-}", {"[RAM  monitor] : Total=1572864, Avail=2621440, Load=37% ;"}},
      {"{RAM--}{/}{RAM---}", {"[RAM  monitor] : (1572864, 2621440, 37%)", "(1572864, 2621440, 37%)"}},
      {"x{heap-}", {"x[Heap monitor] : Blocks=12, Bytes=3456 ;"}},
      {"{Heap--}{Heap---}", {"[Heap monitor] : (12, 3456)(12, 3456)"}},
      {"{disk-}",
       {"[Disk monitor] : Available to user=1000, Total on disk=4000, Free total on disk=1500 ;"}},
      {"{Disk--}{/}{DISK---}", {"[Disk monitor] : (1000, 4000, 1500)", "(1000, 4000, 1500)"}},
      // A width from outside the program cannot make the log allocate without bound.
      {"{*99999999*}", {"#HLTag(*99999999*) "}},
      // Single tags whose reports this program does not build.
      {"{Ruler}", {"#HLTag(Ruler)"}},
  };
  // The message is printed on failure, so the failing row is known.
  for (const Row& row : rows) {
    EXPECT_EQ(Parse(row.message), row.lines) << "message: " << row.message;
  }
}

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Bytes of the lines as the writer puts them in the file, each with its CR LF.
std::size_t FileBytes(const Lines& lines) {
  // Each line costs its bytes plus 2 for CR LF.
  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + 2;
  return bytes;
}

bool IsWholeUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    // The lead byte gives the sequence length. The sequence must fit in the string, and each
    // following byte must have the form 10xxxxxx.
    const std::size_t n = hx::Utf8CharSize(static_cast<unsigned char>(s[i]));
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// A few bytes of fill or position tags expand a thousandfold; a text from outside (a zone name) must
// still cost the log no more than a bounded amount. The output stops at the bound, whole characters
// only, and one marker line says that the rest was left out.
TEST(TagLanguage, OneMessageYieldsAtMostTheBoundThenAMarker) {
  const std::size_t kMax = hx::kMaxMessageBytes;
  const std::string dots(4095, '.');
  struct Hostile {
    const char* what;
    std::string message;
    std::string firstLineStart;
  };
  // Each message grows far past the bound; 20000 fills of 4096 bytes come to about 82 MB.
  const std::vector<Hostile> rows = {
      {"fills", Repeat("a{*4096.}", 20000), Repeat("a" + dots, 3)},
      {"fills of a two-byte character", Repeat("a{*4096\xC3\xA9}", 20000), "a\xC3\xA9\xC3\xA9"},
      {"column positions", Repeat("{@4096}x{/}", 20000), std::string(4095, ' ') + "x"},
      {"centred fields", Repeat("{@4096@}x", 20000), std::string(2047, ' ') + "x"},
      {"right edges", Repeat("{4096@}x{/}", 20000), std::string(4095, ' ') + "x"},
      {"fills inside a group", "{&}" + Repeat("a{*4096.}", 20000) + "{&}", "a" + dots + "a"},
      {"line breaks", Repeat("{/}", 60000), ""},
      {"plain text", std::string(180000, 'z'), std::string(100, 'z')},
  };
  for (const Hostile& row : rows) {
    SCOPED_TRACE(row.what);
    const Lines lines = Parse(row.message);
    // At least one line of output plus the marker.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), hx::kTruncatedMarker);
    // The bound, plus the cut line's CR LF, plus the marker line with its own CR LF.
    EXPECT_LE(FileBytes(lines), kMax + 2 + FileBytes({hx::kTruncatedMarker}));
    // The start of the first line shows that the expansion was kept up to the bound and not
    // dropped.
    EXPECT_TRUE(lines.front().rfind(row.firstLineStart, 0) == 0);
    // A cut never splits a multibyte character, including the two-byte fill character.
    for (const std::string& line : lines) ASSERT_TRUE(IsWholeUtf8(line));
  }

  // At the bound nothing is cut; one byte beyond it is. (Compared whole: a failure would print 64 KiB.)
  const std::string x(kMax - 10, 'x');
  // Exactly kMax bytes pass whole; one byte more is cut at kMax and the marker is added.
  EXPECT_TRUE(Parse(std::string(kMax, 'x')) == Lines{std::string(kMax, 'x')});
  EXPECT_TRUE(Parse(std::string(kMax + 1, 'x')) == (Lines{std::string(kMax, 'x'), hx::kTruncatedMarker}));
  // The empty tag {} ends the run of x's, so the fill adds exactly ten dots and reaches kMax;
  // eleven dots would pass it by one.
  EXPECT_TRUE(Parse(x + "{}{*10.}") == Lines{x + std::string(10, '.')});
  EXPECT_TRUE(Parse(x + "{}{*11.}") == (Lines{x + std::string(10, '.'), hx::kTruncatedMarker}));
}

TEST(TagLanguage, SingleTagFirstIsReplacedByItsBlockAlone) {
  // The memory block uses the same sources' drive figures: available bytes, then total bytes.
  const auto disk = *hxtest::FixedLogSources().diskSpace();
  const Lines mem = hx::MemoryStatusLines(hxtest::FixedMemory(), disk.freeToCaller, disk.totalBytes);
  // A single tag at the start gives its whole block, and the rest of the message ("abc", "{now}x")
  // is dropped.
  EXPECT_EQ(Parse("{mem}abc"), mem);
  EXPECT_EQ(Parse("{MEM}"), mem);
  EXPECT_EQ(Parse("{OSVI}{now}x"), hx::OsVersionLines(hxtest::FixedOs()));
  EXPECT_EQ(Parse("{cpui}"), hx::CpuInfoLines(hxtest::FixedCpu()));
}

TEST(TagLanguage, ParametersJoinedByLineBreakFormOneEntry) {
  hx::TLogSources sources = hxtest::FixedLogSources();
  sources.programFacts = [] {
    hx::TProgramFacts p;
    p.params = {"a", "b"};
    return p;
  };
  hx::THxLogParser parser(sources);
  // {App_prm} joins the parameters with CR LF inside one entry, while {App_prm-} joins them with
  // ", ".
  EXPECT_EQ(parser.ParseString("{App_prm}\r\n"), Lines{"a\r\nb"});
  EXPECT_EQ(parser.ParseString("{App_prm-}\r\n"), Lines{"a, b"});
  EXPECT_EQ(parser.ParseString("{LNum}\r\n"), Lines{"3"});  // the entry with a break counted once
}

TEST(TagLanguage, TagHashOfEveryTableName) {
  const std::vector<std::pair<const char*, uint32_t>> names = {
      {"", 0},          {"&", 38},         {"NOW", 20389},     {"now", 20389},    {"RAM", 16799},
      {"mem", 17818},   {"dhg", 18571},    {"hms", 19867},     {"dte", 21641},    {"GTC", 21642},
      {"RAM-", 28319},  {"RAM--", 28364},  {"Disk", 38039},    {"Disk-", 38084},  {"Heap", 38281},
      {"Heap-", 38326}, {"CPUI", 39320},   {"Ruler", 39664},   {"LNum", 39841},   {"RAM---", 39884},
      {"OSVI", 40101},  {"Disk--", 49604}, {"Disk---", 49649}, {"Heap--", 49846}, {"Heap---", 49891},
      {"Ruler+", 50672}, {"Timers", 57843}, {"LNumOff", 57910}, {"App_ver", 62777}, {"App_lfn", 63019},
      {"App_prm", 66094}, {"App_prm-", 77614}, {"App_name", 79404}, {"App_path", 80181},
      {"\xC3\xA9", 0xE9},  // only a to z change case; a character counts by its low 8 bits
  };
  // Every name in the tag table hashes to its listed value, and equal hashes for upper and lower
  // case make names case-insensitive.
  for (const auto& [name, hash] : names) EXPECT_EQ(hx::TagHash(name), hash) << name;
  int singles = 0;
  for (const auto& [name, hash] : names) singles += hx::IsSingleTag(hash) ? 1 : 0;
  // Exactly nine of these hashes are single-block tags.
  EXPECT_EQ(singles, 9);
}

TEST(TagLanguage, LineEndsAreSettledAndTrimmed) {
  // CR LF is added only when the text ends with neither LF nor CR.
  EXPECT_EQ(hx::THLStringMsg("").FHlMsg, "\r\n");
  EXPECT_EQ(hx::THLStringMsg("abc").FHlMsg, "abc\r\n");
  EXPECT_EQ(hx::THLStringMsg("abc\n").FHlMsg, "abc\n");
  EXPECT_EQ(hx::THLStringMsg("abc\r").FHlMsg, "abc\r");

  hx::THxLogParser parser(hxtest::FixedLogSources());
  // The parser removes only the closing line end; earlier CR or LF characters stay in the line's
  // text.
  EXPECT_EQ(parser.ParseString("abc\r\r\n"), Lines{"abc\r"});        // the first CR stays
  EXPECT_EQ(parser.ParseString("abc\r\n\r\n"), Lines{"abc\r\n"});    // a third break stays
  // A bare LF or a bare CR also counts as a line end, leaving one empty line.
  EXPECT_EQ(parser.ParseString("\n"), Lines{""});
  EXPECT_EQ(parser.ParseString("\r"), Lines{""});
  EXPECT_EQ(parser.ParseString("\r\n"), Lines{""});
}

TEST(TagLanguage, LineNumberIsTheFirstLineOfItsMessage) {
  hx::THxLogParser parser(hxtest::FixedLogSources());
  EXPECT_EQ(parser.ParseString("{LNum}{/}x{/}y\r\n"), (Lines{"1", "x", "y"}));
  EXPECT_EQ(parser.ParseString("{LNum}\r\n"), Lines{"4"});
}

TEST(TagLanguage, FailuresBecomeMarkerLines) {
  auto with = [](auto change) {
    hx::TLogSources s = hxtest::FixedLogSources();
    change(s);
    return s;
  };
  hx::THxLogParser parser(with([](hx::TLogSources& s) {
    s.now = []() -> hx::TLocalDateTime { throw std::runtime_error("clock"); };
  }));
  // A throwing clock turns the whole message into one marker line that carries the raw text, CR LF
  // included.
  EXPECT_EQ(parser.ParseString("{now}abc\r\n"), Lines{"#HLParserSTR({now}abc\r\n)"});
  EXPECT_EQ(parser.ParseString("{LNum}\r\n"), Lines{"2"});  // the failed message counted one line

  EXPECT_EQ(Parse("{CPUI}", with([](hx::TLogSources& s) {
              s.systemInfo = []() -> hx::TSystemInfoFigures { throw std::runtime_error("cpu"); };
            })),
            (Lines{"CPUI", "#HLCPUInfo"}));
  EXPECT_EQ(Parse("{OSVI}", with([](hx::TLogSources& s) {
              s.osVersion = []() -> hx::TOsVersionFigures { throw std::runtime_error("os"); };
            })),
            (Lines{"OSVI", "#HLOSVersionInfo"}));
  const hx::TLogSources noMemory = with([](hx::TLogSources& s) {
    s.memoryStatus = []() -> hx::TMemoryStatusFigures { throw std::runtime_error("memory"); };
    s.heap = []() -> hx::THeapFigures { throw std::runtime_error("heap"); };
    s.diskSpace = []() -> std::optional<hx::TDiskSpaceFigures> { throw std::runtime_error("disk"); };
  });
  EXPECT_EQ(Parse("{mem}", noMemory), (Lines{"mem", "#HLOSMemoryStatus"}));
  // Inline monitor failures leave their marker in place within the line.
  EXPECT_EQ(Parse("a{Heap-}b{RAM--}c{Disk---}", noMemory), Lines{"a#HLHeapb#HLRamc#HLDisk"});

  const hx::TLogSources noDrive =
      with([](hx::TLogSources& s) { s.diskSpace = [] { return std::optional<hx::TDiskSpaceFigures>(); }; });
  const std::string failed = "HL:Unable to retrieve disk space values";
  // A drive with no figures gives the same failure text in all three disk formats.
  EXPECT_EQ(Parse("{Disk-}{/}{Disk--}{/}{Disk---}", noDrive), (Lines{failed, failed, failed}));
}

}  // namespace
