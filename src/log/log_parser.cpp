// The log parser thread: at most one queued text per 50 ms through the tag language, lines on to the
// writer; asleep while nothing is queued.
#include "log/log_parser.h"

#include <chrono>

#include "log/tag_language.h"

namespace hx {
namespace {

constexpr std::chrono::milliseconds kPacing(50);

struct CloseQueueOnExit {
  THLMessageQueue& queue;
  ~CloseQueueOnExit() { queue.Close(); }
};

}  // namespace

THxLogParser::THxLogParser(TLogSources sources)
    : THxThread(Release::ByOwner), sources_(std::move(sources)), queue_(kParserQueueCapacity) {
  FStarted.store(true, std::memory_order_release);
}

THxLogParser::~THxLogParser() {
  // The body may be asleep on its queue: wake it for good before joining.
  Terminate();
  queue_.Interrupt();
  StopAndJoin();
}

THLLineList THxLogParser::ParseString(const std::string& text) {
  THLLineList lines;
  TItemList items;
  try {
    lineNumbersOff_ = false;
    TOutputBudget budget;
    items = Tokenize(text, budget);
    HashTags(items);
    const TTagContext context{sources_, FpvLineCount, HMonitor, RMonitor};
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
  NameLogThread("hx-log-parser");
  CloseQueueOnExit closer{queue_};
  THLMessageQueue::Clock::time_point notBefore{};  // the first message is taken at once
  while (!Terminated()) {
    std::optional<THLMessage> m = queue_.WaitTake(notBefore);
    if (!m) break;  // the parser object is going away
    if (m->msg == WM_QUIT) {
      Terminate();
    } else if (m->msg == HLM_PARSE && m->kind == kParseTextWithTags && m->text) {
      THLMessage out;
      out.msg = HLM_LINES;
      out.lines = std::make_unique<THLLineList>(ParseString(m->text->FHlMsg));
      // A refused post (the writer has ended) leaves the list here; it is freed with `out`.
      if (FWriterQueue != nullptr) FWriterQueue->Post(std::move(out));
    }
    // The request object is freed with `m`. At most one text per 50 ms while there is work.
    m.reset();
    notBefore = THLMessageQueue::Clock::now() + kPacing;
  }
}

}  // namespace hx
