#include "plain_tagging.h"

#include <algorithm>
#include <string>

#include "scan/text_bytes.h"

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

std::optional<std::string_view> plain_tag_record(std::string_view record,
                                                 const KeywordList& keywords,
                                                 TagVariant variant) {
  const std::string* keyword = nullptr;
  if (variant == TagVariant::description_first) {
    // Without a comma this is record.size(), so substr gives an empty text instead of throwing on
    // npos.
    const std::size_t comma = std::min(record.find(','), record.size());
    keyword = first_keyword_in(upper_cased(record.substr(comma)), keywords);
    if (keyword == nullptr) {
      keyword = first_keyword_in(upper_cased(record), keywords);
    }
    if (keyword == nullptr) return std::nullopt;
    std::string_view category = *keyword;
    // Leading spaces count in the search but not in the category: " GAME" is returned as "GAME".
    category.remove_prefix(
        std::min(category.find_first_not_of(' '), category.size()));
    return category;
  }
  keyword = first_keyword_in(upper_cased(record), keywords);
  if (keyword == nullptr) return std::nullopt;
  return std::string_view(*keyword);
}

}  // namespace tolvek::testing
