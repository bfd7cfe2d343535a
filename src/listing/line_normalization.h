// From a piece of the listing to the current line: normalisation and the
// read position.
#pragma once

#include <cstddef>
#include <string_view>

#include "listing/piece_reader.h"
#include "scan/padded_text.h"

namespace tolvek {

/// The current line, as the stages that read it see it.
struct CurrentLine {
  /// The line after normalisation: no NUL, no 0x1A, no double quote and no
  /// trailing space, CR or LF; at most kListingPieceSize bytes. Its parts
  /// are copied in whole blocks, past their ends.
  PaddedText text;
  /// Index into `text` from which entry parsing and the other-line handling
  /// read.
  std::size_t read_position = 0;
  /// Set when `text` is known to hold no control byte, so that nothing needs
  /// to look for one; false whenever that is not known.
  bool plain = false;
};

/// Normalises the bytes of one piece, already cut at its first NUL, in place:
/// 0x1A becomes a space, trailing spaces, CRs and LFs go, and every double
/// quote becomes an apostrophe. Returns the normalised line, a prefix of
/// `piece`.
std::string_view normalize_line(char* piece, std::size_t size);

/// The read position for the normalised `line`: past a line prefix such as
/// `01-02_93 ` (a hyphen, a low line and a space at indexes 2, 5 and 8) and
/// the spaces after it, otherwise 0.
std::size_t set_read_position(std::string_view line);

/// The current line of `piece`: cut at its first NUL and normalised in place
/// (a plain piece only loses its trailing spaces), with its read position.
CurrentLine normalize_piece(const Piece& piece);

}  // namespace tolvek
