// THLFileDef: folder, base name, extension and the renewal and pruning limits of the log file.
#pragma once

#include <cstdint>
#include <string>

#include "log/log_sources.h"

namespace hx {

class THLFileDef {
 public:
  // Defaults: the executable's folder and name (without extension), ".log", no limits.
  THLFileDef();
  virtual ~THLFileDef() = default;
  THLFileDef(const THLFileDef&) = default;
  THLFileDef& operator=(const THLFileDef&) = default;

  const std::string& path() const { return FPath; }
  // An empty folder changes nothing; any other gets a trailing "/" when it lacks one.
  void setPath(const std::string& folder);
  const std::string& ddname() const { return FDdn; }
  void setDdname(std::string name) { FDdn = std::move(name); }
  const std::string& ext() const { return FExt; }
  void setExt(std::string ext) { FExt = std::move(ext); }
  std::string fileName() const { return FPath + FDdn + FExt; }

  // ddname := the current local time as "yyyy-mm-dd hh.mm.ss", so that names sort by age.
  void BuildSafeFileName();
  void BuildSafeFileName(const TLocalDateTime& at);

  uint16_t SafegdgMax = 0;         // number of log files the pruning keeps
  bool UseFileSizeLimit = false;   // the size check runs and the writer obeys new-file requests
  int32_t LogFileMaxSize = 0;      // bytes at which a new file is started
  bool UseSafeFilenames = false;   // date-time names, and the pruning runs

 private:
  std::string FPath;
  std::string FDdn;
  std::string FExt = ".log";
};

// "yyyy-mm-dd hh.mm.ss", every number zero-padded.
std::string SafeFileNameOf(const TLocalDateTime& at);

// A new file never empties an existing one: when its date-time name is taken (a restart within the
// same second, a clock set back), it takes the first free of "<name>_2" ... "<name>_99".
inline constexpr int kMaxNameVariant = 99;
// `ddname` itself for n < 2, otherwise "<ddname>_<n>".
std::string NameVariant(const std::string& ddname, int n);

// Whether `name` (without folder) is one of the log's own files: "yyyy-mm-dd hh.mm.ss" followed by
// `ext`, or its variant "yyyy-mm-dd hh.mm.ss_<n>" (n from 2 to 99) followed by `ext`. Only these are
// counted and deleted by the pruning; other files in the folder are the operator's.
bool IsOwnLogFileName(const std::string& name, const std::string& ext);

}  // namespace hx
