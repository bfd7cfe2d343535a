#include "tagging.h"

#include <algorithm>

#include "text_bytes.h"

namespace tolvek {

namespace {

/// The first keyword in list order that occurs in `text`, or nullptr.
const std::string* first_keyword_in(std::string_view text,
                                    const KeywordList& keywords) {
  for (const std::string& keyword : keywords) {
    if (text.find(keyword) != std::string_view::npos) return &keyword;
  }
  return nullptr;
}

/// Upper-cased copy of `text` in `search_text`.
std::string_view upper_case_into(std::string_view text,
                                 std::string& search_text) {
  search_text.assign(text);
  for (char& byte : search_text) byte = to_upper_ascii(byte);
  return search_text;
}

}  // namespace

void tag_record(std::string& record, const KeywordList& keywords,
                TagVariant variant, std::string& search_text) {
  if (keywords.empty()) return;
  const std::string_view whole = record;
  const std::string* keyword = nullptr;
  std::string_view category;
  if (variant == TagVariant::in_loop) {
    const std::size_t comma = whole.find(',');
    keyword = first_keyword_in(
        upper_case_into(whole.substr(comma == std::string_view::npos
                                         ? whole.size()
                                         : comma),
                        search_text),
        keywords);
    if (keyword == nullptr) {
      keyword = first_keyword_in(upper_case_into(whole, search_text), keywords);
    }
    if (keyword != nullptr) {
      category = *keyword;
      category.remove_prefix(
          std::min(category.find_first_not_of(' '), category.size()));
    }
  } else {
    keyword = first_keyword_in(upper_case_into(whole, search_text), keywords);
    if (keyword != nullptr) category = *keyword;
  }
  if (keyword == nullptr) return;
  record.push_back('"');
  record.append(category);
  record.push_back('"');
}

}  // namespace tolvek
