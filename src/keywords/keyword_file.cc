#include "keywords/keyword_file.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

namespace tolvek {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kEndOfFile = 0x1A;

/// Adds the keyword made from one slice of the file (a line, or
/// kKeywordLength bytes of a longer one); false when the list ends here (a
/// slice that begins with NUL). Throws std::bad_alloc when there is no
/// memory left for it.
bool add_keyword(std::string_view slice, KeywordList& keywords) {
  if (slice.front() == '\0') return false;
  std::string_view keyword = slice.substr(0, slice.find('\0'));
  if (!keyword.empty() && keyword.back() == '\n') keyword.remove_suffix(1);
  keywords.emplace_back(keyword);
  return true;
}

/// The rule of `read_keywords`; throws std::bad_alloc when memory runs out,
/// with `keywords` holding those read before.
KeywordReadEnd read_into(ByteSource& file, KeywordList& keywords) {
  std::vector<char> block(std::size_t{64} * 1024);
  std::string slice;
  slice.reserve(kKeywordLength);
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
        if (!slice.empty()) add_keyword(slice, keywords);
        return KeywordReadEnd::complete;
      }
      slice.push_back(byte);
      if (byte == '\n' || slice.size() == kKeywordLength) {
        if (!add_keyword(slice, keywords)) return KeywordReadEnd::complete;
        slice.clear();
      }
    }
  }
  if (!slice.empty()) add_keyword(slice, keywords);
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
