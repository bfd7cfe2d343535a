// Cutting a listing into pieces, the units it is read in.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "io/byte_stream.h"
#include "scan/padded_text.h"

namespace tolvek {

/// Longest piece of the listing handled as one line; a longer physical line
/// is cut into pieces of this size.
inline constexpr std::size_t kListingPieceSize = 998;

/// Bytes covered by one stop mask.
inline constexpr std::size_t kStopMaskWidth = 64;

/// Offset of the first stop at or after `from` in `masks`, the stop masks
/// of a buffer (bit i of masks[w] for the byte at 64 w + i), or `limit` when
/// there is none before it. `masks` must hold the two entries after that of
/// `from` and every entry before that of `limit`. Part of PieceReader.
inline std::size_t next_stop(const std::uint64_t* masks, std::size_t from,
                             std::size_t limit);

/// The same, found mask by mask.
std::size_t next_stop_far(const std::uint64_t* masks, std::size_t from,
                          std::size_t limit);

/// Where the source of a reader stands.
enum class SourceState { open, ended, failed };

/// The refill of a reader's buffer: moves its unfinished bytes, from
/// `begin` to `end`, to the front of `buffer` (setting `begin` and `end`
/// anew) and reads behind them from `source`, filling up to `block` bytes;
/// the end of the data or a read error is kept in `state`.
void refill_buffer(ByteSource& source, char* buffer, std::size_t block,
                   std::size_t& begin, std::size_t& end, SourceState& state);

/// One piece of the listing, in place in the reader's buffer.
struct Piece {
  char* bytes = nullptr;
  std::size_t size = 0;
  /// Set when the piece is known to be plain text, with no control byte
  /// before its CR LF or LF (or without any line end): then only its
  /// trailing spaces need removing and its double quotes (see `quotes`)
  /// turning into apostrophes.
  bool plain = false;
  std::size_t text_size = 0;  ///< bytes before the line end of a plain piece
  /// Set when a plain piece holds double quotes, which are its only bytes
  /// that normalisation changes but for its trailing spaces.
  bool quotes = false;
  std::size_t first_quote = 0;  ///< where the first of them lies

  /// Whether the piece ends its physical line, with an LF.
  [[nodiscard]] bool ends_line() const {
    return size > 0 && bytes[size - 1] == '\n';
  }
};

/// Cuts the listing into pieces: up to and including the next LF, at most
/// kListingPieceSize bytes, or what is left at the end of the data. Reads the
/// source in large blocks and hands out pieces in place, so that they can be
/// normalised where they lie. One scan per piece finds its end and tells
/// whether it is plain text.
class PieceReader {
 public:
  /// Size of the blocks read from the source.
  static constexpr std::size_t kBlockSize = std::size_t{256} * 1024;

  /// The read buffer and its stop masks, kept by a caller from one listing
  /// to the next so that a listing allocates and clears neither. Empty until
  /// a reader has used them.
  struct Buffers {
    std::vector<char> bytes;
    std::vector<std::uint64_t> masks;
  };

  /// A reader of `source`, which must outlive it. With `spare`, the reader
  /// takes its buffers from there (allocating them the first time) and gives
  /// them back when it is destroyed; whatever they hold does not matter.
  /// Throws std::bad_alloc.
  explicit PieceReader(ByteSource& source, Buffers* spare = nullptr);
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;
  ~PieceReader();

  /// The next piece, valid until the next call, with kReadPadding readable
  /// bytes behind it (their values mean nothing), or false at the end of the
  /// input. A read error ends the input too, and the piece it interrupted is
  /// dropped.
  bool next(Piece& piece);

  /// Whether the source reported a read error.
  [[nodiscard]] bool failed() const { return state_ == SourceState::failed; }

