// A whole file held in memory with a read position that moves relative to itself, the stream the MPEG
// frame reader and the file sender work on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hx {

class TMemoryStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

  // Loads the whole file; false (stream empty) when it cannot be read.
  bool LoadFromFile(const std::string& path);

  // Copies up to n bytes from the position and moves past them; fewer at the end of the stream.
  std::size_t Read(void* dest, std::size_t n);
  // Moves the position by offset (it may pass the end, where reads deliver nothing; never before 0).
  void Seek(int64_t offset);
  int64_t Position() const { return position_; }
  void SetPosition(int64_t position) { position_ = position < 0 ? 0 : position; }
  int64_t Size() const { return static_cast<int64_t>(data_.size()); }
  int64_t Remaining() const { return position_ >= Size() ? 0 : Size() - position_; }
  const std::vector<uint8_t>& Bytes() const { return data_; }

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

}  // namespace hx
