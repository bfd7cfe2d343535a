#include "listing/line_normalization.h"

#include <algorithm>
#include <cstring>

#include "scan/byte_scan.h"

namespace tolvek {

std::string_view normalize_line(char* piece, std::size_t size) {
  while (size > 0) {
    const char last = piece[size - 1];
    if (last != ' ' && last != '\n' && last != '\r' && last != 0x1A) break;
    --size;
  }
  // Jump from one control byte or quote to the next; most lines hold few.
  const char* const end = piece + size;
  for (std::size_t i = 0;; ++i) {
    i = static_cast<std::size_t>(find_control_or_quote(piece + i, end) - piece);
    if (i == size) break;
    if (piece[i] == 0x1A) {
      piece[i] = ' ';
    } else if (piece[i] == '"') {
      piece[i] = '\'';
    }
  }
  return {piece, size};
}

std::size_t set_read_position(std::string_view line) {
  if (line.size() >= 9 && line[2] == '-' && line[5] == '_' && line[8] == ' ') {
    return std::min(line.find_first_not_of(' ', 9), line.size());
  }
  return 0;
}

CurrentLine normalize_piece(const Piece& piece) {
  std::string_view text;
  if (piece.plain) {
    const std::size_t size = trim_trailing_spaces(piece.bytes, piece.text_size);
    // A plain piece holds no control byte: each stop is a quote.
    const char* const end = piece.bytes + size;
    for (std::size_t i = piece.first_quote; piece.quotes; ++i) {
      i = static_cast<std::size_t>(find_control_or_quote(piece.bytes + i, end) -
                                   piece.bytes);
      if (i >= size) break;
      piece.bytes[i] = '\'';
    }
    text = {piece.bytes, size};
  } else {
    std::size_t size = piece.size;
    if (const void* nul = std::memchr(piece.bytes, '\0', size)) {
      size =
          static_cast<std::size_t>(static_cast<const char*>(nul) - piece.bytes);
    }
    text = normalize_line(piece.bytes, size);
  }
  // The reader leaves kReadPadding readable bytes behind every piece.
  return {PaddedText(text), set_read_position(text), piece.plain};
}

}  // namespace tolvek
