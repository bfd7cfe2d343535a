// Lines that do not start an entry: continuation text and header lines.
#pragma once

#include "conversion_state.h"

namespace tolvek {

/// Handles a line that is not an entry line: passes a box marker, lets a
/// header line with a vertical bar switch separator mode on, and joins the
/// line to the pending record's description when it is indented text longer
/// than the description column. Any other line is dropped. Never fails.
void handle_other_line(ConversionState& state);

}  // namespace tolvek
