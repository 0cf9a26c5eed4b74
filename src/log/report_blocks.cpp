// The processor, system version and memory report blocks, line by line, from the figures given.
#include "log/report_blocks.h"

#include <charconv>
#include <cstdio>

namespace hx {
namespace {

// Built on each use: the log runs until static destruction, so it may not rely on static objects.
std::string Closing() { return std::string(83, '='); }

// Each block picks its widths so that the heading spans 83 characters like Closing: 34 + 2 + 8
// ("CPU info") + 2 + 37 = 83.
std::string Heading(int before, const char* name, int after) {
  return std::string(static_cast<std::size_t>(before), '=') + "  " + name + "  " +
         std::string(static_cast<std::size_t>(after), '=');
}

// Two blanks, the name padded to 28 characters, a colon and a blank: 32 characters.
std::string Label(const std::string& name) {
  // A name of 28 characters or more is not cut, so its value starts past column 32.
  std::string out = "  " + name;
  if (name.size() < 28) out.append(28 - name.size(), ' ');
  return out + ": ";
}

// Codes 0 to 8 index the table; any higher code gets the UNKNOWN name.
const char* ArchitectureName(uint16_t architecture) {
  static const char* const kNames[] = {
      "PROCESSOR_ARCHITECTURE_INTEL", "PROCESSOR_ARCHITECTURE_MIPS",  "PROCESSOR_ARCHITECTURE_ALPHA",
      "PROCESSOR_ARCHITECTURE_PPC",   "PROCESSOR_ARCHITECTURE_SHX",   "PROCESSOR_ARCHITECTURE_ARM",
      "PROCESSOR_ARCHITECTURE_IA64",  "PROCESSOR_ARCHITECTURE_ALPHA64", "PROCESSOR_ARCHITECTURE_MSIL"};
  return architecture < std::size(kNames) ? kNames[architecture] : "PROCESSOR_ARCHITECTURE_UNKNOWN";
}

// An unlisted type gives an empty name, so its line ends in the number followed by "()".
const char* ProcessorTypeName(uint32_t type) {
  switch (type) {
    case 386: return "Intel 386";
    case 486: return "Intel 486";
    case 586: return "Intel Pentium";
    case 601: return "PPC 601";
    case 603: return "PPC 603";
    case 604: return "PPC 604";
    case 620: return "PPC 620";
    case 860: return "Intel 860";
    case 2000: return "MIPS R2000";
    case 3000: return "MIPS R3000";
    case 4000: return "MIPS R4000";
    case 21064: return "ALPHA 21064";
    default: return "";
  }
}

// An unlisted level gives a single blank, which still separates the number from the family text
// appended after it.
const char* LevelName(uint16_t level) {
  switch (level) {
    case 3: return " (Intel 80386) ";
    case 4: return " (Intel 80486) ";
    case 5: return " (Intel Pentium) ";
    default: return " ";
  }
}

// An unlisted platform id leaves the text after the "Platform  :" label empty.
const char* PlatformText(uint32_t platformId) {
  switch (platformId) {
    case 0: return "Win32s under Windows 3.x";
    case 1: return "Windows 95, Windows 98, or Windows Me.";
    case 2: return "Windows NT, Windows 2000, Windows XP, or Windows Server 2003 family.";
    default: return "";
  }
}

// The historical name table applies to the historical platforms only: read against it, the version
// numbers of another system (Linux 5.1, say) would name a system that is not running.
std::string OsName(const TOsVersionFigures& f) {
  if (f.dwPlatformId > 2) return f.systemName;
  const uint32_t major = f.dwMajorVersion;
  const uint32_t minor = f.dwMinorVersion;
  // Only majors 3, 4 and 5 are named; for major 4 with minor 0 the platform id decides (2 is NT
  // 4.0, else Windows 95), and any unlisted pair falls through to an empty name.
  if (major == 3) return minor == 51 ? "Windows NT 3.51" : "Unknown (NT 3.X ?)";
  if (major == 4) {
    if (minor == 0) return f.dwPlatformId == 2 ? "Windows NT 4.0" : "Windows 95";
    if (minor == 10) return "Windows 98";
    if (minor == 90) return "Windows Me";
    return "";
  }
  if (major == 5) {
    if (minor == 0) return "Windows 2000";
    if (minor == 1) return "Windows XP";
    if (minor == 2) return "Windows Server 2003 family";
  }
  return "";
}

// Whole megabytes rounded half to even, then the exact byte count.
std::string Bytes(uint64_t bytes) {
  return FormatMB(static_cast<int64_t>(bytes)) + " MB (" + std::to_string(bytes) + " B)";
}

}  // namespace

// Truncating division, then one step away from zero when the remainder is more than half the
// divisor, or exactly half with an odd quotient. With a positive divisor: 3/2 gives 2, 5/2 gives
// 2, -3/2 gives -2.
int64_t RoundHalfEven(int64_t value, int64_t divisor) {
  int64_t q = value / divisor;
  const int64_t r = value % divisor;  // same sign as value
  const int64_t twice = 2 * (r < 0 ? -r : r);
  const int64_t step = value < 0 ? -1 : 1;
  if (twice > divisor || (twice == divisor && q % 2 != 0)) q += step;
  return q;
}

// 1572864 bytes (1.5 MB) round up to "2", and 2621440 bytes (2.5 MB) round down to "2".
std::string FormatMB(int64_t bytes) { return std::to_string(RoundHalfEven(bytes, 1048576)); }

// Shortest text with at most 15 significant digits: 64.0 becomes "64", 0.5 stays "0.5".
std::string FormatGeneral(double value) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  return std::string(buf, res.ptr);
}

