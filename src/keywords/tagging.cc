#include "keywords/tagging.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string_view>

#include "scan/byte_scan.h"

namespace tolvek {

namespace {

/// Where the first comma of `record` lies, or its size. The name is short:
/// the comma is found in a mask of the first sixteen bytes, read past the
/// end of a shorter record, without a loop as long as the name; past them
/// a plain loop finds it sooner than a call.
std::size_t first_comma(PaddedText record) {
  static_assert(16 <= kReadPadding);
  std::uint32_t commas = equal_mask16(record.data(), ',');
  if (record.size() < 16) commas &= (std::uint32_t{1} << record.size()) - 1;
  if (commas != 0) return static_cast<std::size_t>(std::countr_zero(commas));
  const std::string_view text = record.view();
  return static_cast<std::size_t>(std::find(text.begin(), text.end(), ',') -
                                  text.begin());
}

}  // namespace

std::optional<std::string_view> tag_record(PaddedText record,
                                           const KeywordIndex& index,
                                           TagVariant variant) {
  if (index.keywords().empty()) return std::nullopt;
  const bool description_first = variant == TagVariant::description_first;
  const std::size_t found =
      description_first ? index.first_match_from(record, first_comma(record))
                        : index.first_match(record);
  if (found == KeywordIndex::kNoKeyword) return std::nullopt;
  std::string_view category = index.keywords()[found];
  if (description_first) {
    category.remove_prefix(
        std::min(category.find_first_not_of(' '), category.size()));
  }
  return category;
}

}  // namespace tolvek
