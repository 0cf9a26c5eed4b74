// Tag language, value rows: date and time, tick count, line number and the program's own facts.
#include <cstdio>

#include "log/tag_language.h"

namespace hx {
namespace {

// The time separator is fixed: the program does not follow a regional setting for it.
constexpr char kTimeSeparator = ':';

std::string DateText(const TLocalDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

std::string TimeText(const TLocalDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d%c%02d%c%02d", t.hour, kTimeSeparator, t.minute, kTimeSeparator, t.second);
  return buf;
}

// "yyyy-mm-dd hh:mm:ss " with its trailing blank.
std::string NowText(const TLocalDateTime& t) { return DateText(t) + " " + TimeText(t) + " "; }

std::string FileNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

TLocalDateTime NowOf(const TTagContext& context) {
  return context.loggedAt ? context.loggedAt->now : context.sources.now();
}

uint32_t TickCountOf(const TTagContext& context) {
  return context.loggedAt ? context.loggedAt->tickCount : context.sources.tickCount();
}

}  // namespace

std::string GetParamsText(const TProgramFacts& facts, bool oneLine) {
  if (facts.params.empty()) return "(No params)";
  std::string out;
  for (std::size_t i = 0; i < facts.params.size(); ++i) {
    if (i > 0) out += oneLine ? ", " : "\r\n";
    out += facts.params[i];
  }
  return out;
}

std::string GetVersionText(const TProgramFacts& facts) {
  std::string out;
  for (std::size_t i = 0; i < facts.fileVersion.size(); ++i) {
    if (i > 0) out += '.';
    out += std::to_string(facts.fileVersion[i]);
  }
  return out;
}

bool TagValue(uint32_t hash, const TTagContext& context, std::string& value) {
  const TLogSources& s = context.sources;
  switch (hash) {
    case 18571:  // {dhg}
      value = NowText(NowOf(context)) + std::to_string(TickCountOf(context));
      return true;
    case 19867:  // {hms}
      value = TimeText(NowOf(context));
      return true;
    case 20389:  // {now}
      value = NowText(NowOf(context));
      return true;
    case 21641:  // {dte}
      value = DateText(NowOf(context));
      return true;
    case 21642:  // {GTC}
      value = std::to_string(TickCountOf(context));
      return true;
    case 39841:  // {LNum}: the number the first line of this message receives
      value = std::to_string(static_cast<uint64_t>(context.lineCount) + 1);
      return true;
    case 62777:  // {App_ver}
      value = GetVersionText(s.programFacts());
      return true;
    case 63019:  // {App_lfn}
      value = s.programFacts().exePath;
      return true;
    case 66094:  // {App_prm}
      value = GetParamsText(s.programFacts(), false);
      return true;
    case 77614:  // {App_prm-}
      value = GetParamsText(s.programFacts(), true);
      return true;
    case 79404:  // {App_name}
      value = FileNameOf(s.programFacts().exePath);
      return true;
    case 80181:  // {App_path}
      value = FolderOf(s.programFacts().exePath);
      return true;
    default:
      return false;
  }
}

}  // namespace hx