// Uppercase hex padded to at least eight digits: 65536 becomes "00010000"; wider values keep all
// their digits.
std::string FormatPointer(uint64_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(value));
  return buf;
}

// Fixed notation with exactly two decimals: 25.0 becomes "25.00".
std::string FormatTwoDecimals(double value) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  return std::string(buf, res.ptr);
}

std::vector<std::string> CpuInfoLines(const TSystemInfoFigures& f) {
  std::string family;
  // Only the Intel architecture code gets the family suffix; the revision's high byte is the model
  // and its low byte the stepping, so 3850 gives Model 15 Stepping 10.
  if (f.wProcessorArchitecture == kArchitectureIntel) {
    family = "(x86 Family " + std::to_string(f.wProcessorLevel) + " Model " +
             std::to_string(f.wProcessorRevision >> 8) + " Stepping " + std::to_string(f.wProcessorRevision & 255) +
             ")";
  }
  // An empty registry speed shows as "n/a" rather than " MHz".
  const std::string speed = f.speedMHz.empty() ? "n/a" : f.speedMHz + " MHz";
  std::string vendor = std::to_string(f.dwOemId);
  if (!f.vendorIdentifier.empty()) vendor += " (" + f.vendorIdentifier + ")";
  // Each block begins and ends with an empty line; ReplaceWithBlock turns every line after the
  // first into an item of its own.
  return {
      "",
      Heading(34, "CPU info", 37),
      Label("Architecture") + std::to_string(f.wProcessorArchitecture) + " (" +
          ArchitectureName(f.wProcessorArchitecture) + ")",
      Label("OEM ID (vendor)") + vendor,
      Label("Active processor mask") + std::to_string(f.dwActiveProcessorMask),
      Label("Number of processors") + std::to_string(f.dwNumberOfProcessors),
      Label("Processor type") + std::to_string(f.dwProcessorType) + " (" + ProcessorTypeName(f.dwProcessorType) + ")",
      Label("Processor level") + std::to_string(f.wProcessorLevel) + LevelName(f.wProcessorLevel) + family,
      Label("Speed (registry)") + speed,
      Label("VMem allocation granularity") + FormatGeneral(f.dwAllocationGranularity / 1024.0) + " KB (" +
          std::to_string(f.dwAllocationGranularity) + " B)",
      Label("ProcessorRevision") + std::to_string(f.wProcessorRevision),
      Label("Page size") + std::to_string(RoundHalfEven(f.dwPageSize, 1024)) + " KB (" +
          FormatGeneral(f.dwPageSize) + " B)",
      Label("Minimum application address") + FormatPointer(f.lpMinimumApplicationAddress),
      Label("Maximum application address") + FormatPointer(f.lpMaximumApplicationAddress),
      Closing(),
      "",
  };
}

std::vector<std::string> OsVersionLines(const TOsVersionFigures& f) {
  // The product suite is shown in parentheses only when known; below, the service-pack text is cut
  // to 128 characters and the build number keeps its low 16 bits, so 68136 shows as 2600.
  const std::string suite = f.productSuite.empty() ? std::string() : "(" + f.productSuite + ")";
  return {
      "",
      Heading(31, "OS version info", 33),
      std::string("  Platform  : ") + PlatformText(f.dwPlatformId),
      "  OS Name   : " + OsName(f) + " (" + f.szCSDVersion.substr(0, 128) + ")" + suite,
      "  (Major Version[ " + std::to_string(f.dwMajorVersion) + " ]  Minor Version[ " +
          std::to_string(f.dwMinorVersion) + " ] Build Number[ " + std::to_string(f.dwBuildNumber & 0xFFFF) +
          " ]  Platform ID[ " + std::to_string(f.dwPlatformId) + " ])",
      Closing(),
      "",
  };
}

