// Linux stand-ins for the system queries of the window: version code, NT test, heap trim, the XDG
// autostart entry and the host's IPv4 addresses.
#include "platform/system_helpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/fd_io.h"
#include "platform/system_error_text.h"
#include "platform/unique_fd.h"

namespace hx {
namespace {


std::string ConfigHome() {
  // The base-directory rules ignore a relative XDG_CONFIG_HOME.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') throw AutostartError("HOME is not set");
  return std::string(home) + "/.config";
}

// "Halvorix Paging Station" -> "halvorix-paging-station": lower-case letters and digits, every other
// run of characters one "-".
std::string EntryFileName(const std::string& name) {
  std::string out;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && std::isalnum(u)) {
      out.push_back(static_cast<char>(std::tolower(u)));
    } else if (!out.empty() && out.back() != '-') {
      out.push_back('-');
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  if (out.empty()) throw AutostartError("The name \"" + name + "\" gives no file name");
  return out + ".desktop";
}

// A desktop-entry string value: backslash and line breaks escaped so the value stays one line.
std::string EscapeValue(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The Exec key's own rules: the program path in double quotes with ", `, $ and \ escaped, and "%"
// doubled everywhere since it starts a field code.
std::string ExecLine(const std::string& program, const std::string& parameters) {
  std::string exec = "\"";
  for (const char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') exec.push_back('\\');
    if (c == '%') exec.push_back('%');
    exec.push_back(c);
  }
  exec.push_back('"');
  if (!parameters.empty()) {
    exec.push_back(' ');
    for (const char c : parameters) {
      if (c == '%') exec.push_back('%');
      exec.push_back(c);
    }
  }
  return EscapeValue(exec);
}

// A desktop-entry string value as written: "\s", "\n", "\t", "\r" and "\\" stand for their characters.
std::string UnescapeValue(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out.push_back(value[i]);
      continue;
    }
    switch (const char c = value[++i]) {
      case 's': out.push_back(' '); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '\\': out.push_back('\\'); break;
      default: out.push_back('\\'); out.push_back(c);
    }
  }
  return out;
}

// The first word of an Exec command: a quoted one up to its closing quote, a backslash taking the next
// character as it is; otherwise up to the first blank. "%%" stands for "%".
std::optional<std::string> FirstExecWord(const std::string& exec) {
  std::string word;
  if (!exec.empty() && exec[0] == '"') {
    std::size_t i = 1;
    for (; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      word.push_back(exec[i]);
    }
    if (i == exec.size()) return std::nullopt;  // no closing quote: the desktop rejects the command
  } else {
    word = exec.substr(0, exec.find_first_of(" \t"));
  }
  for (std::size_t at = word.find("%%"); at != std::string::npos; at = word.find("%%", at + 1)) word.erase(at, 1);
  if (word.empty()) return std::nullopt;
  return word;
}

// An entry's text; nullopt when it cannot be read or is larger than any entry (a few short lines).
std::optional<std::string> ReadEntryText(const std::string& path) {
  constexpr std::size_t kMaxEntryBytes = 64 * 1024;
  const UniqueFd fd = MakeUniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::nullopt;
  std::string text;
  char block[4096];
  while (text.size() <= kMaxEntryBytes) {
    const ssize_t n = ::read(fd.get().fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(block, static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// The entry's program is `program`: the same text, or an absolute path to the same file (through a link
// or a linked folder). A bare name is looked up on the desktop session's PATH, which this process cannot
// know for sure: it counts as another program, so such an entry is left alone.
bool SameProgram(const std::string& entry_program, const std::string& program) {
  if (entry_program == program) return true;
  if (!entry_program.starts_with('/')) return false;
  std::error_code ec;
  const bool same = std::filesystem::equivalent(entry_program, program, ec);
  return !ec && same;
}

// Nothing stands at the entry program's full path (a link that leads nowhere included). A bare name, or
// a path that cannot be looked at (a folder this user may not read), may still start a program.
bool ProgramGone(const std::string& entry_program) {
  if (!entry_program.starts_with('/')) return false;
  struct stat st {};
  return ::stat(entry_program.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Which entry could not be written (or deleted), where, and why.
[[noreturn]] void ThrowEntryError(const char* action, const std::string& name, const std::string& path,
                                  const std::string& why) {
  std::string text = std::string("Unable to ") + action + " the login-start entry \"" + name + "\"";
  if (!path.empty()) text += " at " + path;
  throw AutostartError(text + ": " + why);
}

std::string EntryPathFor(const char* action, const std::string& name) {
  try {
    return AutostartEntryPath(name);
  } catch (const AutostartError& e) {
    ThrowEntryError(action, name, "", e.what());
  }
}

}  // namespace

uint8_t GetWindowsVersion() {
  utsname info{};
  return uname(&info) == 0 ? 8 : 0;
}

bool IsWindowsNT() { return true; }

void TrimWorkingSet() { malloc_trim(0); }

std::string AutostartEntryPath(const std::string& name) {
  return ConfigHome() + "/autostart/" + EntryFileName(name);
}

void WriteAutostartEntry(const std::string& name, const std::string& program, const std::string& parameters) {
  const std::string path = EntryPathFor("write", name);
  const auto fail = [&](int err) { ThrowEntryError("write", name, path, SystemErrorText(err)); };
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) fail(ec.value());

  const std::string contents = "[Desktop Entry]\nType=Application\nName=" + EscapeValue(name) +
                               "\nExec=" + ExecLine(program, parameters) +
                               "\nX-GNOME-Autostart-enabled=true\n";
  // A new file beside the old one, renamed over it, so a session starting meanwhile never reads
  // half an entry.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) fail(errno);
  UniqueFd owner = MakeUniqueFd(fd);
  try {
    if (!WriteAll(fd, contents)) fail(errno);
    if (::fchmod(fd, 0644) != 0) fail(errno);
    owner.reset();
    if (::rename(temp.c_str(), path.c_str()) != 0) fail(errno);
  } catch (...) {
    owner.reset();
    ::unlink(temp.c_str());
    throw;
  }
}

void DeleteAutostartEntry(const std::string& name) {
  const std::string path = EntryPathFor("delete", name);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) ThrowEntryError("delete", name, path, SystemErrorText(errno));
}

bool AutostartEntryExists(const std::string& name) {
  try {
    struct stat st {};
    return ::stat(AutostartEntryPath(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  } catch (const std::exception&) {
    return false;  // no path can be made: no entry the desktop could find either
  }
}

std::optional<std::string> AutostartEntryProgram(const std::string& entry_text) {
  bool in_main_group = false;
  std::size_t start = 0;
  while (start < entry_text.size()) {
    std::size_t end = entry_text.find('\n', start);
    if (end == std::string::npos) end = entry_text.size();
    const std::string line = entry_text.substr(start, end - start);
    start = end + 1;
    if (line.starts_with('[')) {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group || !line.starts_with("Exec")) continue;
    // The key, then blanks, "=" and blanks around the value ("ExecFoo=" is another key).
    std::size_t at = line.find_first_not_of(' ', 4);
    if (at == std::string::npos || line[at] != '=') continue;
    at = line.find_first_not_of(' ', at + 1);
    return FirstExecWord(UnescapeValue(at == std::string::npos ? std::string() : line.substr(at)));
  }
  return std::nullopt;
}

TAutostartEntry FindAutostartEntry(const std::string& name, const std::string& program) {
  try {
    const std::string path = AutostartEntryPath(name);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      // Nothing there, or nothing that can be looked at: no entry the desktop could find either.
      return TAutostartEntry::None;
    }
    if (!S_ISREG(st.st_mode)) return TAutostartEntry::Another;
    const std::optional<std::string> text = ReadEntryText(path);
    const std::optional<std::string> starts = text ? AutostartEntryProgram(*text) : std::nullopt;
    if (!starts) return TAutostartEntry::Another;
    if (SameProgram(*starts, program)) return TAutostartEntry::ThisProgram;
    return ProgramGone(*starts) ? TAutostartEntry::Stale : TAutostartEntry::Another;
  } catch (const std::exception&) {
    return TAutostartEntry::None;  // no path can be made (no home): no entry the desktop could find
  }
}

bool IsLoopbackAddress(const std::string& dotted) {
  in_addr address{};
  return inet_pton(AF_INET, dotted.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

std::vector<std::string> OrderOwnAddresses(const std::vector<std::string>& looked_up,
                                           const std::vector<std::string>& interfaces) {
  std::vector<std::string> list;
  const auto take = [&list](const std::vector<std::string>& from, bool loopback) {
    for (const std::string& address : from) {
      if (IsLoopbackAddress(address) != loopback) continue;
      if (std::find(list.begin(), list.end(), address) == list.end()) list.push_back(address);
    }
  };
  take(looked_up, false);
  if (list.empty()) take(interfaces, false);
  if (list.empty()) {
    take(looked_up, true);
    take(interfaces, true);
  }
  return list;
}

namespace {

// The IPv4 addresses the host-name lookup gives, in its order.
std::vector<std::string> LookedUpAddresses() {
  std::vector<std::string> list;
  char host[64] = {};
  if (gethostname(host, sizeof host) != 0) return list;
  host[sizeof host - 1] = '\0';
  // The IPv4 host lookup by name, not getaddrinfo: getaddrinfo re-sorts addresses by its preference
  // rules, and the lookup's own order is the one that counts.
  hostent entry{};
  hostent* result = nullptr;
  int lookup_error = 0;
  std::vector<char> buffer(8192);
  while (gethostbyname_r(host, &entry, buffer.data(), buffer.size(), &result, &lookup_error) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (result == nullptr || result->h_addrtype != AF_INET || result->h_addr_list == nullptr) return list;
  for (char** a = result->h_addr_list; *a != nullptr; ++a) {
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, *a, text, sizeof text) != nullptr) list.emplace_back(text);
  }
  return list;
}

// The IPv4 addresses of the interfaces that are up, in the system's order.
std::vector<std::string> InterfaceAddresses() {
  std::vector<std::string> list;
  ifaddrs* first = nullptr;
  if (getifaddrs(&first) != 0) return list;
  const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(first, freeifaddrs);
  for (const ifaddrs* i = first; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_UP) == 0) continue;
    const in_addr address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    if (address.s_addr == INADDR_ANY) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, text, sizeof text) != nullptr) list.emplace_back(text);
  }
  return list;
}

}  // namespace

std::vector<std::string> GetLocalIPList() {
  try {
    const std::vector<std::string> looked_up = LookedUpAddresses();
    // The interfaces are asked only when the lookup gave nothing but loopback addresses.
    const bool lookup_enough =
        std::any_of(looked_up.begin(), looked_up.end(), [](const std::string& a) { return !IsLoopbackAddress(a); });
    return OrderOwnAddresses(looked_up, lookup_enough ? std::vector<std::string>{} : InterfaceAddresses());
  } catch (...) {
    // Out of memory while building the list.
    return {};
  }
}

}  // namespace hx
