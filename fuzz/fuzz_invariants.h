// What must hold for every conversion and every keyword file, whatever bytes
// they are made of. The fuzz targets trap when a check fails; the regression
// test (tests/unit/fuzz_regressions_test.cc) replays saved inputs through
// the same checks and prints which one failed.
//
// Each check returns an empty string when everything holds, otherwise a
// short description of the first thing that does not.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "conversion_driver.h"
#include "conversion_state.h"
#include "entry_line.h"
#include "entry_parsing.h"
#include "keyword_file.h"
#include "memory_streams.h"
#include "other_lines.h"

namespace tolvek::fuzzing {

/// A fuzz input for the conversion is a listing, or a keyword file, this
/// marker and a listing.
inline constexpr std::string_view kListingMarker = "\n@@listing@@\n";

struct ConversionInput {
  bool has_keyword_file = false;
  std::string_view keyword_file;
  std::string_view listing;
};

inline ConversionInput split_input(std::string_view input) {
  const std::size_t marker = input.find(kListingMarker);
  if (marker == std::string_view::npos) return {false, {}, input};
  return {true, input.substr(0, marker),
          input.substr(marker + kListingMarker.size())};
}

inline KeywordList keywords_from(std::string_view file,
                                 std::size_t chunk = std::size_t{1} << 16,
                                 bool fail_at_end = false) {
  testing::MemorySource source{std::string(file), chunk, fail_at_end};
  return read_keywords(source);
}

/// The whole conversion over memory, the listing delivered `chunk` bytes at
/// a time, then its end (or a read error), into a sink that refuses writes
/// past `sink_limit` bytes.
inline std::string convert_in_memory(
    std::string_view listing, const KeywordList& keywords, std::size_t chunk,
    bool fail_at_end = false, std::size_t sink_limit = std::string::npos) {
  testing::MemorySource source{std::string(listing), chunk, fail_at_end};
  testing::MemorySink sink{sink_limit};
  convert_listing(source, sink, keywords);
  return sink.bytes();
}

/// The pieces of a listing, cut by the plain rule: up to and including the
/// next LF, at most kListingPieceSize bytes, or what is left.
inline std::vector<std::string_view> listing_pieces(std::string_view listing) {
  std::vector<std::string_view> pieces;
  while (!listing.empty()) {
    const std::size_t lf = listing.substr(0, kListingPieceSize).find('\n');
    const std::size_t size = lf == std::string_view::npos
                                 ? std::min(listing.size(), kListingPieceSize)
                                 : lf + 1;
    pieces.push_back(listing.substr(0, size));
    listing.remove_prefix(size);
  }
  return pieces;
}

/// Whether the last piece was still waiting for more bytes when the data
/// ended: no LF and shorter than a full piece.
inline bool last_piece_unfinished(const std::vector<std::string_view>& pieces) {
  return !pieces.empty() && pieces.back().back() != '\n' &&
         pieces.back().size() < kListingPieceSize;
}

/// The category by the plain rule, tried keyword after keyword: the first in
/// list order that occurs in the upper-cased record; in the loop the part
/// from the first comma is searched first and leading spaces are dropped.
/// Appends it, or "?" when none occurs.
inline void tag_plainly(std::string& record, const KeywordList& keywords,
                        TagVariant variant) {
  const auto first_in = [&](std::string_view text) -> const std::string* {
    std::string upper(text);
    for (char& byte : upper) {
      if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 32);
    }
    for (const std::string& keyword : keywords) {
      if (upper.find(keyword) != std::string::npos) return &keyword;
    }
    return nullptr;
  };
  const std::string* keyword = nullptr;
  std::string_view category;
  if (variant == TagVariant::in_loop) {
    keyword = first_in(std::string_view(record).substr(record.find(',')));
    if (keyword == nullptr) keyword = first_in(record);
    if (keyword != nullptr) {
      category = *keyword;
      category.remove_prefix(
          std::min(category.find_first_not_of(' '), category.size()));
    }
  } else {
    keyword = first_in(record);
    if (keyword != nullptr) category = *keyword;
  }
  record += '"';
  record += keyword == nullptr ? std::string_view("?") : category;
  record += '"';
}

struct Replay {
  std::string output;
  std::size_t entry_lines = 0;
};

/// The conversion replayed from its stages, one piece at a time, with none
/// of the driver's block reading, in-place cutting or output buffering, and
/// tagged by trying every keyword in turn: the yardstick the driver is
/// measured against.
inline Replay replay_conversion(std::string_view listing,
                                const KeywordList& keywords,
                                bool drop_unfinished_last_piece) {
  std::vector<std::string_view> pieces = listing_pieces(listing);
  if (drop_unfinished_last_piece && last_piece_unfinished(pieces)) {
    pieces.pop_back();
  }
  Replay replay;
  ConversionState state;
  const auto flush = [&](TagVariant variant) {
    tag_plainly(state.record, keywords, variant);
    replay.output += state.record;
    replay.output += '\n';
    state.record.clear();
  };
  std::string line;
  for (const std::string_view piece : pieces) {
    line.assign(piece.substr(0, piece.find('\0')));
    state.line = normalize_line(line.data(), line.size());
    set_read_position(state);
    if (is_entry_line(state.line, state.description_column,
                      !state.record.empty())) {
      ++replay.entry_lines;
      if (!state.record.empty()) flush(TagVariant::in_loop);
      parse_entry(state);
    } else {
      handle_other_line(state);
    }
  }
  if (!state.record.empty()) flush(TagVariant::end_of_input);
  return replay;
}

