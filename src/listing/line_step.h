// The step every line of a listing goes through, shared by the driver, the
// replay the tests and fuzzers check it against, and the benchmarks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "keywords/keyword_list.h"
#include "listing/conversion_state.h"
#include "listing/entry_line.h"
#include "listing/entry_parsing.h"
#include "listing/line_normalization.h"
#include "listing/listing_counts.h"
#include "listing/other_lines.h"
#include "scan/byte_scan.h"

namespace tolvek {

/// Tags the pending `record` with the category that `categorize` gives it
/// (called as `categorize(record.text(), variant)`, returning an optional
/// category), and finishes its output line, with "?" when there is none.
template <typename AnyRecord, typename Categorize>
void flush_record(AnyRecord& record, TagVariant variant,
                  const Categorize& categorize) {
  if (const std::optional<std::string_view> category =
          categorize(record.text(), variant)) {
    record.set_category(*category);
  }
  record.finish();
}

/// Starts the record of the entry `line`, the first 64 bytes of which have
/// the spaces `spaces`.
inline void start_entry(const CurrentLine& line, std::uint64_t spaces,
                        ConversionState& state) {
  const ParsedEntry entry = parse_entry(line, state.separator_mode, spaces);
  state.record.start(entry.name, entry.description, entry.description_column);
}

/// Starts the record of the entry `line` with its extra columns.
inline void start_entry(const CurrentLine& line, std::uint64_t spaces,
                        ColumnConversionState& state) {
  ColumnRecord& record = state.record;
  EntryExtras& extras = record.extras();
  const ParsedEntry entry =
      parse_entry(line, state.separator_mode, spaces, extras);
  record.start(entry.name, entry.description, entry.description_column);
  extras.line = state.physical_line;
}

/// Takes one normalised line: an entry line flushes the pending record
/// (tagged description first) and starts a new one; any other line may
/// switch separator mode on and may be joined to the pending record.
/// Returns what the line came to.
template <typename State, typename Categorize>
LineKind convert_line(const CurrentLine& line, State& state,
                      const Categorize& categorize) {
  auto& record = state.record;
  // The spaces at the start of the line, found once for the entry test and
  // the parse.
  const std::uint64_t spaces = space_mask64(line.text.data());
  if (is_entry_line(line.text, spaces, record.description_column(),
                    record.pending())) {
    if (record.pending()) {
      flush_record(record, TagVariant::description_first, categorize);
    }
    start_entry(line, spaces, state);
    return LineKind::entry;
  }
  const OtherLine other = handle_other_line(line, record.description_column());
  if (other.opens_separator_mode) state.separator_mode = true;
  if (other.joins) {
    record.append_continuation(other.continuation);
    return LineKind::joined;
  }
  return line.text.empty() ? LineKind::blank : LineKind::dropped;
}

/// Ends a listing: the record still pending, if any, is flushed, tagged
/// from the whole record.
template <typename State, typename Categorize>
void finish_listing(State& state, const Categorize& categorize) {
  if (state.record.pending()) {
    flush_record(state.record, TagVariant::whole_record, categorize);
  }
}

}  // namespace tolvek
