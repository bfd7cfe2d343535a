// The keyword list and the two ways a record is tagged from it.
#pragma once

#include <string>
#include <vector>

namespace tolvek {

/// The keywords of the keyword file, in file order, each stored unchanged.
using KeywordList = std::vector<std::string>;

/// How a record is searched for its category, named after the rule that
/// tells the two apart. Every record but the last of a listing is tagged
/// `description_first`, the last one `whole_record`.
enum class TagVariant {
  /// The description part (from the first comma) first, the whole record
  /// only when nothing occurs there; the keyword is written without its
  /// leading spaces.
  description_first,
  /// The whole record in one pass; the keyword is written as stored.
  whole_record,
};

}  // namespace tolvek
