// Choosing each record's category from the keyword list.
#pragma once

#include <string>

#include "conversion_state.h"
#include "keyword_index.h"

namespace tolvek {

/// Appends `"KEYWORD"` to the pending `record` for the first keyword in list
/// order that occurs in the upper-cased record; leaves it unchanged (still
/// ending in its comma) when none does. The in-loop variant searches the
/// description part, from the first comma, first and the whole record only
/// when that finds nothing, and writes the keyword without leading spaces;
/// the end-of-input variant searches the whole record once and writes the
/// keyword as stored.
void tag_record(std::string& record, const KeywordIndex& index,
                TagVariant variant);

}  // namespace tolvek
