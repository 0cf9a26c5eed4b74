// In-memory stream: loading, reading and relative moves.
#include "audio/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <system_error>

namespace hx {

bool TMemoryStream::LoadFromFile(const std::string& path) {
  data_.clear();
  position_ = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Read in large blocks, room made once from the file's size where it has one: a page of tens of
  // megabytes then starts in milliseconds, not in the tenth of a second a byte-by-byte copy takes.
  std::error_code size_error;
  const auto size = std::filesystem::file_size(path, size_error);
  if (!size_error) data_.reserve(static_cast<std::size_t>(size));
  std::vector<char> block(std::size_t{1} << 16);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    data_.insert(data_.end(), block.data(), block.data() + in.gcount());
  }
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
