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
