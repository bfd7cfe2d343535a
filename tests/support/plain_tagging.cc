#include "plain_tagging.h"

#include <algorithm>
#include <string_view>

#include "text_bytes.h"

namespace tolvek::testing {

namespace {

const std::string* first_keyword_in(const std::string& text,
                                    const KeywordList& keywords) {
  for (const std::string& keyword : keywords) {
    if (text.find(keyword) != std::string::npos) return &keyword;
  }
  return nullptr;
}

std::string upper_cased(std::string_view text) {
  std::string upper(text);
  for (char& byte : upper) byte = to_upper_ascii(byte);
  return upper;
}

}  // namespace

void plain_tag_record(std::string& record, const KeywordList& keywords,
                      TagVariant variant) {
  const std::string* keyword = nullptr;
  std::string_view category;
  if (variant == TagVariant::in_loop) {
    const std::size_t comma = std::min(record.find(','), record.size());
    keyword = first_keyword_in(upper_cased(record.substr(comma)), keywords);
    if (keyword == nullptr) {
      keyword = first_keyword_in(upper_cased(record), keywords);
    }
    if (keyword != nullptr) {
      category = *keyword;
      category.remove_prefix(
          std::min(category.find_first_not_of(' '), category.size()));
    }
  } else {
    keyword = first_keyword_in(upper_cased(record), keywords);
    if (keyword != nullptr) category = *keyword;
  }
  if (keyword == nullptr) return;
  record.push_back('"');
  record.append(category);
  record.push_back('"');
}

}  // namespace tolvek::testing
