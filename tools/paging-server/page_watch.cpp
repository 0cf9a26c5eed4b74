// The stand-in server's page lines.
#include "page_watch.h"

#include <algorithm>

namespace hxtest {
namespace {

// Joins the names as quoted, comma-separated text: {"A", "B"} gives "A", "B". An empty list reads
// "no zone" so the line still says where the page went.
std::string QuotedList(const std::vector<std::string>& names) {
  if (names.empty()) return "no zone";
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "\"" : ", \"") + name + "\"";
  return text;
}

// Adds a plural "s" unless n is exactly 1: 0 gives "0 datagrams" and 1 gives "1 datagram".
std::string Count(std::size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Only the exact texts "1" and "0" read as a flag. Any other raw text, such as a page_rtp_text
// value, is shown quoted as it stands.
std::string RtpText(const std::string& rtp) {
  if (rtp == "1") return "with RTP";
  if (rtp == "0") return "without RTP";
  return "RTP flag \"" + rtp + "\"";
}

}  // namespace

void PageWatch::SetSink(Sink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void PageWatch::Requested(const std::vector<std::string>& zones, const std::optional<std::string>& format,
                          const std::string& rtp, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // With no sink, no page is opened at all, so there is nothing for Tick or EndAll to end later.
  if (!sink_) return;
  // The busy answer opens no page, because no audio follows it.
  if (!format) {
    sink_("page refused, busy: " + QuotedList(zones));
    return;
  }
  Page page;
  // This counter is shared with the unannounced pages opened in Received, so each page line has a
  // number of its own.
  page.number = next_number_++;
  page.last = now;
  open_.push_back(page);
  sink_("page " + std::to_string(page.number) + " to " + QuotedList(zones) + ": format " + *format + " " +
        RtpText(rtp));
}

void PageWatch::Received(const std::string& source, std::size_t bytes, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!sink_) return;
  // A known sender finds its page first. Otherwise the new source goes to the earliest page still
  // without a source (open_ keeps request order), and the assignment below binds the two.
  auto page = std::find_if(open_.begin(), open_.end(), [&](const Page& p) { return p.source == source; });
  if (page == open_.end()) {
    page = std::find_if(open_.begin(), open_.end(), [](const Page& p) { return p.source.empty(); });
  }
  if (page == open_.end()) {
    // Audio that no request announced (a sender that outlived its server, say) is shown all the same.
    Page unasked;
    unasked.number = next_number_++;
    open_.push_back(unasked);
    page = std::prev(open_.end());
    sink_("page " + std::to_string(unasked.number) + " from " + source + " without a page request");
  }
  page->source = source;
  page->datagrams += 1;
  page->bytes += bytes;
  page->last = now;
}

void PageWatch::Tick(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::erase_if(open_, [&](const Page& p) {
    // With kQuiet at 2 s and kNoAudio at 10 s, a page requested at t=0 that never sends ends at
    // t=10. A page whose latest datagram came at t=3 ends at t=5.
    const bool ended = now - p.last >= (p.datagrams == 0 ? Clock::duration(kNoAudio) : Clock::duration(kQuiet));
    // End runs inside the erase predicate, so each page's end line is emitted just before that
    // page leaves open_, with mutex_ still held.
    if (ended) End(p);
    return ended;
  });
}

void PageWatch::EndAll() {
  std::lock_guard lock(mutex_);
  // Lines come out in open_ order, which is the order the pages were opened.
  for (const Page& p : open_) End(p);
  open_.clear();
}

void PageWatch::End(const Page& page) {
  sink_("page " + std::to_string(page.number) + " ended: " + Count(page.datagrams, "datagram") + ", " +
        Count(page.bytes, "byte"));
}

}  // namespace hxtest
