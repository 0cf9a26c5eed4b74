// THxLogWriter: the only thread that opens and writes the log file; takes line lists and new-file
// requests from its queue, at most one every 50 ms, and sleeps while the queue is empty. It outlives
// the failures of the file: a full disk costs the lines that did not fit, a deleted file a new one.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "log/file_def.h"
#include "log/log_messages.h"
#include "log/message_queue.h"
#include "platform/thread.h"
#include "platform/unique_fd.h"

namespace hx {

// Upper bound of the bytes of line lists waiting for the writer. Its only poster is the parser, paced
// alike, so the bound is reached only when writing lags (a slow disk) or while the log is ending; the
// parser then waits for room.
inline constexpr std::size_t kWriterQueueBytes = 2 * 1024 * 1024;

class THxLogWriter : public THxThread {
 public:
  // `now` names the new files (the local clock; tests set it back).
  explicit THxLogWriter(std::function<TLocalDateTime()> now = LocalNow);
  ~THxLogWriter() override;

  THLMessageQueue& Queue() { return queue_; }

  // The file definition is read by the size-check timer while this thread may rename it: both go
  // through the lock, and readers get a whole copy.
  THLFileDef FileDef() const;
  template <typename Edit>
  void EditFileDef(Edit&& edit) {
    std::lock_guard<std::mutex> lock(def_mutex_);
    edit(hlFileDef_);
  }

  // Deletes the file `name` of the log folder unless it is the file being written. Decided under the
  // lock a new file is started under, so the writer cannot switch to `name` before the deletion is
  // done. False when `name` is the current file; true otherwise, also when the deletion failed.
  bool RemoveUnlessCurrent(const std::string& name);

  // Set once the first file is open and the loop is about to run; never cleared.
  bool Executing() const { return FExecuting.load(std::memory_order_acquire); }
  // True from construction; cleared when the first file cannot be created.
  bool Started() const { return FStarted.load(std::memory_order_acquire); }
  // Lines lost since the file last took a write (a full disk, no file to be made); the next write
  // that works puts one marker line "#HLDropped(n)" in their place.
  std::size_t Unwritten() const { return unwritten_.load(std::memory_order_acquire); }

 protected:
  void Execute() override;

 private:
  // Writes the marker of what was lost before, then `lines`, at the end of the current file; lines
  // that do not fit are counted, and none is left cut short.
  void WriteOut(const THLLineList& lines, std::size_t droppedBefore);
  // Obeys a new-file request while the current file is at the size limit.
  void Rollover();
  // A new file named after the clock becomes the current one; false (the old one stays) when none
  // can be made.
  bool StartNewFile();
  // When the file held open is no longer the one at its name (deleted, or its folder), a new file is
  // started, its folder made again if need be; its first line tells what happened.
  void KeepFileInPlace();
  // Makes `file` the current one and remembers which file it is.
  void Hold(UniqueFd file);

  const std::function<TLocalDateTime()> now_;
  THLMessageQueue queue_;
  mutable std::mutex def_mutex_;  // the file definition, and the switch to a new file
  THLFileDef hlFileDef_;
  std::atomic<bool> FExecuting{false};
  std::atomic<bool> FStarted{true};
  // The thread body's alone.
  UniqueFd file_;
  struct FileId {
    dev_t dev;
    ino_t ino;
  };
  std::optional<FileId> held_;  // which file `file_` is, to tell whether it is still at its name
  std::string missingNote_;  // the first line the next new file owes: its predecessor went missing
  bool lineOpen_ = false;    // the file ends in a cut line that could not be taken back
  std::atomic<std::size_t> unwritten_{0};
};

}  // namespace hx
