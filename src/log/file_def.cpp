// THLFileDef: defaults from the running executable and the date-time file names.
#include "log/file_def.h"

#include <cstdio>

namespace hx {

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
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d.%02d.%02d", at.year, at.month, at.day, at.hour, at.minute,
                at.second);
  return buf;
}

}  // namespace hx
