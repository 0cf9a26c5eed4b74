// The system's own text for an errno value, for the messages the platform layer gives.
#pragma once

#include <cstring>
#include <string>

namespace hx {

inline std::string SystemErrorText(int err) {
  char buf[256];
  return ::strerror_r(err, buf, sizeof buf);  // GNU form: returns the text, in `buf` or not
}

}  // namespace hx
