/*
 * Reads keyword lists from a byte source and finds the file to read them from. Both loaders end in
 * read_keywords, which cuts the bytes into pieces and passes each to add_keyword. They differ in
 * failure: load_keywords stays silent and keeps what was read before an error, while
 * load_keyword_file gives a reason and no keywords.
 */
#include "keyword_file.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"

namespace tolvek {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kEndOfFile = 0x1A;

/// Adds the keyword made from one piece of the file; false when the list
/// ends here (a piece that begins with NUL, or no memory left for it).
bool add_keyword(std::string_view piece, KeywordList& keywords) {
  // Reading front needs a piece that is not empty, which the callers ensure.
  if (piece.front() == '\0') return false;
  std::string_view keyword = piece.substr(0, piece.find('\0'));
  // A blank line leaves an empty keyword, which is still added, so later keywords keep their
  // positions.
  if (!keyword.empty() && keyword.back() == '\n') keyword.remove_suffix(1);
  try {
    keywords.emplace_back(keyword);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

KeywordList read_keywords(ByteSource& file) {
  bool read_failed = false;
  return read_keywords(file, read_failed);
}

KeywordList read_keywords(ByteSource& file, bool& read_failed) {
  KeywordList keywords;
  std::vector<char> block(std::size_t{64} * 1024);
  // Lives outside the read loop, so a line split between two blocks is joined again.
  std::string piece;
  piece.reserve(kKeywordPieceSize);
  for (;;) {
    const ReadResult result = file.read(block.data(), block.size());
    if (result.status == ReadResult::Status::error) {
      read_failed = true;
      return keywords;
    }
    if (result.status == ReadResult::Status::end) break;
    for (std::size_t i = 0; i < result.count; ++i) {
      const char byte = block[i];
      // Dropped before it can count towards the piece size.
      if (byte == kCarriageReturn) continue;
      if (byte == kEndOfFile) {
        if (!piece.empty()) add_keyword(piece, keywords);
        return keywords;
      }
      piece.push_back(byte);
      // The line feed counts too: 78 characters and a line feed fill one piece, while after 79
      // characters the line feed forms a piece of its own and adds an empty keyword.
      if (byte == '\n' || piece.size() == kKeywordPieceSize) {
        if (!add_keyword(piece, keywords)) return keywords;
        piece.clear();
      }
    }
  }
  // The last line may lack a line feed.
  if (!piece.empty()) add_keyword(piece, keywords);
  return keywords;
}

KeywordList load_keywords() {
  const std::optional<std::string> path =
      platform::find_on_search_path(kKeywordFileName);
  if (!path) return {};
  const std::unique_ptr<ByteSource> file = platform::open_regular_file(*path);
  if (!file) return {};
  return read_keywords(*file);
}

KeywordFileResult load_keyword_file(const std::string& path) {
  platform::OpenedFile opened =
      platform::open_file(path, platform::FileKinds::regular);
  if (!opened.file) return {{}, std::move(opened.error)};
  bool read_failed = false;
  KeywordList keywords = read_keywords(*opened.file, read_failed);
  if (read_failed) {
    std::string reason = opened.file->error_text();
    // Keywords read before the error are discarded.
    return {{}, reason.empty() ? "read error" : "read error: " + reason};
  }
  return {std::move(keywords), {}};
}

}  // namespace tolvek
