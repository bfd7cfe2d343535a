// Finding and reading the keyword file "tolvek.key".
#pragma once

#include "conversion_state.h"

namespace tolvek {

/// The keywords of the first "tolvek.key" on the search path; empty when
/// there is none or it cannot be read. Never reports anything.
KeywordList load_keywords();

}  // namespace tolvek
