// The log parser thread: at most one queued text per 50 ms through the tag language, lines on to the
// writer; asleep while nothing is queued.
#include "log/log_parser.h"

#include <chrono>

#include "log/tag_language.h"
#include "platform/thread.h"

namespace hx {
namespace {

constexpr std::chrono::milliseconds kPacing(50);

struct CloseQueueOnExit {
  THLMessageQueue& queue;
  ~CloseQueueOnExit() { queue.Close(); }
};

// The bytes the lines take in the file, each with its CR LF.
std::size_t FileBytes(const THLLineList& lines) {
  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + 2;
  return bytes;
}

}  // namespace

THxLogParser::THxLogParser(TLogSources sources)
    : THxThread(Release::ByOwner), sources_(std::move(sources)), queue_(kParserQueueBytes) {
  FStarted.store(true, std::memory_order_release);
}

THxLogParser::~THxLogParser() {
  // The body may be asleep on its queue: wake it for good before joining.
  Terminate();
  queue_.Interrupt();
  StopAndJoin();
}

THLLineList THxLogParser::ParseString(const std::string& text, const TLoggedAt* loggedAt) {
  THLLineList lines;
  TItemList items;
  try {
    lineNumbersOff_ = false;
    TOutputBudget budget;
    items = Tokenize(text, budget);
    HashTags(items);
    const TTagContext context{sources_, FpvLineCount, HMonitor, RMonitor, loggedAt};
    InterpretTags(items, context, lineNumbersOff_, budget);
    for (const auto& item : items) {
      if (item) lines.push_back(item->sValue);
    }
    if (budget.exceeded) lines.push_back(kTruncatedMarker);
  } catch (...) {
    try {
      lines.push_back("#HLParserSTR(" + text + ")");
    } catch (...) {
    }
  }
  NumberLines(lines);
  FreeItems(items);
  return lines;
}

void THxLogParser::Execute() {
  NameThisThread("hx-log-parser");
  CloseQueueOnExit closer{queue_};
  THLMessageQueue::Clock::time_point notBefore{};  // the first message is taken at once
  while (!Terminated()) {
    std::optional<THLMessage> m = queue_.WaitTake(notBefore);
    if (!m) break;  // the parser object is going away
    carriedDrops_ += m->droppedBefore;
    THLMessage out;
    out.msg = HLM_LINES;
    if (m->msg == WM_QUIT) {
      Terminate();
    } else if (m->msg == HLM_PARSE && m->kind == kParseTextWithTags && m->text) {
      const bool ending = queue_.Draining();
      // The end's backlog is bounded by bytes rather than spread over new files: no size check runs
      // any more, and new files past the five kept would only prune the run's earlier logs.
      if (ending && endBytes_ >= kEndBacklogBytes) {
        ++carriedDrops_;
      } else {
        const std::optional<TLoggedAt>& at = m->text->FLoggedAt;
        out.lines = std::make_unique<THLLineList>(ParseString(m->text->FHlMsg, at ? &*at : nullptr));
        if (ending) endBytes_ += FileBytes(*out.lines);
      }
    }
    // Drops travel with the next list; at the end, on a list of their own.
    if (out.lines || (carriedDrops_ > 0 && m->msg == WM_QUIT)) {
      out.droppedBefore = carriedDrops_;
      carriedDrops_ = 0;
      // A writer that lags holds the parser here, so texts wait in the parser's bounded queue and
      // are counted there when it is full. A refused post (the writer has ended) leaves the list
      // here; it is freed with `out`.
      if (FWriterQueue != nullptr) FWriterQueue->PostWaiting(std::move(out));
    }
    // The request object is freed with `m`. At most one text per 50 ms while there is work.
    m.reset();
    notBefore = THLMessageQueue::Clock::now() + kPacing;
  }
}

}  // namespace hx
