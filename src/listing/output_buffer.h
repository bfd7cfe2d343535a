// The output of a conversion: finished lines collected in one buffer and
// handed to the sink block by block, with the line being built behind them.
#pragma once

#include <cstddef>
#include <memory>

#include "io/byte_stream.h"
#include "scan/padded_text.h"

namespace tolvek {

/// A buffer of finished output, handed to a sink when full or flushed, and
/// of pending bytes behind it that are not output until committed, so that
/// a line can be built where it will be written. A pending line longer than
/// the buffer makes the buffer grow: nothing is ever cut. Once the sink has
/// refused bytes, everything further is discarded.
class OutputBuffer {
 public:
  /// Bytes of finished output collected before they are handed to the sink.
  /// 64 KiB, the size of a pipe's buffer: larger writes to a pipe cost more
  /// than they save (bench/README.md).
  static constexpr std::size_t kDefaultCapacity = std::size_t{64} * 1024;

  /// Bytes behind the room asked for that may be written and read: a copy
  /// in whole blocks may write up to kReadPadding bytes past what it copies,
  /// and the pending bytes are read up to kReadPadding bytes past their end.
  static constexpr std::size_t kSlack = 2 * kReadPadding;

  /// Frees what `allocate` gave.
  struct FreeBytes {
    void operator()(char* bytes) const;
  };
  /// A buffer's bytes, kept by a caller from one buffer to the next so that
  /// a listing allocates and clears none. Empty until a buffer has used it.
  struct Bytes {
    std::unique_ptr<char, FreeBytes> bytes;
    std::size_t capacity = 0;
  };

  /// An empty buffer writing into `sink`, which must outlive it. `capacity`
  /// is the size of the writes to the sink, and where the buffer starts.
  /// With `spare`, the buffer takes its bytes from there when they have that
  /// capacity and gives them back when it is destroyed (unless it grew for
  /// a huge line: those go, so that a long run keeps only the usual size).
  /// Throws std::bad_alloc.
  explicit OutputBuffer(ByteSink& sink, std::size_t capacity = kDefaultCapacity,
                        Bytes* spare = nullptr);
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  ~OutputBuffer();

  /// Where `size` more pending bytes go, with kSlack bytes behind them that
  /// may be written too; hands the finished output to the sink, and grows
  /// the buffer, when needed. Valid until the next call. Throws
  /// std::bad_alloc only when the buffer cannot grow.
  char* room(std::size_t size) {
    if (capacity_ - end_ < size) make_room(size);
    return buffer_.get() + end_;
  }
  /// Counts the next `size` bytes written at `room` as pending.
  void add(std::size_t size) { end_ += size; }
  /// Takes back the last `size` pending bytes.
  void take_back(std::size_t size) { end_ -= size; }
  /// Drops every pending byte.
  void drop_pending() { end_ = committed_; }
  /// Makes the pending bytes finished output.
  void commit() { committed_ = end_; }

  /// The pending bytes, valid until the buffer next changes.
  [[nodiscard]] PaddedText pending() const {
    return PaddedText({buffer_.get() + committed_, end_ - committed_});
  }

  /// Hands every finished byte to the sink. Returns false when the sink has
  /// refused bytes, now or before.
  bool flush();
  /// Whether the sink has refused bytes.
  [[nodiscard]] bool failed() const { return failed_; }

 private:
  /// The slow part of `room`.
  void make_room(std::size_t size);
  /// Hands `size` bytes to the sink unless it has refused bytes before.
  void write(const char* bytes, std::size_t size);

  /// `size` zeroed bytes from calloc, whose large blocks come as fresh pages
  /// that take memory only once written to: a buffer that grows for a huge
  /// line holds only what it has been given. Throws std::bad_alloc.
  static char* allocate(std::size_t size);

  ByteSink& sink_;
  Bytes* spare_;
  std::size_t initial_capacity_;
  /// capacity_ + kSlack bytes.
  std::unique_ptr<char, FreeBytes> buffer_;
  std::size_t capacity_;
  /// Finished output occupies [0, committed_), the pending bytes
  /// [committed_, end_).
  std::size_t committed_ = 0;
  std::size_t end_ = 0;
  bool failed_ = false;
};

}  // namespace tolvek
