// Runs halvorix-page as a child process for the tests (see page_runner.h).
#include "cli/support/page_runner.h"

#include <map>

#include "audio/support/audio_test_support.h"

namespace hxtest {
namespace {

std::map<std::string, std::optional<std::string>> Environment(const PageRunner& runner, const std::string& err) {
  return {{"HX_PAGE_CWD", runner.Cwd().string()},
          {"HX_PAGE_ERR", err},
          {"HOME", (runner.Folder() / "home").string()},
          {"XDG_DATA_HOME", runner.DataHome().string()}};
}

// The shell only sets the folder and the stderr file, then becomes the program (same pid, so a signal
// sent to the child reaches the program itself).
// `redirect` is shell text for the program's stdout (">/dev/full", ">&-"); empty: the runner's file.
std::vector<std::string> Command(const std::vector<std::string>& args, const std::string& redirect = "") {
  std::vector<std::string> argv = {
      "/bin/sh", "-c", "cd \"$HX_PAGE_CWD\" && exec \"$0\" \"$@\" 2>\"$HX_PAGE_ERR\" " + redirect, HX_PAGE_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

PageRunner::PageRunner() {
  std::filesystem::create_directories(Cwd());
  std::filesystem::create_directories(DataHome());
  std::filesystem::create_directories(Folder() / "home");
}

std::vector<std::string> PageRunner::ServerArgs(const PagingServer& server) {
  return {"--server", "127.0.0.1", "--port", std::to_string(server.TcpPort()), "--udp-port",
          std::to_string(server.UdpPort())};
}

std::vector<std::string> PageRunner::With(const PagingServer& server, const std::vector<std::string>& args) {
  std::vector<std::string> all = ServerArgs(server);
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

PageRun PageRunner::Run(const std::vector<std::string>& args, std::chrono::milliseconds timeout,
                        const std::string& redirect) {
  const auto start = std::chrono::steady_clock::now();
  const std::unique_ptr<ChildProcess> child = Start(args, redirect);
  PageRun run;
  run.status = child->WaitExit(timeout);
  run.took = std::chrono::steady_clock::now() - start;
  run.out = Out();
  run.err = Err();
  return run;
}

std::unique_ptr<ChildProcess> PageRunner::Start(const std::vector<std::string>& args, const std::string& redirect) {
  std::filesystem::remove(Folder() / "out");  // the child appends to its output file
  return std::make_unique<ChildProcess>(Command(args, redirect), Environment(*this, (Folder() / "err").string()),
                                        (Folder() / "out").string());
}

std::string PageRunner::Out() const { return ReadFileBytes(Folder() / "out"); }
std::string PageRunner::Err() const { return ReadFileBytes(Folder() / "err"); }

PageRun PageRunner::RunOnTerminal(const std::vector<std::string>& args) {
  std::string command = "cd " + Quote(Cwd()) + " && exec " + Quote(HX_PAGE_EXE);
  for (const std::string& arg : args) command += " " + Quote(arg);
  std::filesystem::remove(Folder() / "terminal");
  // script gives the program a terminal for stdout and stderr alike and copies what it shows to its own stdout.
  ChildProcess child({"script", "-qfec", command, "/dev/null"},
                     {{"HOME", (Folder() / "home").string()}, {"XDG_DATA_HOME", DataHome().string()}},
                     (Folder() / "terminal").string());
  PageRun run;
  run.status = child.WaitExit(std::chrono::seconds(30));
  run.out = ReadFileBytes(Folder() / "terminal");
  return run;
}

}  // namespace hxtest
