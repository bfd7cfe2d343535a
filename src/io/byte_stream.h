// The byte source the converter reads and the byte sink it writes: bound to
// the standard streams by the program and to memory by the tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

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

  // Reading ahead, for a source that can say where its bytes lie (a
  // regular file): bytes past the current place copied by several threads
  // at once, then passed over, so that read() goes on behind them.

  /// How many bytes past the current place are there for certain, as far
  /// as the source knows without reading them; 0 when it cannot say (a
  /// pipe, a terminal), and then read() is the only way to its bytes.
  virtual std::size_t bytes_ahead() { return 0; }
  /// Copies the `size` bytes that lie `offset` bytes past the current place
  /// into `buffer`, without moving the place; `offset + size` is at most
  /// what bytes_ahead() said last. Calls may run on several threads at
  /// once. False when not all of them could be read: read() then meets
  /// whatever is there in its turn.
  virtual bool read_ahead(std::size_t /*offset*/, char* /*buffer*/,
                          std::size_t /*size*/) {
    return false;
  }
  /// Moves the current place `count` bytes on, past bytes taken with
  /// read_ahead(); false when it could not, and the place is where it was.
  virtual bool pass_over(std::size_t /*count*/) { return false; }
};

/// A stream of bytes written block by block.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Writes all `size` bytes; returns false when they could not all be
  /// written and nothing more ever will be (closed, full, reader gone).
  virtual bool write(const char* data, std::size_t size) = 0;
  /// Writes the bytes of `blocks`, in order, as write() of each in turn
  /// would; a sink that can hand many blocks on at once does so.
  virtual bool write_blocks(std::span<const std::string_view> blocks) {
    // Not std::ranges::all_of: the page's standard library lacks it.
    return std::all_of(blocks.begin(), blocks.end(),
                       [this](std::string_view block) {
                         return write(block.data(), block.size());
                       });
  }
  /// How many bytes the sink has taken so far, also of a write that it
  /// refused in the end, when it counts them: where the output stopped.
  [[nodiscard]] virtual std::optional<std::uint64_t> bytes_taken() const {
    return std::nullopt;
  }
};

}  // namespace tolvek
