// Cutting a listing into pieces, the units it is read in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "byte_stream.h"

namespace tolvek {

/// Longest piece of the listing handled as one line; a longer physical line
/// is cut into pieces of this size.
inline constexpr std::size_t kListingPieceSize = 998;

/// Bytes after every piece a PieceReader hands out that may be read (their
/// values mean nothing), so that its lines can be copied in whole blocks.
inline constexpr std::size_t kPieceReadPadding = 64;

/// One piece of the listing, in place in the reader's buffer.
struct Piece {
  char* bytes = nullptr;
  std::size_t size = 0;
  /// Set when the piece is known to be plain text, with no control byte and
  /// no double quote, before its CR LF or LF (or without any line end):
  /// then only its trailing spaces need removing.
  bool plain = false;
  std::size_t text_size = 0;  ///< bytes before the line end of a plain piece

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

  /// A reader of `source`, which must outlive it.
  explicit PieceReader(ByteSource& source);

  /// The next piece, valid until the next call, with kPieceReadPadding
  /// readable bytes behind it, or false at the end of the input. A read error
  /// ends the input too, and the piece it interrupted is dropped.
  bool next(Piece& piece);

  /// Whether the source reported a read error.
  [[nodiscard]] bool failed() const { return state_ == State::failed; }

 private:
  enum class State { open, ended, failed };

  /// Bytes covered by one stop mask.
  static constexpr std::size_t kMaskWidth = 64;

  std::size_t next_stop(std::size_t limit);
  bool take(Piece& piece, std::size_t size, bool plain, std::size_t text);
  void refill();

  ByteSource& source_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  State state_ = State::open;
  std::size_t mask_base_ = 0;
  std::uint64_t mask_ = 0;
  bool mask_valid_ = false;
};

}  // namespace tolvek
