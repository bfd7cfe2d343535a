// Reading a listing line by line from the line ends of each scanned stretch,
// for the single-thread conversion.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "io/byte_stream.h"
#include "listing/line_normalization.h"
#include "listing/piece_reader.h"
#include "scan/byte_scan.h"
#include "scan/padded_text.h"

namespace tolvek {

/// One line of the listing as the line reader hands it out: the current
/// line of a piece (see PieceReader), normalised in place.
struct ReadLine {
  CurrentLine current;
  /// Whether the piece ended its physical line, with an LF.
  bool ends_line = false;
};

/// Cuts the listing into the same pieces as PieceReader and normalises each
/// as normalize_piece does, but finds the line ends of a whole stretch of
/// the buffer in one pass: the stretch is scanned 64 bytes at a time into a
/// list of its LFs and a list of the bytes that need the exact path (every
/// control byte but an LF and the byte right before one, which the step of
/// the line looks at itself), and its double quotes are turned into
/// apostrophes on the way. A line then costs a look at the next entry of
/// each list: when it is no longer than a piece and holds none of those
/// bytes, it only loses its CR and its trailing spaces. Every other piece (a
/// long line cut into pieces, control bytes, the end of the data) is cut
/// and normalised exactly as PieceReader and normalize_piece do.
class LineReader {
 public:
  /// Bytes of the buffer scanned at a time.
  static constexpr std::size_t kStretch = std::size_t{16} * 1024;

  /// Allocates the lists without clearing them: each entry is written
  /// before it is read, and the pages of a list that the lines of a stretch
  /// do not reach are never touched, so they take no memory.
  template <typename T>
  struct UnclearedAllocator : std::allocator<T> {
    using value_type = T;
    UnclearedAllocator() = default;
    template <typename U>
    explicit UnclearedAllocator(const UnclearedAllocator<U>& /*other*/) {}
    template <typename U>
    struct rebind {
      using other = UnclearedAllocator<U>;
    };
    /// Construction without a value leaves the entry as it is.
    template <typename U>
    void construct(U* entry) {
      ::new (static_cast<void*>(entry)) U;
    }
    template <typename U, typename Value>
    void construct(U* entry, Value&& value) {
      ::new (static_cast<void*>(entry)) U(std::forward<Value>(value));
    }
  };
  using List = std::vector<std::uint32_t, UnclearedAllocator<std::uint32_t>>;

  /// The buffers, kept by a caller from one listing to the next so that a
  /// listing allocates and clears none. Empty until a reader has used them.
  struct Buffers {
    std::vector<char> bytes;
    List line_ends;
    List exceptions;
  };

  /// The kernels a stretch can be scanned with (the lines are the same with
  /// each): SSE2 (or portable), AVX2, AVX-512 with byte masks.
  enum class Scan : std::uint8_t { narrow, avx2, avx512 };
  /// Whether the processor can run `scan`.
  static bool scan_available(Scan scan);
  /// The widest kernel the processor can run when `wide`, else the narrow one.
  static Scan scan_for(bool wide);

  /// A reader of `source`, which must outlive it. With `spare`, the reader
  /// takes its buffers from there (allocating them the first time) and gives
  /// them back when it is destroyed. The stretches are scanned with the
  /// widest kernel the processor has when `wide`. Throws std::bad_alloc.
  explicit LineReader(ByteSource& source, Buffers* spare = nullptr,
                      bool wide = true)
      : LineReader(source, spare, scan_for(wide)) {}
  /// The same, scanned with `scan`, which the processor must be able to run.
  LineReader(ByteSource& source, Buffers* spare, Scan scan);
  /// A reader of the `size` bytes at `data`, a whole listing or a run of it
  /// that begins where a piece begins, cut into lines and normalised where
  /// they lie, but for the pieces that reach their last kReadPadding
  /// bytes: those are copied first and handed out from the copy, so that
  /// no read runs past the bytes and their last kReadPadding are never
  /// written. The byte before them must be readable: it may be the last of
  /// another reader's bytes, which that one does not write, and its value
  /// is not taken into account. Its bytes buffer is neither used nor
  /// allocated. `size` is below 4 GiB.
  LineReader(char* data, std::size_t size, Buffers* spare, bool wide = true)
      : LineReader(data, size, spare, scan_for(wide)) {}
  /// The same, scanned with `scan`, which the processor must be able to run.
  LineReader(char* data, std::size_t size, Buffers* spare, Scan scan);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  /// The next line, valid until the next call, or false at the end of the
  /// input. A read error ends the input too, and the piece it interrupted
  /// is dropped.
  bool next(ReadLine& line);

