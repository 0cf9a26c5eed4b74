// The log writer thread: opens the current file, appends line lists in the ANSI code page with CR LF,
// starts new files on request, and rides out a full disk or a file deleted under it.
#include "log/log_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/code_page.h"
#include "platform/fd_io.h"
#include "platform/thread.h"

namespace hx {
namespace {

constexpr std::chrono::milliseconds kPacing(50);

// The file at `path`, the last name a new file may take, continued at its end when it is one of the
// log's own: a regular file with no other name. The log never writes through a link: a symbolic link
// is not followed, and a hard link would write into a file elsewhere. Such a link (or anything else
// but a file at that name) is removed, only the name, and a new file takes its place, so the run
// still has its log. When the name cannot be taken back (planted again at once, a folder there), no
// file is made, as for any other failure to create one.
UniqueFd ContinueLastVariant(const std::string& path) {
  UniqueFd fd = MakeUniqueFd(::open(path.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  if (fd) {
    struct stat st {};
    if (::fstat(fd.get().fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) return fd;
    fd.reset();
  } else if (errno != ELOOP && errno != ENOENT) {
    return UniqueFd();  // a file there that cannot be written: as before, no file
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return UniqueFd();
  return MakeUniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644));
}

// A new file for `base` + `ext` in `folder`, or for the first free variant of that name: an existing
// file is never emptied. `chosen` gets the name used. Other processes may read the file meanwhile.
// Every write goes to the end, so a file shortened after a failed write is continued where it ends.
UniqueFd CreateLogFile(const std::string& folder, const std::string& base, const std::string& ext,
                       std::string& chosen) {
  for (int n = 1; n <= kMaxNameVariant; ++n) {
    const std::string name = NameVariant(base, n);
    const std::string path = folder + name + ext;
    UniqueFd fd = MakeUniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644));
    if (fd) {
      chosen = name;
      return fd;
    }
    if (errno != EEXIST) return UniqueFd();
  }
  // Every variant is taken (a hundred files within one second): the last one is continued.
  chosen = NameVariant(base, kMaxNameVariant);
  return ContinueLastVariant(folder + chosen + ext);
}

// One piece of a write: the end of a line a failed write cut, the note that the previous file went
// missing, the marker of lost lines, or a line of the message.
struct Piece {
  enum Kind { LineEnd, Note, Marker, Line } kind;
  std::size_t end;  // offset in the write just past the piece's line end
};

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
  NameThisThread("hx-log-writer");
  // Once the body ends, nothing more can be delivered: line lists posted later stay with the parser.
  CloseQueueOnExit closer{queue_};
  {
    std::lock_guard<std::mutex> lock(def_mutex_);
    std::string chosen;
    UniqueFd first = CreateLogFile(hlFileDef_.path(), hlFileDef_.ddname(), hlFileDef_.ext(), chosen);
    if (first) {
      hlFileDef_.setDdname(chosen);
      Hold(std::move(first));
    }
  }
  if (!file_) {
    // "Cannot create file": shown and logged nowhere; the run goes on without a log.
    FStarted.store(false, std::memory_order_release);
    Terminate();
    return;
  }
  FExecuting.store(true, std::memory_order_release);

