// The log parser thread: one queued text per 50 ms through the tag language, lines on to the writer.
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

THxLogParser::~THxLogParser() { StopAndJoin(); }

THLLineList THxLogParser::ParseString(const std::string& text) {
  THLLineList lines;
  TItemList items;
  try {
    lineNumbersOff_ = false;
    items = Tokenize(text);
    HashTags(items);
    const TTagContext context{sources_, FpvLineCount, HMonitor, RMonitor};
    InterpretTags(items, context, lineNumbersOff_);
    for (const auto& item : items) {
      if (item) lines.push_back(item->sValue);
    }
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
  CloseQueueOnExit closer{queue_};
  while (!Terminated()) {
    if (std::optional<THLMessage> m = queue_.Take()) {
      if (m->msg == WM_QUIT) {
        Terminate();
      } else if (m->msg == HLM_PARSE && m->kind == kParseTextWithTags && m->text) {
        THLMessage out;
        out.msg = HLM_LINES;
        out.lines = std::make_unique<THLLineList>(ParseString(m->text->FHlMsg));
        // A refused post (the writer has ended) leaves the list here; it is freed with `out`.
        if (FWriterQueue != nullptr) FWriterQueue->Post(std::move(out));
      }
      // The request object is freed with `m`.
    }
    if (!Terminated()) queue_.Pace(kPacing);
  }
}

}  // namespace hx
