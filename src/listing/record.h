// The pending record: the one type that knows the text of an output line,
// `"NAME","DESCRIPTION","CATEGORY"`, kept where that line is written, at the
// end of the output buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "io/byte_stream.h"
#include "listing/piece_reader.h"

namespace tolvek {

/// The record being built and the finished output lines before it, in one
/// buffer that is handed to a sink block by block. While pending, the record
/// reads `"NAME","DESCRIPTION",`: the stages add its name, description and
/// continuation text through it, tagging gives it its category, and
/// `finish` closes it with the category "?" when it has none, so that its
/// bytes are written once, in place. A record longer than the buffer makes
/// the buffer grow: nothing is ever cut. Once the sink has refused bytes,
/// everything further is discarded.
class Record {
 public:
  /// Bytes of finished lines collected before they are handed to the sink.
  /// 64 KiB, the size of a pipe's buffer: larger writes to a pipe cost more
  /// than they save (bench/README.md).
  static constexpr std::size_t kDefaultCapacity = std::size_t{64} * 1024;

  /// An empty record writing into `sink`, each output line led by
  /// `line_prefix` (which must outlive the record). `capacity` is the size
  /// of the writes to the sink, and where the buffer starts.
  explicit Record(ByteSink& sink, std::string_view line_prefix = {},
                  std::size_t capacity = kDefaultCapacity);

  /// Bytes after a text that `padded` says may be read.
  static constexpr std::size_t kReadPadding = 128;

  /// Begins a new record `"NAME","DESCRIPTION",` whose description lies at
  /// `description_column`. A record still pending is dropped unwritten.
  /// With `padded`, kReadPadding bytes after the name and after the
  /// description may be read, and they are copied in whole blocks. Throws
  /// std::bad_alloc only when the buffer cannot grow.
  void start(std::string_view name, std::string_view description,
             std::int16_t description_column, bool padded = false);

  /// Joins `text` to the pending record's description after one space;
  /// `padded` as for `start`. Throws std::bad_alloc only when the buffer
  /// cannot grow.
  void append_continuation(std::string_view text, bool padded = false);

  /// Gives the pending record its category, written as `"CATEGORY"` after
  /// the description's comma, with each double quote in it written as an
  /// apostrophe. Throws std::bad_alloc only when the buffer
  /// cannot grow.
  void set_category(std::string_view category);

  /// Ends the pending record's output line: the category "?" when it has
  /// none, then the line end. No record is pending afterwards.
  void finish();

  /// Whether a record has been started and not yet finished.
  [[nodiscard]] bool pending() const { return pending_; }
  /// Whether the pending record has been given a category.
  [[nodiscard]] bool tagged() const { return tagged_; }
  /// Where the pending record's description lies, counted from the read
  /// position of its entry line; -1 while no record is pending.
  [[nodiscard]] std::int16_t description_column() const {
    return description_column_;
  }
  /// Bytes after `text()` that may always be read (their values mean
  /// nothing).
  static constexpr std::size_t kTextPadding = 128;

  /// The pending record's text, from its opening quote on, without the
  /// line prefix: `"NAME","DESCRIPTION",`, and its category once tagged.
  /// Valid until the record next changes; kTextPadding bytes after it may be
  /// read.
  [[nodiscard]] std::string_view text() const {
    return {buffer_.get() + record_begin_, end_ - record_begin_};
  }

  /// Hands every finished line to the sink. Returns false when the sink has
  /// refused bytes, now or before.
  bool flush_output();
  /// Whether the sink has refused bytes.
  [[nodiscard]] bool output_failed() const { return failed_; }

 private:
  /// Bytes the buffer holds beyond its capacity, which a copy in whole
  /// blocks may write past the end of what it copies.
  static constexpr std::size_t kWriteSlack = 2 * kReadPadding;
  static_assert(kWriteSlack >= kTextPadding);
  static_assert(kReadPadding <= kPieceReadPadding);

  /// Makes room for `size` more bytes at end_ (and kWriteSlack behind
  /// them), handing the finished lines to the sink and growing the buffer
  /// when needed.
  char* room(std::size_t size) {
    if (capacity_ - end_ < size) make_room(size);
    return buffer_.get() + end_;
  }
  /// The slow part of `room`.
  void make_room(std::size_t size);
  /// Hands `size` bytes to the sink unless it has refused bytes before.
  void write(const char* bytes, std::size_t size);

  ByteSink& sink_;
  std::string_view line_prefix_;
  /// Frees what `allocate` gave.
  struct FreeBytes {
    void operator()(char* bytes) const;
  };
  /// `size` zeroed bytes from calloc, whose large blocks come as fresh pages
  /// that take memory only once written to: a buffer that grows for a huge
  /// record holds only what it has been given. Throws std::bad_alloc.
  static char* allocate(std::size_t size);

  /// capacity_ + kWriteSlack bytes.
  std::unique_ptr<char, FreeBytes> buffer_;
  std::size_t capacity_;
  /// Finished lines occupy [0, committed_); the pending line, prefix first,
  /// [committed_, end_), with the record's text from record_begin_.
  std::size_t committed_ = 0;
  std::size_t record_begin_ = 0;
  std::size_t end_ = 0;
  std::int16_t description_column_ = -1;
  bool pending_ = false;
  bool tagged_ = false;
  bool failed_ = false;
};

}  // namespace tolvek