 private:
  /// Offset of the first control byte or double quote at or after `from`,
  /// or `limit` when there is none before it.
  [[nodiscard]] std::size_t next_stop(std::size_t from,
                                      std::size_t limit) const {
    return tolvek::next_stop(masks_.data(), from, limit);
  }
  /// Hands out the next `size` bytes as `piece`; returns true.
  bool take(Piece& piece, std::size_t size, bool plain, std::size_t text,
            bool quotes = false, std::size_t first_quote = 0);
  /// Moves the unfinished piece to the front and reads behind it.
  void refill();

  ByteSource& source_;
  Buffers* spare_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  SourceState state_ = SourceState::open;
  /// The stop mask of every 64 bytes of the buffer (bit i of entry w for
  /// byte 64 w + i), found in one pass after each read, with one entry of
  /// no stops behind the buffer's.
  std::vector<std::uint64_t> masks_;
};

// A line of the usual length ends within the 128 bytes from its start: the
// stop is found from two 64-bit windows of the masks, the second used only
// when the first is empty, without a branch that depends on the line's
// length.
inline std::size_t next_stop(const std::uint64_t* const all_masks,
                             std::size_t from, std::size_t limit) {
  const std::size_t word = from / kStopMaskWidth;
  const std::size_t shift = from % kStopMaskWidth;
  const std::uint64_t* const masks = all_masks + word;
  // Bits [from, from + 64) and [from + 64, from + 128); the double shift
  // left is defined for a zero `shift` too.
  const std::uint64_t first =
      (masks[0] >> shift) | ((masks[1] << 1) << (kStopMaskWidth - 1 - shift));
  const std::uint64_t second =
      (masks[1] >> shift) | ((masks[2] << 1) << (kStopMaskWidth - 1 - shift));
  // Each window is searched with its top bit set, so that the search never
  // meets an empty one (and needs no test for it): the first gives the stop
  // unless it is empty, when the second's is added, without a condition that
  // compilers would make a branch decided by the lengths of the lines. A stop
  // found at offset 127 may be that bit: the search goes on from there.
  constexpr std::uint64_t kTop = std::uint64_t{1} << (kStopMaskWidth - 1);
  const auto in_first =
      static_cast<std::size_t>(std::countr_zero(first | kTop));
  const auto in_second =
      static_cast<std::size_t>(std::countr_zero(second | kTop));
  const std::size_t offset =
      in_first + ((1 + in_second) & (0 - static_cast<std::size_t>(first == 0)));
  if (offset == 2 * kStopMaskWidth - 1) [[unlikely]] {
    return next_stop_far(all_masks, from + offset, limit);
  }
  return std::min(limit, from + offset);
}

// Defined here, where the driver's loop can inline it: it runs once per
// piece.
inline bool PieceReader::next(Piece& piece) {
  for (;;) {
    char* const start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const std::size_t window = std::min(available, kListingPieceSize);
    // Double quotes do not end a plain piece: the scan goes on past them.
    std::size_t stop_at = next_stop(begin_, begin_ + window);
    const std::size_t first_quote = stop_at - begin_;
    bool quotes = false;
    while (stop_at < begin_ + window && buffer_[stop_at] == '"') {
      quotes = true;
      stop_at = next_stop(stop_at + 1, begin_ + window);
    }
    const char* const stop = buffer_.data() + stop_at;
    const auto text = static_cast<std::size_t>(stop - start);
    if (text == window) {
      if (window == kListingPieceSize) {
        return take(piece, window, true, text, quotes, first_quote);
      }
    } else if (*stop == '\n') {
      return take(piece, text + 1, true, text, quotes, first_quote);
    } else if (*stop == '\r' && text + 1 < window && stop[1] == '\n') {
      return take(piece, text + 2, true, text, quotes, first_quote);
    } else if (const void* lf = std::memchr(stop, '\n', window - text)) {
      return take(
          piece,
          static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1,
          false, 0);
    } else if (window == kListingPieceSize) {
      return take(piece, window, false, 0);
    }
    if (state_ == SourceState::ended) {
      return available > 0 && take(piece, available, false, 0);
    }
    if (state_ == SourceState::failed) return false;
    refill();
  }
}

}  // namespace tolvek
