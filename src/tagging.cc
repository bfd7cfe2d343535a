#include "tagging.h"

#include <algorithm>
#include <string_view>

namespace tolvek {

namespace {

/// The first keyword that occurs in the record, the description part first.
std::size_t first_in_description_then_record(std::string_view record,
                                             const KeywordIndex& index,
                                             bool padded) {
  // The name is short: a plain loop finds its comma sooner than a call.
  const auto comma = static_cast<std::size_t>(
      std::find(record.begin(), record.end(), ',') - record.begin());
  const std::size_t found = index.first_match(record.substr(comma), padded);
  if (found != KeywordIndex::kNoKeyword || index.longest_keyword() == 0) {
    return found;
  }
  // Nothing occurs from the comma on, so whatever occurs in the record
  // starts before the comma and ends within the longest keyword after it.
  // A prefix of a padded record is padded too.
  return index.first_match(
      record.substr(0, comma + index.longest_keyword() - 1), padded);
}

}  // namespace

std::optional<std::string_view> tag_record(std::string_view record,
                                           const KeywordIndex& index,
                                           TagVariant variant, bool padded) {
  if (index.keywords().empty()) return std::nullopt;
  const bool description_first = variant == TagVariant::description_first;
  const std::size_t found =
      description_first
          ? first_in_description_then_record(record, index, padded)
          : index.first_match(record, padded);
  if (found == KeywordIndex::kNoKeyword) return std::nullopt;
  std::string_view category = index.keywords()[found];
  if (description_first) {
    category.remove_prefix(
        std::min(category.find_first_not_of(' '), category.size()));
  }
  return category;
}

}  // namespace tolvek
