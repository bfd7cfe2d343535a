// Deciding which lines of a listing start a new file entry.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvek {

/// Whether the normalised `line` starts a new file entry, judged on the whole
/// line from its first byte (a line prefix counts as ordinary text).
/// `description_column` and `record_pending` describe the record built so far;
/// together they turn away lines indented under its description.
bool is_entry_line(std::string_view line, std::int16_t description_column,
                   bool record_pending);

}  // namespace tolvek