/// The categories a line may carry: "?", or a keyword as stored or without
/// its leading spaces.
inline bool is_allowed_category(std::string_view category,
                                const KeywordList& keywords) {
  if (category == "?") return true;
  return std::any_of(
      keywords.begin(), keywords.end(), [&](const std::string& keyword) {
        std::string_view stripped = keyword;
        stripped.remove_prefix(
            std::min(stripped.find_first_not_of(' '), stripped.size()));
        return category == keyword || category == stripped;
      });
}

/// Checks one output line "NAME","DESCRIPTION","CATEGORY" (without its LF).
inline std::string check_output_line(std::string_view line,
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

/// Every invariant of converting `listing` with `keywords`.
inline std::string check_conversion(std::string_view listing,
                                    const KeywordList& keywords) {
  const std::string output =
      convert_in_memory(listing, keywords, std::size_t{1} << 16);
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

  const Replay replay = replay_conversion(listing, keywords, false);
  if (lines != replay.entry_lines) {
    return std::to_string(lines) + " output lines for " +
           std::to_string(replay.entry_lines) + " entry lines";
  }
  if (output != replay.output) {
    return "output differs from the conversion replayed piece by piece";
  }

  // The same bytes however the listing arrives: byte by byte (for inputs
  // small enough) and in reads of a size taken from the input, so that the
  // fuzzer moves the read boundaries around, across the longest line too.
  const std::size_t smallest = listing.size() <= 16384 ? 1 : 13;
  const std::size_t varied =
      1 + (listing.size() * 31 +
           (listing.empty() ? 0 : static_cast<unsigned char>(listing[0]))) %
              (kListingPieceSize + 100);
  for (const std::size_t chunk : {smallest, varied}) {
    if (convert_in_memory(listing, keywords, chunk) != output) {
      return "output changes when the listing is read " +
             std::to_string(chunk) + " bytes at a time";
    }
  }

  // A read error at the end drops the piece it interrupted and nothing else.
  const std::string after_error =
      convert_in_memory(listing, keywords, 2 + listing.size() % 97, true);
  if (after_error != replay_conversion(listing, keywords, true).output) {
    return "a read error at the end of the data does not just drop the "
           "unfinished piece";
  }

  // An output that refuses bytes from some point on gets a prefix of them.
  const std::size_t limit = listing.size() % (output.size() + 1);
  const std::string cut =
      convert_in_memory(listing, keywords, std::size_t{1} << 16, false, limit);
  if (output.compare(0, cut.size(), cut) != 0 || cut.size() > limit) {
    return "a refusing output receives bytes that are not a prefix of the "
           "output";
  }
  return {};
}

/// A fuzz input for the conversion: its keyword file part read as one,
/// then every conversion invariant.
inline std::string check_conversion_input(std::string_view input) {
  const ConversionInput parts = split_input(input);
  const KeywordList keywords = parts.has_keyword_file
                                   ? keywords_from(parts.keyword_file)
                                   : KeywordList{};
  return check_conversion(parts.listing, keywords);
}

/// The keywords of a keyword file, cut by the plain rule: CRs dropped, the
/// first 0x1A ends the file, pieces of up to kKeywordPieceSize bytes ending
/// at an LF, each cut at its first NUL and less its LF; a piece that begins
/// with NUL ends the list. With `drop_unfinished_last_piece`, a last piece
/// that was still waiting for bytes is left out, as a read error there does.
inline KeywordList keywords_by_rule(std::string_view file,
                                    bool drop_unfinished_last_piece) {
  const std::size_t end_of_file = file.find('\x1A');
  const bool ends_at_marker = end_of_file != std::string_view::npos;
  std::string text;
  for (const char byte : file.substr(0, end_of_file)) {
    if (byte != '\r') text.push_back(byte);
  }
  KeywordList keywords;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t lf = rest.substr(0, kKeywordPieceSize).find('\n');
    const bool finished =
        lf != std::string_view::npos || rest.size() >= kKeywordPieceSize;
    const std::size_t size = lf == std::string_view::npos
                                 ? std::min(rest.size(), kKeywordPieceSize)
                                 : lf + 1;
    std::string_view piece = rest.substr(0, size);
    rest.remove_prefix(size);
    if (!finished && drop_unfinished_last_piece && !ends_at_marker) break;
    if (piece.front() == '\0') break;
    piece = piece.substr(0, piece.find('\0'));
    if (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
    keywords.emplace_back(piece);
  }
  return keywords;
}

/// Whether `loaded` is what the plain rule gives, allowing for a list that
/// stops at its capacity: the list holds at least 1000 keywords, and what a
/// longer file gives beyond that is the loader's own choice.
inline bool same_keywords(const KeywordList& loaded, const KeywordList& rule) {
  constexpr std::size_t kGuaranteedKeywords = 1000;
  return loaded.size() <= rule.size() &&
         loaded.size() >= std::min(rule.size(), kGuaranteedKeywords) &&
         std::equal(loaded.begin(), loaded.end(), rule.begin());
}

/// Every invariant of reading the keyword file `file`.
inline std::string check_keyword_file(std::string_view file) {
  const KeywordList keywords = keywords_from(file);
  for (const std::string& keyword : keywords) {
    if (keyword.size() > kKeywordPieceSize) return "a keyword over 79 bytes";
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
    return "a read error at the end does not just drop the unfinished piece";
  }
  return {};
}

}  // namespace tolvek::fuzzing
