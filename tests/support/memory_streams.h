// In-memory byte source and sink for running conversions inside a test.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "io/byte_stream.h"

namespace tolvek::testing {

/// Delivers `data` in reads of at most `chunk` bytes, then the end of the
/// data, or a read error when `fail_at_end` is set.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string data, std::size_t chunk = 1 << 16,
                        bool fail_at_end = false)
      : data_(std::move(data)), chunk_(chunk), fail_at_end_(fail_at_end) {}

  ReadResult read(char* buffer, std::size_t capacity) override {
    if (position_ == data_.size()) {
      return {
          fail_at_end_ ? ReadResult::Status::error : ReadResult::Status::end,
          0};
    }
    const std::size_t count =
        std::min({capacity, chunk_, data_.size() - position_});
    std::memcpy(buffer, data_.data() + position_, count);
    position_ += count;
    return {ReadResult::Status::data, count};
  }

 private:
  std::string data_;
  std::size_t chunk_;
  bool fail_at_end_;
  std::size_t position_ = 0;
};

/// Collects everything written; refuses bytes once `limit` would be passed.
class MemorySink final : public ByteSink {
 public:
  explicit MemorySink(std::size_t limit = std::string::npos) : limit_(limit) {}

  bool write(const char* data, std::size_t size) override {
    ++writes_;
    if (limit_ != std::string::npos && bytes_.size() + size > limit_) {
      return false;
    }
    bytes_.append(data, size);
    return true;
  }

  [[nodiscard]] const std::string& bytes() const { return bytes_; }
  [[nodiscard]] std::size_t writes() const { return writes_; }

 private:
  std::string bytes_;
  std::size_t limit_;
  std::size_t writes_ = 0;
};

}  // namespace tolvek::testing
