// The settings file's INI layer, with the rules of the Windows profile functions: "[Section]" lines,
// "key=value" lines ending in CR LF, names matched without regard to case, unknown lines kept as
// they are. The file is text in the ANSI code page, or UTF-8 behind a byte-order mark; the values
// handed in and out are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hx {

// The UTF-8 byte-order mark that some editors put at the start of a file they save.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Integer text as the profile readers take it: decimal with an optional sign, or hexadecimal behind
// "$", "0x", "0X", "x" or "X". Nothing else converts: no digits, a word, trailing characters, or a
// value beyond 32 bits. Hexadecimal covers all 32 bits ("$FFFFFFFF" is -1); decimal must be in range.
std::optional<int32_t> ParseIniInteger(std::string_view text);

// The whole file in memory: reads come from it, writes change it, UpdateFile stores it in one go.
class TIniFile {
 public:
  TIniFile() = default;
  explicit TIniFile(std::string_view contents) { Parse(contents); }

  // Reads the file at `path` in place of the contents held; false (contents empty) when it is not a
  // regular file that can be read.
  bool LoadFile(const std::string& path);
  // Stores the contents at `path` through a new file renamed over the old one, so a failure leaves
  // the old file whole. False on any failure, including an existing file the user may not write.
  bool UpdateFile(const std::string& path) const;

  // A missing key, or a number that does not convert, gives `current`. A value is read whole, however
  // long: what the program wrote comes back as it was.
  std::string ReadString(std::string_view section, std::string_view key, const std::string& current) const;
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t current) const;
  // Read as an integer: any value other than 0 is true.
  bool ReadBool(std::string_view section, std::string_view key, bool current) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  // The file's bytes as they would be written (a byte-order mark it began with stays in front).
  std::string Contents() const;
  // True when the contents began with the UTF-8 byte-order mark: the file is then UTF-8 text.
  bool Utf8() const { return utf8_; }

 private:
  struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n", or "" for a last line without one
  };

  void Parse(std::string_view contents);
  // Value text of the key, blanks trimmed, still in the code page.
  std::optional<std::string_view> RawValue(std::string_view section, std::string_view key) const;
  void SetRawValue(std::string_view section, std::string_view key, const std::string& raw);
  std::optional<std::size_t> FindSection(std::string_view section) const;
  std::size_t SectionEnd(std::size_t header) const;  // index of the next section line, or size
  std::optional<std::size_t> FindKey(std::size_t header, std::string_view key) const;

  std::string Decode(std::string_view raw) const;
  std::string Encode(std::string_view text) const;

  std::vector<Line> lines_;
  bool utf8_ = false;
};

}  // namespace hx
