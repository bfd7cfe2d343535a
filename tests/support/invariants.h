// What must hold for every conversion and every keyword file, whatever bytes
// they are made of. The fuzz targets trap when a check fails; the regression
// test (tests/unit/fuzz_regressions_test.cc) replays saved inputs through
// the same checks and prints which one failed.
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

/// A fuzz input for the conversion is a listing, or a keyword file, this
/// marker and a listing.
inline constexpr std::string_view kListingMarker = "\n@@listing@@\n";

/// The parts of a fuzz input for the conversion.
struct ConversionInput {
  bool has_keyword_file = false;
  std::string_view keyword_file;
  std::string_view listing;
};

/// Splits `input` at the first listing marker; without one it is all
/// listing.
ConversionInput split_input(std::string_view input);

/// The keywords read from the keyword file bytes `file`, delivered `chunk`
/// bytes at a time, then the end (or a read error when `fail_at_end`).
KeywordList keywords_from(std::string_view file,
                          std::size_t chunk = std::size_t{1} << 16,
                          bool fail_at_end = false);

/// The whole conversion over memory, the listing delivered `chunk` bytes at
/// a time, then its end (or a read error), into a sink that refuses writes
/// past `sink_limit` bytes. `result`, when given, receives what
/// convert_listing returned.
std::string convert_in_memory(std::string_view listing,
                              const KeywordList& keywords, std::size_t chunk,
                              bool fail_at_end = false,
                              std::size_t sink_limit = std::string::npos,
                              const ListingOptions& options = {},
                              ListingResult* result = nullptr);

/// A conversion over memory with the arguments of convert_in_memory, by
/// either layout.
using MemoryConversion = std::string (*)(std::string_view listing,
                                         const KeywordList& keywords,
                                         std::size_t chunk, bool fail_at_end,
                                         std::size_t sink_limit,
                                         const ListingOptions& options,
                                         ListingResult* result);

/// A read size taken from `listing`, so that a fuzzer moves the read
/// boundaries around.
std::size_t varied_read_size(std::string_view listing);

/// The checks of either layout on `output`, what `convert` wrote from
/// `listing` read in large blocks: the same output however the listing is
/// read, and an output that refuses bytes from some point on gets a prefix
/// of them and a failure.
std::string check_reads_and_refusals(std::string_view listing,
                                     const KeywordList& keywords,
                                     std::string_view output,
                                     MemoryConversion convert);

/// Checks one output line "NAME","DESCRIPTION","CATEGORY" (without its LF).
std::string check_output_line(std::string_view line,
                              const KeywordList& keywords);

/// Every invariant of converting `listing` with `keywords`.
std::string check_conversion(std::string_view listing,
                             const KeywordList& keywords);

/// A fuzz input for the conversion: its keyword file part read as one,
/// then every conversion invariant.
std::string check_conversion_input(std::string_view input);

/// The keywords of a keyword file, cut by the plain rule: CRs dropped, the
/// first 0x1A ends the file, slices of up to kKeywordLength bytes ending
/// at an LF, each cut at its first NUL and less its LF; a slice that begins
/// with NUL ends the list. With `drop_unfinished_last_slice`, a last slice
/// that was still waiting for bytes is left out, as a read error there does.
KeywordList keywords_by_rule(std::string_view file,
                             bool drop_unfinished_last_slice);

/// Every invariant of reading the keyword file `file`.
std::string check_keyword_file(std::string_view file);

}  // namespace tolvek::testing
