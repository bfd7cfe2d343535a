// In-memory byte source and sink for running conversions inside a test.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "io/byte_stream.h"

namespace tolvek::testing {

/// How a MemorySource takes reads ahead of its place (ByteSource's
/// bytes_ahead, read_ahead and pass_over).
enum class ReadAhead {
  none,     ///< not at all, as a pipe
  whole,    ///< as a regular file
  failing,  ///< its runs past the middle of the data cannot be read
  stuck,    ///< its runs are read, but it cannot pass over them
  /// says half of what lies ahead, as a file that grows while it is read
  understated,
};

/// Delivers `data` in reads of at most `chunk` bytes, then the end of the
/// data, or a read error when `fail_at_end` is set; and reads ahead as
/// `ahead` says, adding the bytes it read ahead to `*read_ahead` (unless
/// nullptr).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string data, std::size_t chunk = 1 << 16,
                        bool fail_at_end = false,
                        ReadAhead ahead = ReadAhead::none,
                        std::atomic<std::size_t>* read_ahead = nullptr)
      : data_(std::move(data)),
        chunk_(chunk),
        fail_at_end_(fail_at_end),
        ahead_(ahead),
        read_ahead_(read_ahead) {}

  std::size_t bytes_ahead() override {
    if (ahead_ == ReadAhead::none) return 0;
    const std::size_t rest = data_.size() - position_;
    return ahead_ == ReadAhead::understated ? rest / 2 : rest;
  }
  bool read_ahead(std::size_t offset, char* buffer, std::size_t size) override {
    if (position_ + offset + size > data_.size()) return false;
    if (ahead_ == ReadAhead::failing &&
        position_ + offset + size > data_.size() / 2) {
      return false;
    }
    std::memcpy(buffer, data_.data() + position_ + offset, size);
    if (read_ahead_ != nullptr) *read_ahead_ += size;
    return true;
  }
  bool pass_over(std::size_t count) override {
    if (ahead_ == ReadAhead::stuck || position_ + count > data_.size()) {
      return false;
    }
    position_ += count;
    return true;
  }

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
  ReadAhead ahead_;
  std::atomic<std::size_t>* read_ahead_;
  std::size_t position_ = 0;
};

/// Collects everything written; refuses bytes once `limit` would be passed,
/// or with `takes_part`, as a file at its size limit does, takes the bytes
/// up to it first.
class MemorySink final : public ByteSink {
 public:
  explicit MemorySink(std::size_t limit = std::string::npos,
                      bool takes_part = false)
      : limit_(limit), takes_part_(takes_part) {}

  bool write(const char* data, std::size_t size) override {
    ++writes_;
    if (limit_ != std::string::npos && bytes_.size() + size > limit_) {
      if (takes_part_) bytes_.append(data, limit_ - bytes_.size());
      return false;
    }
    bytes_.append(data, size);
    return true;
  }
  [[nodiscard]] std::optional<std::uint64_t> bytes_taken() const override {
    return bytes_.size();
  }

  [[nodiscard]] const std::string& bytes() const { return bytes_; }
  [[nodiscard]] std::size_t writes() const { return writes_; }

 private:
  std::string bytes_;
  std::size_t limit_;
  bool takes_part_;
  std::size_t writes_ = 0;
};

}  // namespace tolvek::testing
