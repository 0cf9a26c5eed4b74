// THLFileDef: defaults from the running executable and the date-time file names.
#include "log/file_def.h"

#include <cctype>
#include <cstdio>
#include <string_view>

namespace hx {

// The executable path is split at its last slash: "/opt/hx/hx.bin" gives the folder "/opt/hx/" and
// the name "hx". Only the last dot's part is dropped. A path with no slash gives an empty folder.
THLFileDef::THLFileDef() {
  const std::string exe = ReadExePath();
  const auto slash = exe.rfind('/');
  FPath = slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
  FDdn = slash == std::string::npos ? exe : exe.substr(slash + 1);
  const auto dot = FDdn.rfind('.');
  if (dot != std::string::npos) FDdn.erase(dot);
}

void THLFileDef::setPath(const std::string& folder) {
  if (folder.empty()) return;
  FPath = folder.back() == '/' ? folder : folder + "/";
}

void THLFileDef::BuildSafeFileName() { BuildSafeFileName(LocalNow()); }

void THLFileDef::BuildSafeFileName(const TLocalDateTime& at) { FDdn = SafeFileNameOf(at); }

std::string SafeFileNameOf(const TLocalDateTime& at) {
  char buf[64];
  // Fixed widths with zero padding make names sort as text in time order.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d.%02d.%02d", at.year, at.month, at.day, at.hour, at.minute,
                at.second);
  return buf;
}

std::string NameVariant(const std::string& ddname, int n) {
  // Both 0 and 1 give the plain name, so the first file has no suffix.
  return n < 2 ? ddname : ddname + "_" + std::to_string(n);
}

bool IsOwnLogFileName(const std::string& name, const std::string& ext) {
  static constexpr std::string_view kShape = "dddd-dd-dd dd.dd.dd";
  // This length and ending check comes first, so the shape loop below never indexes past the name.
  if (name.size() < kShape.size() + ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) {
    return false;
  }
  auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == 'd' ? !digit(name[i]) : name[i] != kShape[i]) return false;
  }
  const std::string_view variant =
      std::string_view(name).substr(kShape.size(), name.size() - ext.size() - kShape.size());
  if (variant.empty()) return true;
  // "_2" ... "_99", without a leading zero, as NameVariant makes them.
  if (variant.size() < 2 || variant.size() > 3 || variant[0] != '_' || variant[1] == '0') return false;
  int n = 0;
  for (const char c : variant.substr(1)) {
    if (!digit(c)) return false;
    n = n * 10 + (c - '0');
  }
  return n >= 2 && n <= kMaxNameVariant;
}

}  // namespace hx
