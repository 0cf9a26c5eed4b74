// Parser of the paging-server program's configuration file.
#include "server_config.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

namespace hxtest {
namespace {

// Only spaces, tabs and carriage returns count as blank, so a CRLF file loses its '\r' here.
std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps std::tolower defined for UTF-8 bytes above 0x7F.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// False when the file cannot be opened or a read error occurred. An empty file gives true with
// empty bytes.
bool ReadFile(const std::filesystem::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

class Parser {
 public:
  explicit Parser(const std::filesystem::path& base_dir) : base_dir_(base_dir) {}

  void Line(std::string_view raw) {
    // Every line is counted, including blank and comment lines, so the numbers in errors match the
    // file.
    ++line_;
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') return;
    if (line.front() == '[') {
      // A lone "[" fails here too, since its last character is '['.
      if (line.back() != ']') Fail("section header without ']'");
      // Section names ignore case and blanks: "[ Zones ]" becomes "zones".
      section_ = Lower(Trim(line.substr(1, line.size() - 2)));
      if (section_ != "server" && section_ != "zones" && section_ != "notifications") {
        Fail("unknown section [" + section_ + "]");
      }
      return;
    }
    // The split is at the first '=', so a value may contain '=': "a = b=c" gives key "a" and value
    // "b=c".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) Fail("expected key = value");
    const std::string key(Trim(line.substr(0, eq)));
    const std::string value(Trim(line.substr(eq + 1)));
    if (key.empty()) Fail("empty key");
    if (section_.empty()) Fail("key outside any section");
    if (section_ == "server") {
      // Only [server] keys ignore case; zone ids and notification names keep theirs.
      Server(Lower(key), value);
    } else if (section_ == "zones") {
      // Zones keep file order, and a repeated id is accepted as another zone.
      cfg_.zones.push_back(Zone{key, value});
    } else {
      AddNotification(key, value);
    }
  }

  // Moves cfg_ out; called once, after the last line.
  ServerConfig Take() { return std::move(cfg_); }

 private:
  [[noreturn]] void Fail(const std::string& message) const {
    throw ConfigError("line " + std::to_string(line_) + ": " + message);
  }

  bool Boolean(const std::string& key, const std::string& value) const {
    const std::string v = Lower(value);
    if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
    if (v == "0" || v == "false" || v == "no" || v == "off") return false;
    // Fail is [[noreturn]], so no return is needed after it.
    Fail(key + ": not a Boolean: \"" + value + "\"");
  }

  void Server(const std::string& key, const std::string& value) {
    if (key == "accepted") {
      cfg_.accepted_text = value;  // kept as written: odd texts are the point of some demos
    } else if (key == "audioformat") {
      // Empty leaves the attribute out of the greeting altogether.
      cfg_.greeting_format = value.empty() ? std::nullopt : std::optional<std::string>(value);
    } else if (key == "pageformat") {
      cfg_.page_format = value;
    } else if (key == "rtp") {
      cfg_.page_rtp = Boolean(key, value);
    } else if (key == "busy") {
      cfg_.busy = Boolean(key, value);
    } else if (key == "notificationsenabled") {
      cfg_.notifications_enabled = Boolean(key, value);
    } else if (key == "greet") {
      cfg_.greet = Boolean(key, value);
    } else if (key == "replies") {
      cfg_.replies_enabled = Boolean(key, value);
    } else {
      Fail("unknown key \"" + key + "\" in [server]");
    }
  }

  void AddNotification(const std::string& name, const std::string& icon_path) {
    const bool duplicate = std::any_of(cfg_.notifications.begin(), cfg_.notifications.end(),
                                       [&](const Notification& n) { return n.name == name; });
    // The icon request names a notification by caption, so two of one name would be ambiguous.
    if (duplicate) Fail("notification \"" + name + "\" given twice");
    Notification n{name, {}};
    if (!icon_path.empty()) {
      // The icon path is joined onto the config file's directory. An absolute icon path replaces
      // base_dir under std::filesystem's operator/.
      const std::filesystem::path path = base_dir_ / icon_path;
      if (!ReadFile(path, n.icon)) Fail("cannot read icon file " + path.string());
    }
    cfg_.notifications.push_back(std::move(n));
  }

  std::filesystem::path base_dir_;
  ServerConfig cfg_;
  std::string section_;
  int line_ = 0;
};

}  // namespace

ServerConfig ParseServerConfig(std::string_view text, const std::filesystem::path& base_dir) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // editors like to add a BOM
  Parser parser(base_dir);
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    parser.Line(text.substr(0, nl));
    // A last line without '\n' is still parsed. A trailing '\n' ends the loop without passing an
    // empty line: "a\nb\n" gives "a" and "b".
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  return parser.Take();
}

ServerConfig LoadServerConfig(const std::filesystem::path& file) {
  std::string text;
  if (!ReadFile(file, text)) throw ConfigError(file.string() + ": cannot read the file");
  try {
    // Icons resolve against the file's directory. For a bare "demo.conf" parent_path is empty, so
    // they resolve against the current directory.
    return ParseServerConfig(text, file.parent_path());
  } catch (const ConfigError& e) {
    // The line-numbered message keeps its text and gains the file name in front.
    throw ConfigError(file.string() + ": " + e.what());
  }
}

}  // namespace hxtest
