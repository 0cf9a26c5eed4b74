// Monitor tags: heap figures from the allocator, memory figures from the system, drive figures of
// the current directory, each laid out in one of three styles.
#include "log/monitor_lines.h"

namespace hx {
namespace {

// Which source a monitor row reads: the allocator's heap figures, the system memory status, or the
// drive of the current directory.
enum class Figures { Heap, Ram, Disk };

// One monitor tag: the hash its tag item carries in iValue, the figures it shows and the style
// passed to the line builder.
struct MonitorRow {
  uint32_t hash;
  Figures figures;
  int style;
};

// Nine rows, one per kind of figures and style; a hash not listed here leaves the tag item
// untouched.
constexpr MonitorRow kRows[] = {
    {38326, Figures::Heap, 1}, {49846, Figures::Heap, 2}, {49891, Figures::Heap, 3},
    {28319, Figures::Ram, 1},  {28364, Figures::Ram, 2},  {39884, Figures::Ram, 3},
    {38084, Figures::Disk, 1}, {49604, Figures::Disk, 2}, {49649, Figures::Disk, 3},
};

std::string N(int64_t v) { return std::to_string(v); }

}  // namespace

// Heap monitors fill blocks and bytes and leave hLoad at 0; the other kind reuses the fields for
// total physical memory, available physical memory and load, the order RamMonitorLine prints them
// in.
THeapMRec THeapMonitor::GetValues(const TLogSources& sources) const {
  THeapMRec r;
  if (FKindOfVals == TMonitorKind::mkHeap) {
    const THeapFigures h = sources.heap();
    r.hBlocks = h.blocks;
    r.hBytes = h.bytes;
  } else {
    const TMemoryStatusFigures m = sources.memoryStatus();
    r.hBlocks = static_cast<int64_t>(m.dwTotalPhys);
    r.hBytes = static_cast<int64_t>(m.dwAvailPhys);
    r.hLoad = m.dwMemoryLoad;
  }
  return r;
}

// Styles 1 and 2 carry the prefix; style 3 and any other number fall to the bare "(blocks, bytes)"
// pair.
std::string HeapMonitorLine(const THeapMRec& r, int style) {
  switch (style) {
    case 1: return "[Heap monitor] : Blocks=" + N(r.hBlocks) + ", Bytes=" + N(r.hBytes) + " ;";
    case 2: return "[Heap monitor] : (" + N(r.hBlocks) + ", " + N(r.hBytes) + ")";
    default: return std::string("(").append(N(r.hBlocks)) + ", " + N(r.hBytes) + ")";
  }
}

std::string RamMonitorLine(const THeapMRec& r, int style) {
  switch (style) {
    case 1: return "[RAM  monitor] : Total=" + N(r.hBlocks) + ", Avail=" + N(r.hBytes) + ", Load=" + N(r.hLoad) + "% ;";
    case 2: return "[RAM  monitor] : (" + N(r.hBlocks) + ", " + N(r.hBytes) + ", " + N(r.hLoad) + "%)";
    default: return std::string("(").append(N(r.hBlocks)) + ", " + N(r.hBytes) + ", " + N(r.hLoad) + "%)";
  }
}

std::string DiskMonitorLine(const std::optional<TDiskSpaceFigures>& d, int style) {
  // A failed drive query gives this text whatever the style.
  if (!d) return "HL:Unable to retrieve disk space values";
  const std::string figures = N(d->freeToCaller) + ", " + N(d->totalBytes) + ", " + N(d->totalFree);
  switch (style) {
    case 1:
      return "[Disk monitor] : Available to user=" + N(d->freeToCaller) + ", Total on disk=" + N(d->totalBytes) +
             ", Free total on disk=" + N(d->totalFree) + " ;";
    case 2: return "[Disk monitor] : (" + figures + ")";
    default: return "(" + figures + ")";
  }
}

// Scans every row for the item's iValue; the listed hashes are distinct, so at most one row
// matches.
bool ExpandMonitorTag(TItemList& items, std::size_t index, const TTagContext& context) {
  TParseItem& item = *items[index];
  const MonitorRow* row = nullptr;
  for (const MonitorRow& r : kRows) {
    if (r.hash == item.iValue) row = &r;
  }
  if (row == nullptr) return false;
  std::string line;
  try {
    switch (row->figures) {
      // Figures are read anew for each tag, so two tags in one message may show different values.
      case Figures::Heap: line = HeapMonitorLine(context.heapMonitor.GetValues(context.sources), row->style); break;
      case Figures::Ram: line = RamMonitorLine(context.ramMonitor.GetValues(context.sources), row->style); break;
      case Figures::Disk: line = DiskMonitorLine(context.sources.diskSpace(), row->style); break;
    }
  } catch (...) {
    // An exception from a source or while building the line still turns the item into text: a
    // marker naming the kind of figures.
    line = row->figures == Figures::Heap ? "#HLHeap" : row->figures == Figures::Ram ? "#HLRam" : "#HLDisk";
  }
  item.kind = TParseItemKind::ikStr;
  item.isSingle = false;
  item.sValue = std::move(line);
  return true;
}

}  // namespace hx
