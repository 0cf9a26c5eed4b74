// Fuzzes the settings file's INI layer: any bytes as the file, every read the program makes, then a
// write of each kind and the file written back. Checks the properties the settings rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "session/ini_file.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The keys the station reads, in their sections.
constexpr std::string_view kIntegerKeys[] = {"SoundDevice", "BroadcastPort", "halvorixport", "halvorixudpport"};
constexpr std::string_view kStringKeys[] = {"BroadcastIP", "halvorixip", "selectedzones"};
constexpr std::string_view kBoolKeys[] = {"AutoStart", "EnableZonePaging", "enablelogging", "usertp"};
constexpr std::string_view kFormKeys[] = {"Status", "Height", "Width", "Left", "Top"};

// Printable ASCII with no blank at either end reads back exactly as written, however long.
bool ReadsBackExactly(std::string_view value) {
  if (value.empty()) return false;
  for (char c : value) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return value.front() != ' ' && value.back() != ' ';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  hx::TIniFile ini(bytes);
  // A file nobody writes to is stored byte for byte as it was read.
  Check(ini.Contents() == bytes);

  for (std::string_view key : kIntegerKeys) (void)ini.ReadInteger("Main", key, -1);
  // A code-page byte becomes at most three bytes of UTF-8.
  for (std::string_view key : kStringKeys) Check(ini.ReadString("Main", key, "").size() <= 3 * size);
  for (std::string_view key : kBoolKeys) (void)ini.ReadBool("Main", key, true);
  for (std::string_view key : kFormKeys) (void)ini.ReadInteger("Form", key, 0);
  (void)hx::ParseIniInteger(bytes);

  // The last line of the input serves as a value (zone names come from the server).
  const std::size_t cut = bytes.rfind('\n');
  const std::string_view value = cut == std::string_view::npos ? bytes : bytes.substr(cut + 1);

  ini.WriteInteger("Main", "halvorixport", -2147483647 - 1);
  ini.WriteBool("Main", "usertp", true);
  ini.WriteString("Main", "selectedzones", value);
  ini.WriteInteger("Form", "Left", 1234);

  const auto check_written = [&](const hx::TIniFile& file) {
    Check(file.ReadInteger("Main", "halvorixport", 0) == -2147483647 - 1);
    Check(file.ReadBool("Main", "usertp", false));
    Check(file.ReadInteger("Form", "Left", 0) == 1234);
    if (ReadsBackExactly(value)) Check(file.ReadString("Main", "selectedzones", "") == value);
  };
  check_written(ini);
  // The same after the file is written and read again, in the same code page: a byte-order mark the
  // file began with is written back in front.
  const hx::TIniFile again(ini.Contents());
  check_written(again);
  Check(again.Utf8() == ini.Utf8());
  return 0;
}
