// Choosing each record's category from the keyword list.
#pragma once

#include <optional>
#include <string_view>

#include "keywords/keyword_index.h"
#include "keywords/keyword_list.h"
#include "scan/padded_text.h"

namespace tolvek {

/// The category of the pending `record` (`"NAME","DESCRIPTION",`): the first
/// keyword in list order that occurs in the upper-cased record, as it is to
/// be written, or nothing when none does. `description_first` searches the
/// description part, from the first comma, first and the whole record only
/// when that finds nothing, and drops the keyword's leading spaces;
/// `whole_record` searches the whole record once and gives the keyword as
/// stored. The record is read past its end.
std::optional<std::string_view> tag_record(PaddedText record,
                                           const KeywordIndex& index,
                                           TagVariant variant);

}  // namespace tolvek
