// The three report blocks from fixed figures (exact lines), their number formats, and one run against
// the real machine that checks the shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log_parser.h"
#include "log/report_blocks.h"
#include "support/fixed_sources.h"

namespace {

using Lines = std::vector<std::string>;

// The closing rule that ends every block, checked in the exact blocks below and against the real
// machine's blocks at the end.
const std::string kClosing(83, '=');

TEST(ReportBlocks, ProcessorBlockFromFixedFigures) {
  // The block opens and closes with an empty line, and each label is padded so that ": " sits in
  // one column. The revision 40458 is (158 << 8) | 10: it is printed raw, and the level line
  // splits it into Model 158 (high byte) and Stepping 10 (low byte). Level 6 has no name, so only
  // the family text follows the 6. Sizes are given in KB and then in bytes, 4096 giving "4 KB".
  const Lines expected = {
      "",
      "==================================  CPU info  =====================================",
      "  Architecture                : 0 (PROCESSOR_ARCHITECTURE_INTEL)",
      "  OEM ID (vendor)             : 0 (GenuineIntel)",
      "  Active processor mask       : 15",
      "  Number of processors        : 4",
      "  Processor type              : 586 (Intel Pentium)",
      "  Processor level             : 6 (x86 Family 6 Model 158 Stepping 10)",
      "  Speed (registry)            : 2808 MHz",
      "  VMem allocation granularity : 64 KB (65536 B)",
      "  ProcessorRevision           : 40458",
      "  Page size                   : 4 KB (4096 B)",
      "  Minimum application address : 00010000",
      "  Maximum application address : 7FFEFFFF",
      kClosing,
      "",
  };
  // The whole vector is compared, so any change in order, padding, wording or line count fails
  // here.
  EXPECT_EQ(hx::CpuInfoLines(hxtest::FixedCpu()), expected);
}

TEST(ReportBlocks, ProcessorBlockVariants) {
  hx::TSystemInfoFigures f = hxtest::FixedCpu();
  f.wProcessorLevel = 5;
  f.wProcessorRevision = (2 << 8) | 12;
  // A type missing from the name table keeps its number and gets empty parentheses.
  f.dwProcessorType = 9999;  // outside the name table
  f.speedMHz.clear();
  // With no vendor text, the OEM line ends at the number with no parentheses.
  f.vendorIdentifier.clear();
  // The allocation granularity keeps its fraction, 1.5 KB, while the page size below is rounded to
  // whole KB.
  f.dwAllocationGranularity = 1536;
  // The page size is rounded to whole KB with ties going to the even number: 1.5 gives 2 here, and
  // 2.5 also gives 2 below.
  f.dwPageSize = 1536;  // 1.5 KB rounds to 2
  Lines lines = hx::CpuInfoLines(f);
  EXPECT_EQ(lines[3], "  OEM ID (vendor)             : 0");
  EXPECT_EQ(lines[6], "  Processor type              : 9999 ()");
  EXPECT_EQ(lines[7], "  Processor level             : 5 (Intel Pentium) (x86 Family 5 Model 2 Stepping 12)");
  EXPECT_EQ(lines[8], "  Speed (registry)            : n/a");
  EXPECT_EQ(lines[9], "  VMem allocation granularity : 1.5 KB (1536 B)");
  EXPECT_EQ(lines[11], "  Page size                   : 2 KB (1536 B)");
  f.dwPageSize = 2560;  // 2.5 KB rounds to 2
  // Architecture 5 is named ARM, and with it the level line loses its family text but keeps the
  // "Intel Pentium" level name and a trailing blank.
  f.wProcessorArchitecture = 5;
  f.dwOemId = 5;
  lines = hx::CpuInfoLines(f);
  EXPECT_EQ(lines[11], "  Page size                   : 2 KB (2560 B)");
  EXPECT_EQ(lines[2], "  Architecture                : 5 (PROCESSOR_ARCHITECTURE_ARM)");
  EXPECT_EQ(lines[7], "  Processor level             : 5 (Intel Pentium) ");  // no family text
  // An architecture missing from the table is shown as UNKNOWN, and level 8 has no name, so only
  // "8 " is left.
  f.wProcessorArchitecture = 12;
  f.wProcessorLevel = 8;
  lines = hx::CpuInfoLines(f);
  EXPECT_EQ(lines[2], "  Architecture                : 12 (PROCESSOR_ARCHITECTURE_UNKNOWN)");
  EXPECT_EQ(lines[7], "  Processor level             : 8 ");
}

TEST(ReportBlocks, OsVersionBlockFromFixedFigures) {
  // Platform ID 4, the Unix ID from FixedOs, has no platform text. The name is systemName, then
  // the CSD text and the product suite, each in parentheses. The build number prints 18 because
  // only its low 16 bits are shown.
  const Lines expected = {
      "",
      "===============================  OS version info  =================================",
      "  Platform  : ",
      "  OS Name   : Linux (#1 SMP Debian)(Debian GNU/Linux 12 (bookworm))",
      "  (Major Version[ 6 ]  Minor Version[ 1 ] Build Number[ 18 ]  Platform ID[ 4 ])",
      kClosing,
      "",
  };
  EXPECT_EQ(hx::OsVersionLines(hxtest::FixedOs()), expected);

  hx::TOsVersionFigures f = hxtest::FixedOs();
  // With the Unix platform ID, version 5.1 still takes systemName and not a name from the table.
  f.dwMajorVersion = 5;  // a Linux 5.1 kernel is not named after the historical table
  EXPECT_EQ(hx::OsVersionLines(f)[3], "  OS Name   : Linux (#1 SMP Debian)(Debian GNU/Linux 12 (bookworm))");
  // Platform 2 at version 5.1 selects the table name and the platform sentence. The cleared
  // product suite drops the second pair of parentheses.
  f.dwPlatformId = 2;
  f.szCSDVersion = "Service Pack 3";
  f.productSuite.clear();
  EXPECT_EQ(hx::OsVersionLines(f)[2],
            "  Platform  : Windows NT, Windows 2000, Windows XP, or Windows Server 2003 family.");
  EXPECT_EQ(hx::OsVersionLines(f)[3], "  OS Name   : Windows XP (Service Pack 3)");
  f.dwMajorVersion = 4;
  f.dwMinorVersion = 0;
  f.dwPlatformId = 1;
  EXPECT_EQ(hx::OsVersionLines(f)[3], "  OS Name   : Windows 95 (Service Pack 3)");
  // Version 6.0 on platform 2 is not in the table: the name is empty and the cleared CSD leaves
  // empty parentheses.
  f.dwMajorVersion = 6;
  f.dwPlatformId = 2;
  f.szCSDVersion.clear();
  EXPECT_EQ(hx::OsVersionLines(f)[3], "  OS Name   :  ()");
}

TEST(ReportBlocks, MemoryBlockFromFixedFigures) {
  // Byte counts round to whole MB with ties to even: 1572864 (1.5 MB) gives 2, 2621440 (2.5 MB)
  // gives 2, 3670016 (3.5 MB) gives 4, and 1048575 gives 1. The load is appended to the available
  // line. Free space is 1000 / 4000 = 25.00 %.
  const Lines expected = {
      "",
      "=================================  Memory status  =================================",
      "  Memory (Total)              : 2 MB (1572864 B)",
      "  Memory (Available)          : 2 MB (2621440 B)  => Memory load : 37 %",
      "",
      "  Page(Swap)File (Total)      : 4 MB (3670016 B)",
      "  Page(Swap)File (Available)  : 1 MB (1048575 B)",
      "  Virtual Memory (Total)      : 0 MB (0 B)",
      "  Virtual Memory (Available)  : 0 MB (0 B)",
      "",
      "  Current Disk (Total)        : 0 MB (4000 B)",
      "  Current disk (Available)    : 0 MB (1000 B)  => Free space : 25.00 % ",
      kClosing,
      "",
  };
  // The two numbers are the drive's available bytes, then its total bytes, as the lines show.
  EXPECT_EQ(hx::MemoryStatusLines(hxtest::FixedMemory(), 1000, 4000), expected);

  // Figures of -1 are printed raw, and their ratio -1 / -1 gives 100.00 %.
  const Lines failedDrive = hx::MemoryStatusLines(hxtest::FixedMemory(), -1, -1);
  EXPECT_EQ(failedDrive[10], "  Current Disk (Total)        : 0 MB (-1 B)");
  EXPECT_EQ(failedDrive[11], "  Current disk (Available)    : 0 MB (-1 B)  => Free space : 100.00 % ");
}

TEST(ReportBlocks, NumberFormats) {
  // Ties go to even (524288 = 0.5 MB gives 0, 2.5 MB gives 2). -1 gives "0" with no minus sign,
  // negative sizes keep their sign, and 5368709120 needs more than 32 bits.
  const std::vector<std::pair<int64_t, std::string>> mb = {
      {0, "0"},         {524288, "0"},      {786432, "1"},       {1048576, "1"},  {1572864, "2"},
      {2621440, "2"},   {3670016, "4"},     {1048577, "1"},      {-1, "0"},       {-1572864, "-2"},
      {5368709120, "5120"},
  };
  for (const auto& [bytes, text] : mb) EXPECT_EQ(hx::FormatMB(bytes), text) << bytes;
  EXPECT_EQ(hx::FormatGeneral(64.0), "64");
  EXPECT_EQ(hx::FormatGeneral(1.5), "1.5");
  // The shortest text that reads back the value: 0.1 + 0.2 prints as 0.3, not with its seventeen
  // digits.
  EXPECT_EQ(hx::FormatGeneral(0.1 + 0.2), "0.3");
  EXPECT_EQ(hx::FormatPointer(0x10000), "00010000");
  // Uppercase hex, padded to eight digits; wider values keep every digit.
  EXPECT_EQ(hx::FormatPointer(0x7FFFFFFFEFFF), "7FFFFFFFEFFF");
  // 66.666… is rounded to two decimals, 66.67.
  EXPECT_EQ(hx::FormatTwoDecimals(200.0 / 3), "66.67");
  EXPECT_EQ(hx::FormatTwoDecimals(100), "100.00");
}

// Every block of the real machine: its line count, empty first and last lines, the exact heading and
// closing, and labels of the fixed width.
TEST(ReportBlocks, RealMachineBlocksHaveTheirShape) {
  // The default sources read this machine, so only the shape of each block is checked, not its
  // figures.
  hx::THxLogParser parser(hx::DefaultLogSources());
  struct Block {
    const char* tag;
    std::size_t lines;
    const char* heading;
    // The column just past the ": " of each label, for example 14 for "  Platform  : " (2 + 8 + 2
    // + 2 characters).
    std::size_t labelWidth;
  };
  // The line counts match the exact blocks above: 7, 16 and 14 lines.
  const Block blocks[] = {
      {"{OSVI}", 7, "===============================  OS version info  =================================", 14},
      {"{CPUI}", 16, "==================================  CPU info  =====================================", 32},
      {"{mem}", 14, "=================================  Memory status  =================================", 32},
  };
  for (const Block& b : blocks) {
    // The tag is followed by CR LF, as THLStringMsg would settle it.
    const Lines lines = parser.ParseString(std::string(b.tag) + "\r\n");
    ASSERT_EQ(lines.size(), b.lines) << b.tag;
    EXPECT_EQ(lines.front(), "");
    EXPECT_EQ(lines.back(), "");
    EXPECT_EQ(lines[1], b.heading);
    EXPECT_EQ(lines[lines.size() - 2], kClosing);
    // Skips the empty line and heading at the top and the closing and empty line at the bottom.
    for (std::size_t i = 2; i + 2 < lines.size(); ++i) {
      if (lines[i].empty() || lines[i].rfind("  (", 0) == 0) continue;  // spacer, OS version numbers
      ASSERT_GE(lines[i].size(), b.labelWidth) << lines[i];
      // ": " must end exactly at labelWidth.
      EXPECT_EQ(lines[i].substr(b.labelWidth - 2, 2), ": ") << lines[i];
    }
  }
  const Lines os = parser.ParseString("{OSVI}\r\n");
  // The real-machine name begins with "Linux (", so this run expects a Linux host.
  EXPECT_EQ(os[3].rfind("  OS Name   : Linux (", 0), 0u) << os[3];
  const Lines mem = parser.ParseString("{mem}\r\n");
  EXPECT_NE(mem[2].find(" MB ("), std::string::npos) << mem[2];
  // The real total memory must not come out as zero.
  EXPECT_NE(mem[2], "  Memory (Total)              : 0 MB (0 B)");
}

}  // namespace
