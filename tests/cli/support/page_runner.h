// Runs halvorix-page as a child process for the tests: in a folder of its own (current folder, HOME and
// XDG_DATA_HOME all inside a temporary folder), its stdout and stderr kept apart.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "paging_server.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace hxtest {

struct PageRun {
  std::optional<int> status;
  std::string out, err;
  std::chrono::steady_clock::duration took{};
};

class PageRunner {
 public:
  PageRunner();

  const std::filesystem::path& Folder() const { return dir_.path(); }
  std::filesystem::path Cwd() const { return dir_.path() / "cwd"; }
  std::filesystem::path DataHome() const { return dir_.path() / "data"; }
  // --server, --port and --udp-port of the stand-in server.
  static std::vector<std::string> ServerArgs(const PagingServer& server);
  // `server`'s arguments followed by `args`.
  static std::vector<std::string> With(const PagingServer& server, const std::vector<std::string>& args);

  // Runs to the end (bounded) and returns what it said. `redirect`: shell text that sends its stdout
  // elsewhere (">/dev/full", ">&-" to close it); empty: to the file Out() reads.
  PageRun Run(const std::vector<std::string>& args, std::chrono::milliseconds timeout = std::chrono::seconds(30),
              const std::string& redirect = "");
  // Starts it and returns at once; Out() and Err() read what it has said so far.
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args, const std::string& redirect = "");
  std::string Out() const;
  std::string Err() const;
  // Runs it on a pseudo-terminal (script(1)) and returns everything the terminal showed.
  PageRun RunOnTerminal(const std::vector<std::string>& args);

 private:
  TempDir dir_;
};

}  // namespace hxtest
