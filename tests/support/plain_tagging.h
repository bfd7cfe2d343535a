// The obvious way to tag a record: every keyword in turn against an
// upper-cased copy. The reference the keyword index and the tagging are
// checked against.
#pragma once

#include <optional>
#include <string_view>

#include "keywords/keyword_list.h"

namespace tolvek::testing {

/// What tag_record gives, found by trying each keyword of `keywords` in list
/// order with a plain substring search.
std::optional<std::string_view> plain_tag_record(std::string_view record,
                                                 const KeywordList& keywords,
                                                 TagVariant variant);

}  // namespace tolvek::testing
