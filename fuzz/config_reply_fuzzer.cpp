// Fuzzes the reader of a GETPAGINGCONFIGSETTINGS reply (whether notifications are enabled).
#include <cstddef>
#include <cstdint>
#include <string>

#include "session/request_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  (void)hx::ReadPagingConfigReply(reply);
  return 0;
}
