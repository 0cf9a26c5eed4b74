// Reading back what the log wrote: a file's CR LF lines.
#pragma once

#include <string>
#include <vector>

namespace hxtest {

// The lines of `bytes`, each ended by CR LF; a test failure when the bytes do not end with one.
std::vector<std::string> SplitCrLf(const std::string& bytes);

}  // namespace hxtest
