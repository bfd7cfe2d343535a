// Turning an entry line into the pending record.
#pragma once

#include "conversion_state.h"

namespace tolvek {

/// Replaces the pending record with `"NAME","DESCRIPTION",` built from the
/// current line at the read position, passing over the size, date, download
/// count and (in separator mode) bar columns between name and description,
/// and sets the description column anew. Never fails.
void parse_entry(ConversionState& state);

}  // namespace tolvek
