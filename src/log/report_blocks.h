// The three system report blocks ({OSVI}, {CPUI}, {mem}) and the number formats they print with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "log/log_sources.h"
#include "log/tag_language.h"

namespace hx {

inline constexpr uint32_t kHashOsvi = 40101;
inline constexpr uint32_t kHashCpui = 39320;
inline constexpr uint32_t kHashMem = 17818;

// Bytes in whole megabytes, an exact half going to the even neighbour.
std::string FormatMB(int64_t bytes);
// Whole units of `divisor`, rounded the same way.
int64_t RoundHalfEven(int64_t value, int64_t divisor);
// Shortest form with at most 15 significant digits; a whole number without a decimal point.
std::string FormatGeneral(double value);
// At least 8 upper-case hexadecimal digits, zero-padded.
std::string FormatPointer(uint64_t value);
std::string FormatTwoDecimals(double value);

std::vector<std::string> CpuInfoLines(const TSystemInfoFigures& f);
std::vector<std::string> OsVersionLines(const TOsVersionFigures& f);
// Drive figures of -1 stand for a failed drive query.
std::vector<std::string> MemoryStatusLines(const TMemoryStatusFigures& f, int64_t diskFree, int64_t diskTotal);

// Each replaces the message's only item, its tag, by the block: the first line in place of the tag,
// the others appended. A block that cannot be built leaves the tag and appends its "#HL" marker.
void OsVersionBlock(TItemList& items, const TLogSources& sources);
void CpuInfoBlock(TItemList& items, const TLogSources& sources);
void MemoryStatusBlock(TItemList& items, const TLogSources& sources);
// Step 0 of the interpretation: the block of the single tag that is the message's first item.
void BuildSingleTagBlock(TItemList& items, const TLogSources& sources);

}  // namespace hx
