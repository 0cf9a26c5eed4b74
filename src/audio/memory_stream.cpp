// In-memory stream: loading, reading and relative moves.
#include "audio/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace hx {

bool TMemoryStream::LoadFromFile(const std::string& path) {
  data_.clear();
  position_ = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    data_.clear();
    return false;
  }
  return true;
}

std::size_t TMemoryStream::Read(void* dest, std::size_t n) {
  const std::size_t count = std::min<std::size_t>(n, static_cast<std::size_t>(Remaining()));
  if (count > 0) std::memcpy(dest, data_.data() + position_, count);
  position_ += static_cast<int64_t>(count);
  return count;
}

void TMemoryStream::Seek(int64_t offset) { SetPosition(position_ + offset); }

}  // namespace hx