// The disk figures come separately from the memory figures; for a drive with 25 bytes free of 100
// the line ends "25.00 %".
std::vector<std::string> MemoryStatusLines(const TMemoryStatusFigures& f, int64_t diskFree, int64_t diskTotal) {
  // A drive reporting no size at all gets 0 % rather than a division by zero.
  const double freePercent =
      diskTotal == 0 ? 0.0 : static_cast<double>(diskFree) / static_cast<double>(diskTotal) * 100.0;
  return {
      "",
      Heading(33, "Memory status", 33),
      Label("Memory (Total)") + Bytes(f.dwTotalPhys),
      Label("Memory (Available)") + Bytes(f.dwAvailPhys) + "  => Memory load : " + std::to_string(f.dwMemoryLoad) +
          " %",
      "",
      Label("Page(Swap)File (Total)") + Bytes(f.dwTotalPageFile),
      Label("Page(Swap)File (Available)") + Bytes(f.dwAvailPageFile),
      Label("Virtual Memory (Total)") + Bytes(f.dwTotalVirtual),
      Label("Virtual Memory (Available)") + Bytes(f.dwAvailVirtual),
      "",
      Label("Current Disk (Total)") + FormatMB(diskTotal) + " MB (" + std::to_string(diskTotal) + " B)",
      Label("Current disk (Available)") + FormatMB(diskFree) + " MB (" + std::to_string(diskFree) + " B)" +
          "  => Free space : " + FormatTwoDecimals(freePercent) + " % ",
      Closing(),
      "",
  };
}

namespace {

// Turns the tag item, which must be the list's first, into the block's first line and appends the
// rest, so a block of n lines grows the list by n - 1. If building throws, the tag item stays as
// it is and one item holding `marker` is appended after it.
template <typename Build>
void ReplaceWithBlock(TItemList& items, const char* marker, Build build) {
  TParseItem& tag = *items.front();
  std::vector<std::string> lines;
  try {
    lines = build();
  } catch (...) {
    auto failed = std::make_unique<TParseItem>();
    failed->sValue = marker;
    items.push_back(std::move(failed));
    return;
  }
  tag.kind = TParseItemKind::ikStr;
  tag.isSingle = false;
  tag.sValue = std::move(lines.front());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto line = std::make_unique<TParseItem>();
    line->sValue = std::move(lines[i]);
    items.push_back(std::move(line));
  }
}

}  // namespace

// The figures are read when the tag is expanded, not when the message was added.
void OsVersionBlock(TItemList& items, const TLogSources& sources) {
  ReplaceWithBlock(items, "#HLOSVersionInfo", [&] { return OsVersionLines(sources.osVersion()); });
}

void CpuInfoBlock(TItemList& items, const TLogSources& sources) {
  ReplaceWithBlock(items, "#HLCPUInfo", [&] { return CpuInfoLines(sources.systemInfo()); });
}

void MemoryStatusBlock(TItemList& items, const TLogSources& sources) {
  ReplaceWithBlock(items, "#HLOSMemoryStatus", [&] {
    // The disk figures are read once and both taken from that one reading; a failed query passes
    // -1 for each.
    const std::optional<TDiskSpaceFigures> disk = sources.diskSpace();
    return MemoryStatusLines(sources.memoryStatus(), disk ? disk->freeToCaller : -1, disk ? disk->totalBytes : -1);
  });
}

// Needs a non-empty list whose first item is the tag; its hash in iValue picks the block.
void BuildSingleTagBlock(TItemList& items, const TLogSources& sources) {
  TParseItem& tag = *items.front();
  switch (tag.iValue) {
    case kHashOsvi: OsVersionBlock(items, sources); break;
    case kHashCpui: CpuInfoBlock(items, sources); break;
    case kHashMem: MemoryStatusBlock(items, sources); break;
    default:
      // The ruler, timer, heap, disk and memory reports are not built by this program; a message that
      // begins with one still yields a line.
      tag.kind = TParseItemKind::ikStr;
      tag.isSingle = false;
      // The tag's text is kept inside the marker, so the message still yields one line in its
      // place.
      tag.sValue = "#HLTag(" + tag.sValue + ")";
      break;
  }
}

}  // namespace hx
