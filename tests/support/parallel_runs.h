// Running many listings through a ConversionRun, one after another and side
// by side, and recording everything the run writes and reports, so that the
// two can be compared byte for byte.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "keywords/keyword_list.h"
#include "memory_streams.h"
#include "run/conversion_run.h"
#include "tasks/task_runner.h"

namespace tolvek::testing {

/// One listing of a run.
struct ListingInput {
  std::string name;
  /// Its bytes; nothing for a listing that cannot be opened.
  std::optional<std::string> bytes;
  std::size_t chunk = std::size_t{1} << 16;  ///< the size of its reads
  bool fail_at_end = false;  ///< a read error instead of its end
  /// How its source reads ahead (on threads only), and where the bytes it
  /// read ahead are counted (unless nullptr).
  ReadAhead ahead = ReadAhead::none;
  std::atomic<std::size_t>* read_ahead = nullptr;
};

/// What a run wrote and reported.
struct RunRecord {
  std::string output;
  /// A line per report, in order: each dropped line `NAME:N: TEXT`, then
  /// `NAME: COUNTS FLAGS` when the listing is done, or `NAME: unopened`.
  std::string reports;
  bool written = true;  ///< false when the output refused bytes

  bool operator==(const RunRecord&) const = default;
};

/// The listings converted one after another with ConversionRun::convert,
/// into an output that refuses bytes past `sink_limit`.
RunRecord run_in_turn(const std::vector<ListingInput>& listings,
                      const KeywordList& keywords, const RunOptions& options,
                      std::size_t sink_limit = std::string::npos);

/// The same listings with ConversionRun::convert_all, `threads` parts of
/// `part_size` bytes at a time on `runner`; with `whole_listings`, each
/// listing converted whole, never cut. With `takes_part` the output takes
/// the bytes up to its limit of a write that passes it. A listing whose
/// lines the output refused is reported as `NAME: refused after TAKEN,
/// TOLD told`.
RunRecord run_side_by_side(const std::vector<ListingInput>& listings,
                           const KeywordList& keywords,
                           const RunOptions& options, TaskRunner& runner,
                           std::size_t threads, std::size_t part_size,
                           std::size_t sink_limit = std::string::npos,
                           bool whole_listings = false,
                           bool takes_part = false);

}  // namespace tolvek::testing