  THLMessageQueue::Clock::time_point notBefore{};  // the first message is taken at once
  while (!Terminated()) {
    std::optional<THLMessage> m = queue_.WaitTake(notBefore);
    if (!m) break;  // the writer object is going away
    // The marker of texts dropped before this message goes where they would have been. It is the
    // writer's line, so {LNum} does not count it.
    const THLLineList none;
    if (m->msg == HLM_LINES || m->droppedBefore > 0) {
      WriteOut(m->msg == HLM_LINES && m->lines ? *m->lines : none, m->droppedBefore);
    }
    switch (m->msg) {
      case WM_QUIT:
        Terminate();
        break;
      case HLM_ROLLOVER:
        Rollover();
        break;
      default:
        break;  // HLM_LINES is written above; HLM_LINE and unknown numbers: not sent by this program
    }
    // At most one message per 50 ms while there is work; an empty queue costs no wake-ups at all.
    notBefore = THLMessageQueue::Clock::now() + kPacing;
  }
  // Lines lost at the very end still leave their marker, if the file takes it now.
  WriteOut(THLLineList{}, 0);
  file_.reset();
}

void THxLogWriter::WriteOut(const THLLineList& lines, std::size_t droppedBefore) {
  // One count for everything lost: texts dropped before the writer and lines it could not write
  // alike stand for entries missing from the record.
  const std::size_t lost = unwritten_.load(std::memory_order_relaxed) + droppedBefore;
  if (lines.empty() && lost == 0) return;
  KeepFileInPlace();
  if (!file_) {
    unwritten_.store(lost + lines.size(), std::memory_order_release);
    return;
  }
  std::string bytes;
  std::vector<Piece> pieces;
  auto add = [&](Piece::Kind kind, const std::string& line) {
    bytes += AnsiEncode(line);
    bytes += "\r\n";
    pieces.push_back(Piece{kind, bytes.size()});
  };
  if (lineOpen_) add(Piece::LineEnd, "");
  if (!missingNote_.empty()) add(Piece::Note, missingNote_);
  if (lost > 0) add(Piece::Marker, DroppedMarker(lost));
  for (const std::string& line : lines) add(Piece::Line, line);

  const int fd = file_.get().fd;
  std::size_t done = 0;
  if (WriteAll(fd, bytes, done)) {
    unwritten_.store(0, std::memory_order_release);
    missingNote_.clear();
    lineOpen_ = false;
    return;
  }
  // A full disk (or a size limit) took only part of it: whole lines stay, the cut one is taken back,
  // and what did not fit is counted for the marker.
  std::size_t keep = 0;
  std::size_t linesKept = 0;
  bool markerSeen = false;
  bool markerKept = false;
  bool open = lineOpen_;
  for (const Piece& piece : pieces) {
    if (piece.end > done) break;
    // The marker stays only with a line after it: alone it would be followed by another one at the
    // next attempt.
    if (piece.kind == Piece::Marker) {
      markerSeen = true;
      continue;
    }
    keep = piece.end;
    open = false;
    if (piece.kind == Piece::Note) missingNote_.clear();
    if (piece.kind == Piece::Line) {
      ++linesKept;
      markerKept = markerSeen;
    }
  }
  // Every write goes to the end of the file, so the failed one began `done` bytes before where it stopped.
  const off_t stop = ::lseek(fd, 0, SEEK_CUR);
  const off_t start = stop < 0 ? -1 : stop - static_cast<off_t>(done);
  if (done > keep && (start < 0 || ::ftruncate(fd, start + static_cast<off_t>(keep)) != 0)) open = true;
  lineOpen_ = open;
  unwritten_.store((markerKept ? 0 : lost) + (lines.size() - linesKept), std::memory_order_release);
}

void THxLogWriter::Rollover() {
  const THLFileDef def = FileDef();
  if (!def.UseFileSizeLimit) return;
  // Two requests can meet here: the size check asks once a second for as long as the file it looked
  // at was at the limit. A request is obeyed only while the current file is at the limit.
  struct stat st {};
  if (file_ && ::fstat(file_.get().fd, &st) == 0 && st.st_size < static_cast<off_t>(def.LogFileMaxSize)) return;
  // A file that cannot be made (a full disk) leaves the current one in use; the size check asks again.
  StartNewFile();
}

bool THxLogWriter::StartNewFile() {
  THLFileDef next = FileDef();
  next.BuildSafeFileName(now_());
  // Made and named under the lock that pruning deletes under: pruning never finds the new file made
  // but not yet current, which it would take for an old one.
  std::lock_guard<std::mutex> lock(def_mutex_);
  std::string chosen;
  UniqueFd fresh = CreateLogFile(next.path(), next.ddname(), next.ext(), chosen);
  if (!fresh) return false;
  hlFileDef_.setDdname(chosen);
  Hold(std::move(fresh));
  return true;
}

void THxLogWriter::Hold(UniqueFd file) {
  file_ = std::move(file);
  lineOpen_ = false;
  struct stat st {};
  held_ = ::fstat(file_.get().fd, &st) == 0 ? std::optional<FileId>(FileId{st.st_dev, st.st_ino}) : std::nullopt;
}

void THxLogWriter::KeepFileInPlace() {
  // One look at the name per write: this runs for every line list.
  std::string name;
  {
    std::lock_guard<std::mutex> lock(def_mutex_);
    name = hlFileDef_.fileName();
  }
  if (file_) {
    if (!held_) return;  // the held file cannot be told apart: it goes on
    struct stat named {};
    if (::stat(name.c_str(), &named) == 0) {
      if (named.st_dev == held_->dev && named.st_ino == held_->ino) return;
    } else if (errno != ENOENT && errno != ENOTDIR) {
      return;  // cannot tell (no access for a moment): the held file goes on
    }
    // Lines written to a file nobody can find are as good as lost: a new file takes over.
    const THLFileDef def = FileDef();
    if (missingNote_.empty()) missingNote_ = "#HLFileMissing(" + def.ddname() + def.ext() + ")";
    file_.reset();
  }
  ::mkdir(FileDef().path().c_str(), 0755);  // an existing folder, or one that cannot be made: the file says
  StartNewFile();
}

}  // namespace hx
