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
///
/// Buffers that follow one another on the same bytes (see Bytes) may hold
/// their finished output over from one to the next, to be written with the
/// next one's in one large write: each buffer still writes at the same
/// points of its own output as it would alone, the held bytes first.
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
    /// Room in front of the buffer's own for finished output held over
    /// from the buffers before it, all writing to the same sink; 0 for
    /// none, the output of each written by finish(). Set before a buffer
    /// first uses these bytes.
    std::size_t reserve = 0;
    /// Finished output at the start of `bytes`, held over by the buffers
    /// before; written by the next buffer on these bytes, or by the owner.
    std::size_t held = 0;
    /// Of those, the bytes held over by the buffers before the last one.
    std::size_t earlier = 0;
  };

  /// An empty buffer writing into `sink`, which must outlive it. `capacity`
  /// is the size of the writes to the sink, and where the buffer starts.
  /// With `spare`, the buffer takes its bytes from there when they have that
  /// capacity, and the output held in them, and gives them back when it is
  /// destroyed (unless it grew for a huge line: those go, so that a long
  /// run keeps only the usual size). Throws std::bad_alloc.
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
    return start_ + end_;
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
    return PaddedText({start_ + committed_, end_ - committed_});
  }

  /// Hands every finished byte to the sink, the held ones first. Returns
  /// false when the sink has refused bytes, now or before.
  bool flush();
  /// Ends the buffer's output: drops the pending bytes and holds the
  /// finished ones over to the next buffer when its spare bytes have a
  /// reserve (writing those held before when they would not all fit in
  /// it), else flushes. Returns false when the sink has refused bytes.
  bool finish();
  /// Whether the sink has refused bytes.
  [[nodiscard]] bool failed() const { return failed_; }
  /// Whether the bytes refused were the held output of earlier buffers.
  [[nodiscard]] bool earlier_failed() const { return earlier_failed_; }

 private:
  /// The slow part of `room`.
  void make_room(std::size_t size);
  /// Hands `size` bytes to the sink unless it has refused bytes before.
  void write(const char* bytes, std::size_t size);
  /// Hands the bytes held over to the sink, and moves the buffer's own to
  /// the front.
  void write_held();

  /// `size` zeroed bytes from calloc, whose large blocks come as fresh pages
  /// that take memory only once written to: a buffer that grows for a huge
  /// line holds only what it has been given. Throws std::bad_alloc.
  static char* allocate(std::size_t size);

  ByteSink& sink_;
  Bytes* spare_;
  std::size_t initial_capacity_;
  /// reserve_ + capacity_ + kSlack bytes.
  std::unique_ptr<char, FreeBytes> buffer_;
  std::size_t reserve_ = 0;
  /// Bytes held over from earlier buffers, at the start of buffer_; the
  /// buffer's own output starts behind them, at start_.
  std::size_t held_ = 0;
  char* start_ = nullptr;
  std::size_t capacity_;
  /// Finished output occupies [0, committed_) from start_, the pending
  /// bytes [committed_, end_).
  std::size_t committed_ = 0;
  std::size_t end_ = 0;
  bool failed_ = false;
  bool earlier_failed_ = false;
  bool kept_ = false;  ///< finish() held the finished output over
};

}  // namespace tolvek
