#include "invariants.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "keywords/keyword_file.h"
#include "keywords/keyword_index.h"
#include "listing/columns.h"
#include "listing/piece_reader.h"
#include "memory_streams.h"
#include "parallel_runs.h"
#include "replay.h"
#include "tasks/task_runner.h"

namespace tolvek::testing {

namespace {

/// The categories a line may carry: "?", or a keyword as stored or without
/// its leading spaces, with its double quotes written as apostrophes.
bool is_allowed_category(std::string_view category,
                         const KeywordList& keywords) {
  if (category == "?") return true;
  return std::any_of(
      keywords.begin(), keywords.end(), [&](const std::string& keyword) {
        std::string written = keyword;
        std::replace(written.begin(), written.end(), '"', '\'');
        std::string_view stripped = written;
        stripped.remove_prefix(
            std::min(stripped.find_first_not_of(' '), stripped.size()));
        return category == written || category == stripped;
      });
}

/// Whether `loaded` is what the plain rule gives, allowing for a list that
/// stops at its capacity: the list holds at least 1000 keywords, and what a
/// longer file gives beyond that is the loader's own choice.
bool same_keywords(const KeywordList& loaded, const KeywordList& rule) {
  constexpr std::size_t kGuaranteedKeywords = 1000;
  // The sizes are compared first because std::equal reads as many elements of the rule's list as
  // were loaded. If the rule gives 40 keywords, exactly 40 must be loaded; if it gives 1500, any
  // count from 1000 to 1500 passes, provided they are the first ones in order.
  return loaded.size() <= rule.size() &&
         loaded.size() >= std::min(rule.size(), kGuaranteedKeywords) &&
         std::equal(loaded.begin(), loaded.end(), rule.begin());
}

/// `output` with `prefix` in front of every line.
std::string with_prefix(std::string_view output, std::string_view prefix) {
  std::string prefixed;
  for (std::size_t start = 0; start < output.size();) {
    // Relies on every line ending in LF: without one, end + 1 would wrap to 0 and the loop would
    // start over. check_conversion tests the end of the output before it calls this.
    const std::size_t end = output.find('\n', start);
    prefixed.append(prefix).append(output.substr(start, end + 1 - start));
    start = end + 1;
  }
  return prefixed;
}

/// The fields of `line` when it is quoted fields separated by commas, with
/// no other double quote; nothing otherwise.
std::optional<std::vector<std::string_view>> quoted_fields(
    std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  for (;;) {
    if (at >= line.size() || line[at] != '"') return std::nullopt;
    const std::size_t end = line.find('"', at + 1);
    if (end == std::string_view::npos) return std::nullopt;
    fields.push_back(line.substr(at + 1, end - at - 1));
    if (end + 1 == line.size()) return fields;
    if (line[end + 1] != ',') return std::nullopt;
    at = end + 2;
  }
}

/// Whether `wide`, the lines of every column, holds the records of `output`,
/// one line each, with `source` and line numbers that never go back.
std::string check_every_column(std::string_view wide, std::string_view output,
                               std::string_view source) {
  std::uint64_t last_line = 1;
  std::size_t out = 0;
  std::size_t lines = 0;
  for (std::size_t start = 0; start < wide.size(); ++lines) {
    const std::size_t end = wide.find('\n', start);
    const std::size_t out_end = output.find('\n', out);
    if (end == std::string_view::npos || out_end == std::string_view::npos) {
      return "lines of every column do not match the usual lines one to one";
    }
    const auto fields = quoted_fields(wide.substr(start, end - start));
    const auto usual = quoted_fields(output.substr(out, out_end - out));
    if (!fields || fields->size() != kColumnKinds) {
      return "line " + std::to_string(lines + 1) +
             " of every column is not nine quoted fields";
    }
    // index,line,name,size,source,description,date,downloads,category
    const std::vector<std::string_view>& f = *fields;
    if (!usual || f[2] != (*usual)[0] || f[5] != (*usual)[1] ||
        f[8] != (*usual)[2]) {
      return "line " + std::to_string(lines + 1) +
             " of every column holds another record";
    }
    if (f[4] != source || !f[0].empty()) {
      return "a wrong source or index column";
    }
    std::uint64_t number = 0;
    for (const char digit : f[1]) {
      if (digit < '0' || digit > '9') return "a line column not a number";
      number = number * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    if (f[1].empty() || number < last_line) {
      return "a line column that is empty or goes back";
    }
    last_line = number;
    start = end + 1;
    out = out_end + 1;
  }
  if (out != output.size()) return "every column gives fewer lines";
  return {};
}

bool same_counts(const ListingCounts& a, const ListingCounts& b) {
  return a.lines == b.lines && a.entries == b.entries && a.joined == b.joined &&
         a.blank == b.blank && a.dropped == b.dropped;
}

}  // namespace

ConversionInput split_input(std::string_view input) {
  const std::size_t marker = input.find(kListingMarker);
  // The marker belongs to neither part, so its leading LF is not in the keyword file: GAMES, the
  // marker and X give the keyword file GAMES and the listing X. Both parts are views into the
  // input, which must outlive them.
  if (marker == std::string_view::npos) return {false, {}, input};
  return {true, input.substr(0, marker),
          input.substr(marker + kListingMarker.size())};
}

KeywordList keywords_from(std::string_view file, std::size_t chunk,
                          bool fail_at_end) {
  MemorySource source{std::string(file), chunk, fail_at_end};
  return read_keywords(source);
}

std::string convert_in_memory(std::string_view listing,
                              const KeywordList& keywords, std::size_t chunk,
                              bool fail_at_end, std::size_t sink_limit,
                              const ListingOptions& options,
                              ListingResult* result) {
  const KeywordIndex index(keywords);
  MemorySource source{std::string(listing), chunk, fail_at_end};
  MemorySink sink{sink_limit};
  const ListingResult outcome = convert_listing(source, sink, index, options);
  if (result != nullptr) *result = outcome;
  return sink.bytes();
}

std::string check_output_line(std::string_view line,
                              const KeywordList& keywords) {
  if (line.empty() || line.front() != '"') return "line does not open a quote";
  const std::size_t name_end = line.find('"', 1);
  if (name_end == std::string_view::npos ||
      line.substr(name_end, 3) != "\",\"") {
    return "name field not closed by \",\"";
  }
  const std::size_t description_end = line.find('"', name_end + 3);
  if (description_end == std::string_view::npos ||
      line.substr(description_end, 3) != "\",\"") {
    return "description field not closed by \",\"";
  }
  const std::string_view fields = line.substr(0, description_end);
  if (fields.find('\0') != std::string_view::npos ||
      fields.find('\x1A') != std::string_view::npos) {
    return "NUL or 0x1A in the name or description";
  }
  if (line.size() < description_end + 4 || line.back() != '"') {
    return "category not closed by a quote at the end of the line";
  }
  if (line.find('"', description_end + 3) != line.size() - 1) {
    return "a double quote inside the category";
  }
  const std::string_view category =
      line.substr(description_end + 3, line.size() - description_end - 4);
  if (keywords.empty() && category != "?") {
    return "a category other than \"?\" with no keywords";
  }
  if (!is_allowed_category(category, keywords)) {
    return "a category that is neither \"?\" nor a keyword";
  }
  return {};
}

std::size_t varied_read_size(std::string_view listing) {
  return 1 + (listing.size() * 31 +
              (listing.empty() ? 0 : static_cast<unsigned char>(listing[0]))) %
                 (kListingPieceSize + 100);
}

std::string check_reads_and_refusals(std::string_view listing,
                                     const KeywordList& keywords,
                                     std::string_view output,
                                     MemoryConversion convert) {
  // The same bytes however the listing arrives: byte by byte (for inputs
  // small enough) and in reads of a size taken from the input, so that the
  // fuzzer moves the read boundaries around, across the longest line too.
  const std::size_t smallest = listing.size() <= 16384 ? 1 : 13;
  for (const std::size_t chunk : {smallest, varied_read_size(listing)}) {
    if (convert(listing, keywords, chunk, false, std::string::npos, {},
                nullptr) != output) {
      return "output changes when the listing is read " +
             std::to_string(chunk) + " bytes at a time";
    }
  }

  // An output that refuses bytes from some point on gets a prefix of them.
  const std::size_t limit = listing.size() % (output.size() + 1);
  ListingResult cut_result;
  const std::string cut = convert(listing, keywords, std::size_t{1} << 16,
                                  false, limit, {}, &cut_result);
  if (output.compare(0, cut.size(), cut) != 0 || cut.size() > limit) {
    return "a refusing output receives bytes that are not a prefix of the "
           "output";
  }
  if (cut_result.write_failed != (limit < output.size())) {
    return "a refused write not reported, or one reported that was not";
  }
  const ListingCounts& cut_counts = cut_result.counts;
  if (cut_counts.lines != cut_counts.entries + cut_counts.joined +
                              cut_counts.blank + cut_counts.dropped) {
    return "the line counts do not add up when the output refuses bytes";
  }
  return {};
}

std::string check_conversion(std::string_view listing,
                             const KeywordList& keywords) {
  DroppedLineRecorder observer;
  ListingResult result;
  const std::string output =
      convert_in_memory(listing, keywords, std::size_t{1} << 16, false,
                        std::string::npos, {.dropped = &observer}, &result);
  if (!output.empty() && output.back() != '\n') {
    return "output does not end with a line end";
  }
  std::size_t lines = 0;
  for (std::size_t start = 0; start < output.size();) {
    const std::size_t end = output.find('\n', start);
    std::string failure = check_output_line(
        std::string_view(output).substr(start, end - start), keywords);
    if (!failure.empty()) {
      return "output line " + std::to_string(lines + 1) + ": " + failure;
    }
    ++lines;
    start = end + 1;
  }

  const Replay replay = replay_conversion(listing, keywords);
  if (lines != replay.counts.entries) {
    return std::to_string(lines) + " output lines for " +
           std::to_string(replay.counts.entries) + " entry lines";
  }
  if (output != replay.output) {
    return "output differs from the conversion replayed piece by piece";
  }
  const ListingCounts& counts = result.counts;
  if (counts.lines !=
      counts.entries + counts.joined + counts.blank + counts.dropped) {
    return "the line counts do not add up";
  }
  if (!same_counts(counts, replay.counts)) {
    return "line counts differ from the replay";
  }
  if (observer.lines != replay.dropped) {
    return "dropped lines told differ from the replay";
  }
  if (result.read_failed || result.write_failed) {
    return "a failure reported where there was none";
  }

  if (std::string failure = check_reads_and_refusals(listing, keywords, output,
                                                     &convert_in_memory);
      !failure.empty()) {
    return failure;
  }
  const std::size_t varied = varied_read_size(listing);

  // A line prefix leads every line and changes nothing else.
  const std::string_view prefix = "\"L.BBS\",";
  if (convert_in_memory(listing, keywords, varied, false, std::string::npos,
                        {.line_prefix = prefix}) !=
      with_prefix(output, prefix)) {
    return "a line prefix does more than lead each line";
  }

  // Chosen columns: the usual three through the column record are the usual
  // lines, and every column gives the same records with their columns.
  const ColumnList standard;
  if (convert_in_memory(listing, keywords, varied, false, std::string::npos,
                        {.columns = &standard}) != output) {
    return "the usual columns, chosen, give other lines";
  }
  const ColumnList every =
      parse_columns(
          "index,line,name,size,source,description,date,downloads,category")
          .columns;
  const std::string wide =
      convert_in_memory(listing, keywords, varied, false, std::string::npos,
                        {.columns = &every, .source = "L.BBS"});
  if (std::string failure = check_every_column(wide, output, "L.BBS");
      !failure.empty()) {
    return failure;
  }

  // A read error at the end drops the piece it interrupted and nothing else.
  ListingResult after_error_result;
  const std::string after_error =
      convert_in_memory(listing, keywords, 2 + listing.size() % 97, true,
                        std::string::npos, {}, &after_error_result);
  if (after_error != replay_conversion(listing, keywords, true).output) {
    return "a read error at the end of the data does not just drop the "
           "unfinished piece";
  }
  if (!after_error_result.read_failed) return "a read error not reported";

  // Cut into parts at any piece start, the parts converted side by side (in
  // turn here, as a fuzzer runs on one thread) and stitched, the listing
  // gives the same bytes, counts and dropped lines, after a read error too.
  TasksInTurn tasks;
  for (const bool fail_at_end : {false, true}) {
    const std::vector<ListingInput> run = {
        {"L", std::string(listing), varied, fail_at_end}};
    const RunRecord in_turn = run_in_turn(run, keywords, {});
    for (const std::size_t part : {std::size_t{1}, std::size_t{64}, varied}) {
      if (run_side_by_side(run, keywords, {}, tasks, 3, part) != in_turn) {
        return "converted in parts of " + std::to_string(part) +
               " bytes, the listing gives other lines or reports" +
               (fail_at_end ? " (read error at the end)" : "");
      }
    }
  }
  return {};
}

std::string check_conversion_input(std::string_view input) {
  const ConversionInput parts = split_input(input);
  const KeywordList keywords = parts.has_keyword_file
                                   ? keywords_from(parts.keyword_file)
                                   : KeywordList{};
  return check_conversion(parts.listing, keywords);
}

KeywordList keywords_by_rule(std::string_view file,
                             bool drop_unfinished_last_slice) {
  const std::size_t end_of_file = file.find('\x1A');
  const bool ends_at_marker = end_of_file != std::string_view::npos;
  std::string text;
  for (const char byte : file.substr(0, end_of_file)) {
    if (byte != '\r') text.push_back(byte);
  }
  KeywordList keywords;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t lf = rest.substr(0, kKeywordLength).find('\n');
    const bool finished =
        lf != std::string_view::npos || rest.size() >= kKeywordLength;
    const std::size_t size = lf == std::string_view::npos
                                 ? std::min(rest.size(), kKeywordLength)
                                 : lf + 1;
    std::string_view slice = rest.substr(0, size);
    rest.remove_prefix(size);
    if (!finished && drop_unfinished_last_slice && !ends_at_marker) break;
    if (slice.front() == '\0') break;
    slice = slice.substr(0, slice.find('\0'));
    if (!slice.empty() && slice.back() == '\n') slice.remove_suffix(1);
    keywords.emplace_back(slice);
  }
  return keywords;
}

std::string check_keyword_file(std::string_view file) {
  const KeywordList keywords = keywords_from(file);
  for (const std::string& keyword : keywords) {
    if (keyword.size() > kKeywordLength) return "a keyword over 79 bytes";
    if (keyword.find_first_of(std::string_view("\0\n\r\x1A", 4)) !=
        std::string::npos) {
      return "a keyword holding NUL, LF, CR or 0x1A";
    }
  }
  if (keywords_from(file, 1) != keywords) {
    return "keywords change when the file is read byte by byte";
  }
  if (keywords_from(file, 2 + file.size() % 89) != keywords) {
    return "keywords change with the size of the reads";
  }
  if (!same_keywords(keywords, keywords_by_rule(file, false))) {
    return "keywords differ from the plain cutting rule";
  }
  if (!same_keywords(keywords_from(file, 1 + file.size() % 53, true),
                     keywords_by_rule(file, true))) {
    return "a read error at the end does not just drop the unfinished slice";
  }
  return {};
}

}  // namespace tolvek::testing
