// The settings file's INI layer: parsing into lines, profile-style reads and in-place writes.
#include "session/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/code_page.h"
#include "platform/fd_io.h"
#include "platform/unique_fd.h"

namespace hx {
namespace {

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The name of a "[Name]" line; a line without the closing bracket still names its section.
std::optional<std::string_view> SectionName(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  const std::string_view inner = t.substr(1);
  return Trim(inner.substr(0, inner.find(']')));
}

// The key of a "key=value" line; comments (";") and lines without "=" have none.
std::optional<std::string_view> KeyName(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
  const auto eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return Trim(t.substr(0, eq));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int32_t> ParseIniInteger(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    i += 1;
  }
  if (i == text.size()) return std::nullopt;
  const uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
    value = value * base + static_cast<unsigned>(digit);
    if (value > limit) return std::nullopt;
  }
  uint32_t bits = static_cast<uint32_t>(value);
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

void TIniFile::Parse(std::string_view contents) {
  lines_.clear();
  // The mark is no part of the first line: left there, it would hide the first section's name.
  utf8_ = contents.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark;
  if (utf8_) contents.remove_prefix(kUtf8ByteOrderMark.size());
  std::size_t pos = 0;
  while (pos < contents.size()) {
    const auto nl = contents.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines_.push_back({std::string(contents.substr(pos)), ""});
      break;
    }
    const bool crlf = nl > pos && contents[nl - 1] == '\r';
    const std::size_t text_end = crlf ? nl - 1 : nl;
    lines_.push_back({std::string(contents.substr(pos, text_end - pos)), crlf ? "\r\n" : "\n"});
    pos = nl + 1;
  }
}

bool TIniFile::LoadFile(const std::string& path) {
  lines_.clear();
  utf8_ = false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  Parse(contents);
  return true;
}

bool TIniFile::UpdateFile(const std::string& path) const {
  // Write through a link to the file it names, and keep the mode of the file replaced.
  std::filesystem::path target = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::error_code ec;
    target = std::filesystem::weakly_canonical(target, ec);
    if (ec) return false;
  }
  mode_t mode = 0644;
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || ::access(target.c_str(), W_OK) != 0) return false;
    mode = st.st_mode & 07777;
  }
  std::string temp = target.string() + ".XXXXXX";
  UniqueFd fd = MakeUniqueFd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return false;
  const bool written = WriteAll(fd.get().fd, Contents()) && ::fchmod(fd.get().fd, mode) == 0;
  const bool closed = ::close(fd.release().fd) == 0;
  if (written && closed && ::rename(temp.c_str(), target.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

std::optional<std::size_t> TIniFile::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto name = SectionName(lines_[i].text);
    if (name && EqualsNoCase(*name, section)) return i;
  }
  return std::nullopt;
}

std::size_t TIniFile::SectionEnd(std::size_t header) const {
  std::size_t i = header + 1;
  while (i < lines_.size() && !SectionName(lines_[i].text)) ++i;
  return i;
}

std::optional<std::size_t> TIniFile::FindKey(std::size_t header, std::string_view key) const {
  const std::size_t end = SectionEnd(header);
  for (std::size_t i = header + 1; i < end; ++i) {
    const auto name = KeyName(lines_[i].text);
    if (name && EqualsNoCase(*name, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::string_view> TIniFile::RawValue(std::string_view section, std::string_view key) const {
  const auto header = FindSection(section);
  if (!header) return std::nullopt;
  const auto line = FindKey(*header, key);
  if (!line) return std::nullopt;
  const std::string_view text = lines_[*line].text;
  return Trim(text.substr(text.find('=') + 1));
}

void TIniFile::SetRawValue(std::string_view section, std::string_view key, const std::string& raw) {
  const std::string key_line = std::string(key) + "=" + raw;
  const auto header = FindSection(section);
  if (!header) {
    if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = "\r\n";
    lines_.push_back({std::string("[").append(section).append("]"), "\r\n"});
    lines_.push_back({key_line, "\r\n"});
    return;
  }
  if (const auto line = FindKey(*header, key)) {
    // Only the value changes: the key's spelling and the blanks around the value stay.
    std::string& text = lines_[*line].text;
    const std::size_t after_eq = text.find('=') + 1;
    std::size_t start = text.find_first_not_of(" \t", after_eq);
    if (start == std::string::npos) start = text.size();
    const std::size_t last = text.find_last_not_of(" \t");
    const std::size_t end = (last == std::string::npos || last < start) ? start : last + 1;
    text.replace(start, end - start, raw);
    return;
  }
  // A new key goes after the section's last key, so blank lines and a comment heading the next
  // section stay where they were.
  std::size_t after = *header;
  const std::size_t end = SectionEnd(*header);
  for (std::size_t i = *header + 1; i < end; ++i) {
    if (KeyName(lines_[i].text)) after = i;
  }
  if (lines_[after].end.empty()) lines_[after].end = "\r\n";
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after + 1), Line{key_line, "\r\n"});
}

// A file whose editor marked it as UTF-8 is UTF-8 text: read in the code page, every accented letter
// would come back as two characters, and written in it, the editor would show them wrongly. A value
// in such a file that is not UTF-8 after all was typed in the code page, and is read so.
std::string TIniFile::Decode(std::string_view raw) const {
  if (utf8_ && IsWellFormedUtf8(raw)) return std::string(raw);
  return AnsiDecode(raw);
}

std::string TIniFile::Encode(std::string_view text) const { return utf8_ ? std::string(text) : AnsiEncode(text); }

std::string TIniFile::ReadString(std::string_view section, std::string_view key, const std::string& current) const {
  const auto raw = RawValue(section, key);
  if (!raw) return current;
  return Decode(*raw);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t current) const {
  const auto raw = RawValue(section, key);
  if (!raw) return current;
  return ParseIniInteger(*raw).value_or(current);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool current) const {
  return ReadInteger(section, key, current ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // A line break inside a value would end its line and let the rest be read as keys of its own
  // (zone names come from the server): it is stored as a blank.
  std::string raw = Encode(value);
  for (char& c : raw) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  SetRawValue(section, key, raw);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  SetRawValue(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  SetRawValue(section, key, value ? "1" : "0");
}

std::string TIniFile::Contents() const {
  std::string out(utf8_ ? kUtf8ByteOrderMark : std::string_view());
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i].text;
    // A last line without its end gets one once another line follows it.
    out += (lines_[i].end.empty() && i + 1 < lines_.size()) ? std::string("\r\n") : lines_[i].end;
  }
  return out;
}

}  // namespace hx
