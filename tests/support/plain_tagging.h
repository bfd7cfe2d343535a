// The obvious way to tag a record: every keyword in turn against an
// upper-cased copy. The reference the keyword index is checked against.
#pragma once

#include <string>

#include "conversion_state.h"

namespace tolvek::testing {

/// What tag_record does, by trying each keyword of `keywords` in list order
/// with a plain substring search.
void plain_tag_record(std::string& record, const KeywordList& keywords,
                      TagVariant variant);

}  // namespace tolvek::testing