  /// Whether the source reported a read error.
  [[nodiscard]] bool failed() const { return state_ == SourceState::failed; }

  /// Where `text`, the text of the line last handed out, begins in the
  /// bytes given to the reader.
  [[nodiscard]] std::size_t position(const char* text) const {
    return base_ + static_cast<std::size_t>(text - data_);
  }

 private:
  /// Marks the end of the list of exceptions.
  static constexpr std::uint32_t kNoException = 0xFFFFFFFFU;

  /// Every piece the fast path of `next` does not take. Kept out of the
  /// driver's flattened loop: it and the scan it calls, inlined there, left
  /// the loop fewer registers for the step of a line (2 % of the run).
  [[gnu::noinline]] bool next_exact(ReadLine& line);
  /// Hands out the next `size` bytes as a piece normalised the exact way;
  /// returns true.
  bool take_exact(ReadLine& line, std::size_t size);
  /// Takes the lists from `spare`, or allocates them; with `bytes`, the
  /// buffer too.
  void take_buffers(bool bytes);
  /// Scans the next stretch of the data.
  void scan();
  /// Moves the unfinished piece to the front and reads behind it.
  void refill();
  /// Goes on with the rest of the given bytes in the copy.
  void take_tail();
  /// Forgets the scan of the data, which now begin with the unfinished
  /// piece: it is scanned again from the start.
  void forget_scan();

  /// Bytes of the copy of the given bytes' last pieces: the byte before
  /// them, the unfinished piece and the last kReadPadding bytes behind it,
  /// and kReadPadding bytes of padding.
  static constexpr std::size_t kTailSize =
      1 + kListingPieceSize + 2 * kReadPadding;

  ByteSource* source_;  ///< nullptr when the bytes are all given
  Buffers* spare_;
  Scan scan_;
  Buffers buffers_;
  /// The listing's bytes, one byte into the buffer, so that the byte before
  /// them can be read.
  char* data_ = nullptr;
  std::size_t begin_ = 0;    ///< where the next piece begins
  std::size_t end_ = 0;      ///< the end of the data read
  std::size_t scanned_ = 0;  ///< the end of the bytes scanned
  /// The end of the bytes the scan may rewrite: of the buffer, or of the
  /// bytes given.
  std::size_t writable_ = 0;
  /// The LFs of the scanned bytes after `begin_`: line_ends[next_end_] up
  /// to line_ends[end_count_].
  const std::uint32_t* line_ends_ = nullptr;
  std::size_t next_end_ = 0;
  std::size_t end_count_ = 0;
  /// The bytes of the scanned bytes that need the exact path, from
  /// exceptions[next_exception_] on, followed by kNoException.
  std::uint32_t* exceptions_ = nullptr;
  std::size_t next_exception_ = 0;
  SourceState state_ = SourceState::open;
  /// (given bytes) While they are read in place: their end, behind the
  /// kReadPadding bytes left to the copy. 0 otherwise.
  std::size_t given_end_ = 0;
  /// (given bytes) Where the byte at `data_` lies in them: 0, or where the
  /// copy begins.
  std::size_t base_ = 0;
  /// (given bytes) The copy of their last pieces, once they are reached.
  std::array<char, kTailSize> tail_;
};

// Defined here, where the driver's loop can inline it: it runs once per
// line.
inline bool LineReader::next(ReadLine& line) {
  if (next_end_ < end_count_) [[likely]] {
    const std::size_t lf = line_ends_[next_end_];
    // The byte before the LF, when it is part of the piece, was not looked
    // at by the scan: a CR there is part of the line end, and any other
    // control byte takes the exact path. (Before the data there is a byte
    // to read.)
    const auto last = static_cast<unsigned char>(data_[lf - 1]);
    const auto has_last = static_cast<unsigned>(lf > begin_);
    const auto last_cr = static_cast<unsigned>(last == '\r');
    const std::size_t text_end = lf - (has_last & last_cr);
    // Without a branch for each test: the outcome of each follows no
    // pattern on some listings.
    const unsigned fits =
        static_cast<unsigned>(lf - begin_ < kListingPieceSize) &
        ((has_last ^ 1U) | last_cr | static_cast<unsigned>(last >= 0x20));
    if (fits != 0 && exceptions_[next_exception_] >= text_end) {
      char* const start = data_ + begin_;
      const std::size_t size = trim_trailing_spaces(start, text_end - begin_);
      const std::string_view text(start, size);
      // The buffer has kReadPadding readable bytes behind its data.
      line.current = {PaddedText(text), set_read_position(text), true};
      line.ends_line = true;
      begin_ = lf + 1;
      ++next_end_;
      return true;
    }
  }
  return next_exact(line);
}

}  // namespace tolvek
