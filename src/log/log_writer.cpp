// The log writer thread: opens the current file, appends line lists in the ANSI code page with CR LF,
// starts new files on request, and ends quietly at the first failure.
#include "log/log_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/code_page.h"
#include "platform/fd_io.h"

namespace hx {
namespace {

constexpr std::chrono::milliseconds kPacing(50);

// A new empty file for reading and writing. Other processes may read it while the program runs.
UniqueFd CreateLogFile(const std::string& name) {
  return MakeUniqueFd(::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

// All lines in one write: each in the ANSI code page and ended by CR LF.
bool WriteLines(int fd, const THLLineList& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += AnsiEncode(line);
    bytes += "\r\n";
  }
  return WriteAll(fd, bytes);
}

struct CloseQueueOnExit {
  THLMessageQueue& queue;
  ~CloseQueueOnExit() { queue.Close(); }
};

}  // namespace

THxLogWriter::THxLogWriter(std::function<TLocalDateTime()> now)
    : THxThread(Release::ByOwner), now_(std::move(now)), queue_(kWriterQueueBytes) {}

THxLogWriter::~THxLogWriter() {
  // The body may be asleep on its queue: wake it for good before joining.
  Terminate();
  queue_.Interrupt();
  StopAndJoin();
}

THLFileDef THxLogWriter::FileDef() const {
  std::lock_guard<std::mutex> lock(def_mutex_);
  return hlFileDef_;
}

bool THxLogWriter::RemoveUnlessCurrent(const std::string& name) {
  std::lock_guard<std::mutex> lock(def_mutex_);
  if (name == hlFileDef_.ddname() + hlFileDef_.ext()) return false;
  std::remove((hlFileDef_.path() + name).c_str());  // a failure is tried again on the next check
  return true;
}

void THxLogWriter::Execute() {
  NameLogThread("hx-log-writer");
  // Once the body ends, nothing more can be delivered: line lists posted later stay with the parser.
  CloseQueueOnExit closer{queue_};
  UniqueFd file = CreateLogFile(FileDef().fileName());
  if (!file) {
    // "Cannot create file": shown and logged nowhere; the run goes on without a log.
    FStarted.store(false, std::memory_order_release);
    Terminate();
    return;
  }
  ::lseek(file.get().fd, 0, SEEK_END);
  FExecuting.store(true, std::memory_order_release);

  THLMessageQueue::Clock::time_point notBefore{};  // the first message is taken at once
  while (!Terminated()) {
    std::optional<THLMessage> m = queue_.WaitTake(notBefore);
    if (!m) break;  // the writer object is going away
    // The marker of texts dropped before this message goes where they would have been; a failed
    // write ends the writer like any other. It is the writer's line, so {LNum} does not count it.
    if (m->droppedBefore > 0 && !WriteLines(file.get().fd, THLLineList{DroppedMarker(m->droppedBefore)})) break;
    bool ok = true;
    switch (m->msg) {
      case WM_QUIT:
        Terminate();
        break;
      case HLM_LINES:
        if (m->lines) ok = WriteLines(file.get().fd, *m->lines);
        break;
      case HLM_ROLLOVER:
        ok = Rollover(file);
        break;
      default:
        break;  // HLM_LINE and unknown numbers: not sent by this program
    }
    // A write or a new file that fails (full disk, folder gone) ends the writer without a word.
    if (!ok) break;
    // At most one message per 50 ms while there is work; an empty queue costs no wake-ups at all.
    notBefore = THLMessageQueue::Clock::now() + kPacing;
  }
}

bool THxLogWriter::Rollover(UniqueFd& file) {
  THLFileDef next = FileDef();
  if (!next.UseFileSizeLimit) return true;
  const std::string current = next.fileName();
  // Two requests can meet here: the size check asks once a second for as long as the file it looked
  // at was at the limit. A request is obeyed only while the current file is at the limit, and not
  // while the new date-time name would be the current one (within the same second): that would
  // empty the file just started. The size check asks again on its next tick.
  struct stat st {};
  if (::fstat(file.get().fd, &st) == 0 && st.st_size < static_cast<off_t>(next.LogFileMaxSize)) return true;
  next.BuildSafeFileName(now_());
  if (next.fileName() == current) return true;

  file.reset();
  // Made and named under the lock that pruning deletes under: pruning never finds the new file made
  // but not yet current, which it would take for an old one when a clock set back makes its name
  // sort first.
  std::lock_guard<std::mutex> lock(def_mutex_);
  UniqueFd fresh = CreateLogFile(next.fileName());
  if (!fresh) return false;
  hlFileDef_.setDdname(next.ddname());
  file = std::move(fresh);
  return true;
}

}  // namespace hx
