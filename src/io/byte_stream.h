// The byte source the converter reads and the byte sink it writes: bound to
// the standard streams by the program and to memory by the tests.
#pragma once

#include <cstddef>

namespace tolvek {

/// What one read delivered.
struct ReadResult {
  enum class Status { data, end, error };
  Status status;
  std::size_t count;  ///< bytes delivered; 0 unless `status` is `data`
};

/// A stream of bytes read block by block.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads at least one and at most `capacity` bytes into `buffer`, waiting
  /// for them as long as needed; reports the end of the data or an error
  /// otherwise. Blocks are delivered raw: nothing dropped or translated.
  virtual ReadResult read(char* buffer, std::size_t capacity) = 0;
};

/// A stream of bytes written block by block.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Writes all `size` bytes; returns false when they could not all be
  /// written and nothing more ever will be (closed, full, reader gone).
  virtual bool write(const char* data, std::size_t size) = 0;
};

}  // namespace tolvek
