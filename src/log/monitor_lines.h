// The nine one-line heap, memory and disk monitor tags ({Heap-}, {RAM--}, {Disk---} ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "log/log_sources.h"
#include "log/tag_language.h"

namespace hx {

enum class TMonitorKind : uint8_t { mkHeap, mkRam };

// Figures as a monitor hands them out. 64-bit: memory sizes of current machines overflow 32 bits.
struct THeapMRec {
  int64_t hBlocks = 0;
  int64_t hBytes = 0;
  int64_t hLoad = 0;
};

// Value source of one kind of figures, read anew on every call.
class THeapMonitor {
 public:
  explicit THeapMonitor(TMonitorKind asKind) : FKindOfVals(asKind) {}
  THeapMRec GetValues(const TLogSources& sources) const;
  TMonitorKind Kind() const { return FKindOfVals; }

 private:
  TMonitorKind FKindOfVals;
};

// The line of the given style (1, 2 or 3) for each kind of figures.
std::string HeapMonitorLine(const THeapMRec& r, int style);
std::string RamMonitorLine(const THeapMRec& r, int style);
// nullopt figures: the drive query failed.
std::string DiskMonitorLine(const std::optional<TDiskSpaceFigures>& d, int style);

// When the tag item at `index` is a monitor tag, turns it into a text item holding its line and
// returns true; otherwise leaves it alone and returns false.
bool ExpandMonitorTag(TItemList& items, std::size_t index, const TTagContext& context);

}  // namespace hx
