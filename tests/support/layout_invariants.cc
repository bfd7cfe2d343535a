#include "layout_invariants.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "invariants.h"
#include "keywords/keyword_index.h"
#include "layout/auto_conversion.h"
#include "listing/columns.h"
#include "listing/piece_reader.h"
#include "memory_streams.h"
#include "parallel_runs.h"
#include "replay.h"
#include "run/conversion_run.h"
#include "tasks/task_runner.h"

namespace tolvek::testing {

namespace {

/// How many pieces a PieceReader cuts `listing` into: the lines a
/// conversion counts.
std::uint64_t pieces_of(std::string_view listing) {
  MemorySource source{std::string(listing)};
  PieceReader reader(source);
  Piece piece;
  std::uint64_t pieces = 0;
  while (reader.next(piece)) ++pieces;
  return pieces;
}

/// Whether the name and description of `line` (already checked for shape)
/// hold a byte below 0x20.
bool control_byte_in_fields(std::string_view line) {
  const std::size_t name_end = line.find('"', 1);
  const std::size_t description_end = line.find('"', name_end + 3);
  return std::ranges::any_of(line.substr(0, description_end), [](char byte) {
    return static_cast<unsigned char>(byte) < 0x20;
  });
}

}  // namespace

std::string convert_auto_in_memory(std::string_view listing,
                                   const KeywordList& keywords,
                                   std::size_t chunk, bool fail_at_end,
                                   std::size_t sink_limit,
                                   const ListingOptions& options,
                                   ListingResult* result) {
  const KeywordIndex index(keywords);
  MemorySource source{std::string(listing), chunk, fail_at_end};
  MemorySink sink{sink_limit};
  const ListingResult outcome =
      convert_listing_auto(source, sink, index, options);
  if (result != nullptr) *result = outcome;
  return sink.bytes();
}

std::string check_auto_conversion(std::string_view listing,
                                  const KeywordList& keywords) {
  DroppedLineRecorder observer;
  ListingResult result;
  const std::string output =
      convert_auto_in_memory(listing, keywords, std::size_t{1} << 16, false,
                             std::string::npos, {{}, &observer}, &result);

  std::uint64_t lines = 0;
  for (std::size_t start = 0; start < output.size();) {
    const std::size_t end = output.find('\n', start);
    if (end == std::string::npos) return "output does not end with LF";
    const std::string_view line =
        std::string_view(output).substr(start, end - start);
    std::string failure = check_output_line(line, keywords);
    if (failure.empty() && control_byte_in_fields(line)) {
      failure = "a control byte in the name or description";
    }
    if (!failure.empty()) {
      return "output line " + std::to_string(lines + 1) + ": " + failure;
    }
    ++lines;
    start = end + 1;
  }

  const ListingCounts& counts = result.counts;
  if (lines != counts.entries) {
    return std::to_string(lines) + " output lines for " +
           std::to_string(counts.entries) + " entry lines";
  }
  if (counts.lines !=
      counts.entries + counts.joined + counts.blank + counts.dropped) {
    return "the line counts do not add up";
  }
  if (counts.lines != pieces_of(listing)) {
    return "the lines counted are not the pieces read";
  }
  if (observer.lines.size() != counts.dropped) {
    return "dropped lines told differ from those counted";
  }
  for (std::size_t i = 1; i < observer.lines.size(); ++i) {
    if (observer.lines[i].physical_line < observer.lines[i - 1].physical_line) {
      return "dropped lines told out of order";
    }
  }
  if (result.read_failed || result.write_failed || result.out_of_memory) {
    return "a failure reported where there was none";
  }

  // On threads (in turn here, as a fuzzer runs on one thread) each listing
  // is cut into parts, down to every piece a part, whose conversions are
  // taken over where their states agree, or converted whole: beside others,
  // after a read error too, with every column, into the same bytes and
  // reports.
  const std::size_t varied = varied_read_size(listing);
  TasksInTurn tasks;
  const RunOptions plain{.layout = ListingLayout::automatic};
  const RunOptions columns{
      .columns =
          parse_columns("line,name,size,date,downloads,index,description")
              .columns,
      .layout = ListingLayout::automatic};
  for (const bool fail_at_end : {false, true}) {
    const std::vector<ListingInput> run = {
        {"A", std::string(listing), varied, fail_at_end},
        {"B", std::string(listing.substr(listing.size() / 2)), varied}};
    for (const RunOptions& options : {plain, columns}) {
      const RunRecord in_turn = run_in_turn(run, keywords, options);
      struct Cut {
        std::size_t threads;
        std::size_t part;
        bool whole;
      };
      for (const Cut cut : {Cut{3, 1, false}, Cut{16, 64, false},
                            Cut{3, 1 << 16, false}, Cut{3, 1 << 16, true}}) {
        if (run_side_by_side(run, keywords, options, tasks, cut.threads,
                             cut.part, std::string::npos,
                             cut.whole) != in_turn) {
          return "converted on " + std::to_string(cut.threads) +
                 " threads with " + std::to_string(cut.part) + "-byte parts" +
                 (cut.whole ? " (whole listings)" : "") +
                 ", the listings give other lines or reports" +
                 (options.columns.plain() ? "" : " (all columns)") +
                 (fail_at_end ? " (read error at the end)" : "");
        }
      }
    }
  }

  return check_reads_and_refusals(listing, keywords, output,
                                  &convert_auto_in_memory);
}

std::string check_auto_conversion_input(std::string_view input) {
  const ConversionInput parts = split_input(input);
  const KeywordList keywords = parts.has_keyword_file
                                   ? keywords_from(parts.keyword_file)
                                   : KeywordList{};
  return check_auto_conversion(parts.listing, keywords);
}

}  // namespace tolvek::testing
