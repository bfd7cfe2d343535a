// What must hold for every conversion by the inferred layout
// (--layout=auto), whatever bytes it is given. The layout fuzz target traps
// when a check fails; the layout tests replay saved inputs through the same
// checks.
//
// Each check returns an empty string when everything holds, otherwise a
// short description of the first thing that does not.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "keywords/keyword_list.h"
#include "listing/conversion_driver.h"

namespace tolvek::testing {

/// The conversion by the inferred layout over memory, the listing delivered
/// `chunk` bytes at a time, then its end (or a read error when
/// `fail_at_end`), into a sink that refuses writes past `sink_limit` bytes.
/// `result`, when given, receives what convert_listing_auto returned.
std::string convert_auto_in_memory(std::string_view listing,
                                   const KeywordList& keywords,
                                   std::size_t chunk, bool fail_at_end = false,
                                   std::size_t sink_limit = std::string::npos,
                                   const ListingOptions& options = {},
                                   ListingResult* result = nullptr);

/// Every invariant of converting `listing` with `keywords` by the inferred
/// layout: well-formed lines without control bytes in their fields, one
/// line per entry, counts that add up to the pieces read, a dropped line
/// told for each one counted, the same output however the listing is read
/// and wherever the output stops taking bytes, and the same output and
/// reports on threads, the listing cut into parts as small as a piece.
std::string check_auto_conversion(std::string_view listing,
                                  const KeywordList& keywords);

/// A fuzz input (see split_input): its keyword file part read as one, then
/// every invariant of the inferred layout.
std::string check_auto_conversion_input(std::string_view input);

}  // namespace tolvek::testing
