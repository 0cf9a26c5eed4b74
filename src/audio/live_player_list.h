// The destinations of a real-time page: host names or address texts of at most 250 characters each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hx {

inline constexpr std::size_t kMaxPlayerHostLength = 250;

struct TLivePlayerList {
  int32_t playercnt = 0;
  std::vector<std::string> plist;
};

}  // namespace hx
