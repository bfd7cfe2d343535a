// Choosing each record's category from the keyword list.
#pragma once

#include <optional>
#include <string_view>

#include "keywords/keyword_index.h"
#include "keywords/keyword_list.h"

namespace tolvek {

/// The category of the pending `record` (`"NAME","DESCRIPTION",`): the first
/// keyword in list order that occurs in the upper-cased record, as it is to
/// be written, or nothing when none does. `description_first` searches the
/// description part, from the first comma, first and the whole record only
/// when that finds nothing, and drops the keyword's leading spaces;
/// `whole_record` searches the whole record once and gives the keyword as
/// stored. With `padded`, KeywordPrefilter::kReadPadding bytes after
/// `record` may be read.
std::optional<std::string_view> tag_record(std::string_view record,
                                           const KeywordIndex& index,
                                           TagVariant variant,
                                           bool padded = false);

}  // namespace tolvek
