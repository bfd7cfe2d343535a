#include "keywords/keyword_file.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

namespace tolvek {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kEndOfFile = 0x1A;

/// Adds the keyword made from one piece of the file; false when the list
/// ends here (a piece that begins with NUL). Throws std::bad_alloc when
/// there is no memory left for it.
bool add_keyword(std::string_view piece, KeywordList& keywords) {
  if (piece.front() == '\0') return false;
  std::string_view keyword = piece.substr(0, piece.find('\0'));
  if (!keyword.empty() && keyword.back() == '\n') keyword.remove_suffix(1);
  keywords.emplace_back(keyword);
  return true;
}

/// The rule of `read_keywords`; throws std::bad_alloc when memory runs out,
/// with `keywords` holding those read before.
KeywordReadEnd read_into(ByteSource& file, KeywordList& keywords) {
  std::vector<char> block(std::size_t{64} * 1024);
  std::string piece;
  piece.reserve(kKeywordPieceSize);
  for (;;) {
    const ReadResult result = file.read(block.data(), block.size());
    if (result.status == ReadResult::Status::error) {
      return KeywordReadEnd::read_error;
    }
    if (result.status == ReadResult::Status::end) break;
    for (std::size_t i = 0; i < result.count; ++i) {
      const char byte = block[i];
      if (byte == kCarriageReturn) continue;
      if (byte == kEndOfFile) {
        if (!piece.empty()) add_keyword(piece, keywords);
        return KeywordReadEnd::complete;
      }
      piece.push_back(byte);
      if (byte == '\n' || piece.size() == kKeywordPieceSize) {
        if (!add_keyword(piece, keywords)) return KeywordReadEnd::complete;
        piece.clear();
      }
    }
  }
  if (!piece.empty()) add_keyword(piece, keywords);
  return KeywordReadEnd::complete;
}

}  // namespace

KeywordList read_keywords(ByteSource& file) {
  KeywordReadEnd end = KeywordReadEnd::complete;
  return read_keywords(file, end);
}

KeywordList read_keywords(ByteSource& file, KeywordReadEnd& end) {
  KeywordList keywords;
  try {
    end = read_into(file, keywords);
  } catch (const std::bad_alloc&) {
    end = KeywordReadEnd::out_of_memory;
  }
  return keywords;
}

}  // namespace tolvek
