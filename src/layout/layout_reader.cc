#include "layout/layout_reader.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "layout/state_snapshot.h"
#include "listing/piece_reader.h"
#include "scan/text_bytes.h"

namespace tolvek::layout {

namespace {

/// Bytes [begin, end) of `text`, ending at its end at the latest; `begin`
/// is never past it (a token's or a segment's), so that it is not tested.
std::string_view bytes_of(std::string_view text, std::size_t begin,
                          std::size_t end) {
  return {text.data() + begin, std::min(end, text.size()) - begin};
}

/// The same of a line's text, every part of which is padded.
PaddedText padded_bytes(std::string_view text, std::size_t begin,
                        std::size_t end) {
  return PaddedText(bytes_of(text, begin, end));
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

/// How many of the `run` tokens after the name, from token `first`, are
/// the layout's furniture: each must take one of the layout's places, in
/// order, places that a line leaves empty skipped.
std::size_t furniture_count(const LineShape& shape, std::size_t first,
                            std::size_t run, const InferredLayout& layout,
                            const std::array<std::uint16_t, kMaxRun>* local) {
  std::size_t matched = 0;
  int slot = 0;
  bool dated = false;
  for (std::size_t k = 0; k < run; ++k) {
    const std::uint32_t kinds = shape.tokens[first + k].kinds;
    int found = slot;
    while (found < layout.slots &&
           (kinds & layout.slot_kinds[static_cast<std::size_t>(found)]) == 0) {
      ++found;
    }
    if (found < layout.slots) {
      slot = found + 1;
    } else if (local != nullptr && (kinds & kFlag) != 0 && k + 1 < run &&
               slot < layout.slots &&
               (shape.tokens[first + k + 1].kinds &
                layout.slot_kinds[static_cast<std::size_t>(slot)]) != 0) {
      // A letter in a column too sparse to be one of the layout's (a flag
      // that a few files have) before the value of the next place. (Looked
      // for with the neighbours' columns, when the layout's alone leave
      // part of the run unmatched.)
    } else if (local != nullptr && ((*local)[k] & kinds) != 0 && !dated) {
      // A column the neighbouring lines on one side all have: the start or
      // the end of a section whose layout the window is not yet sure of.
      slot = std::max(slot, static_cast<int>(k) + 1);
    } else {
      break;
    }
    dated = dated || ((kinds & kDate) != 0 && (kinds & kNumber) == 0);
    ++matched;
  }
  return matched;
}

/// Whether the tokens before the name and the `matched` furniture tokens
/// from `after` are all checksums (`checksum_token`), and there is at least
/// one. A value of hexadecimal digits alone is a checksum too where it
/// stands in a column of checksums, not numbers: 0041 among 3A4F and 9F8E,
/// after the name in a column of the layout, before it where most of the
/// window's lines have checksums before their names.
bool checksums_only(const LineShape& shape, std::size_t after,
                    std::size_t matched, const InferredLayout& layout,
                    const ColumnStatistics& stats) {
  if (shape.name_first == 0 && matched == 0) return false;
  const bool checksums_before =
      stats.checksum_prefixed() * 2 >= stats.hex_prefixed();
  for (std::size_t t = 0; t < shape.name_first; ++t) {
    const Token& token = shape.tokens[t];
    if (!checksum_token(token) && !(checksums_before && hex_token(token))) {
      return false;
    }
  }
  int slot = 0;
  for (std::size_t k = 0; k < matched; ++k) {
    // The place the value takes, as furniture_count finds it.
    const Token& token = shape.tokens[after + k];
    while (slot < layout.slots &&
           (token.kinds & layout.slot_kinds[static_cast<std::size_t>(slot)]) ==
               0) {
      ++slot;
    }
    const bool checksum_column =
        slot < layout.slots &&
        (layout.slot_kinds[static_cast<std::size_t>(slot)] &
         (kFurniture & ~kHex)) == 0;
    if (slot < layout.slots) ++slot;
    if (!checksum_token(token) && !(checksum_column && hex_token(token))) {
      return false;
    }
  }
  return true;
}

/// Whether `c` is a column bar: | or the CP437 single and double bars.
bool bar_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == '|' || byte == 0xB3 || byte == 0xBA;
}

/// Where the text [begin, end) of an entry whose columns are set apart by
/// bars ends without a bar that closes the line, the right edge of its
/// table: Some text   |. (Without column bars, a bar at the end is text, as
/// in a box drawn in a description.)
std::size_t without_closing_bar(const LayoutEntry& entry, std::string_view text,
                                std::size_t begin, std::size_t end) {
  if (entry.bar_column == 0) return end;
  while (end > begin && text[end - 1] == ' ') --end;
  if (end >= begin + 3 && bar_byte(text[end - 1]) && text[end - 2] == ' ') {
    return end - 1;
  }
  return end;
}

/// Whether the line may be the totals under a directory dump's files
/// (see `totals_line`), which begin with a number or a label.
bool maybe_totals(LineShape& shape) {
  return shape.total_like && totals_line(shape);
}

/// Whether `token` is a dash of one to three bytes, as written between a
/// name and its text.
bool dash_separator(std::string_view text, const Token& token) {
  const std::size_t size = token.end - token.begin;
  return size <= 3 &&
         bytes_of(text, token.begin, token.end).find_first_not_of('-') ==
             std::string_view::npos;
}

/// Puts the value of one furniture token in its field of `entry`.
void take_furniture(const Token& token, PaddedText value, LayoutEntry& entry) {
  if ((token.kinds & kBar) != 0) {
    entry.bar_column = token.begin;
  } else if ((token.kinds & kCounter) != 0) {
    // The digits of [14], (14), 14x or DL:14.
    if (entry.downloads.empty()) {
      // Plain loops: a search for a set of bytes is a call for each byte,
      // and a call here makes every value taken save registers.
      std::size_t first = 0;
      while (first < value.size() && !is_digit(value[first])) ++first;
      std::size_t end = value.size();
      while (end > first && !is_digit(value[end - 1])) --end;
      if (first < end) entry.downloads.assign(value.substr(first, end - first));
    }
  } else if ((token.kinds & kDate) != 0 &&
             ((token.kinds & kNumber) == 0 || !entry.size.empty())) {
    if (entry.date.empty()) entry.date.assign(value);
  } else if ((token.kinds & kSize) != 0) {
    if (entry.size.empty()) entry.size.assign(value);
  } else if ((token.kinds & kIndex) != 0) {
    if (entry.index.empty()) entry.index.assign(value);
  }
}

}  // namespace

LayoutReader::LayoutReader(EntryAssembler& entries, LineObserver& observer,
                           std::uint64_t first_line)
    : entries_(entries),
      observer_(observer),
      lines_(kLineRing),
      votes_(kVoteRing),
      physical_line_(first_line),
      bar_column_known_(first_line == 1) {}

void LayoutReader::push(std::string_view piece, bool ends_line) {
  Line& line = at(pushed_);
  normalize_text(piece, line.text);
  add(line, piece.size(), ends_line);
}

void LayoutReader::push(const Piece& piece) {
  Line& line = at(pushed_);
  if (piece.plain) {
    normalize_plain(piece.bytes, piece.text_size, piece.quotes, line.text);
  } else {
    normalize_text(std::string_view(piece.bytes, piece.size), line.text);
  }
  add(line, piece.size, piece.ends_line());
}

void LayoutReader::add(Line& line, std::size_t piece_size, bool ends_line) {
  push_state_at(pushed_) = {counted_name_column_, in_long_line_};
  // A piece that fills the reader's limit without ending its line, and the
  // pieces after it up to the line end, belong to a line too long to be
  // one of a listing.
  const bool cut =
      in_long_line_ || (!ends_line && piece_size >= kListingPieceSize);
  in_long_line_ = cut && !ends_line;
  // A line indented beyond the name of the line counted before it is not
  // counted: its name and columns are found only if its decision needs
  // them.
  shape_line(line.text, cut, line.shape, counted_name_column_);
  LineShape& shape = line.shape;
  // Fields write each double quote as an apostrophe; the shape has seen
  // them (a quoted name) already.
  if (line.text.has_quote) {
    // Whole blocks, into the padding of spaces, in a loop without a branch
    // that the compiler turns into vector selects.
    char* const bytes = line.text.bytes.data();
    const std::size_t blocks =
        (line.text.length + kLinePadding - 1) / kLinePadding * kLinePadding;
    for (std::size_t i = 0; i < blocks; ++i) {
      bytes[i] = bytes[i] == '"' ? '\'' : bytes[i];
    }
  }
  if (shape.blank || (shape.rule && shape.indent <= counted_name_column_)) {
    counted_name_column_ = -1;
  } else if (shape.complete && shape.has_name()) {
    shape.nested =
        counted_name_column_ >= 0 && shape.name_column() > counted_name_column_;
    if (shape.is_candidate()) counted_name_column_ = shape.name_column();
  }
  line.physical_line = physical_line_;
  if (ends_line) ++physical_line_;
  LineVote& vote = vote_at(pushed_);
  vote_of(line.shape, vote);
  stats_.add(vote);
  rank_at(pushed_) = counted_;
  if (vote.counted) counted_line(counted_++) = pushed_;
  ++pushed_;
  if (pushed_ > kHalfWindow) decide(pushed_ - 1 - kHalfWindow);
}

void LayoutReader::finish() {
  while (decided_ < pushed_) decide(decided_);
}

std::optional<std::uint16_t> LayoutReader::bar_column() const {
  if (!bar_column_known_) return std::nullopt;
  return last_bar_column_;
}

void LayoutReader::take_bar_column(std::uint16_t column) {
  if (bar_column_known_) return;
  last_bar_column_ = column;
  bar_column_known_ = true;
}

bool LayoutReader::snapshot(std::string& out, std::size_t limit) const {
  // The lines of the window are the same pieces for both readers. A line's
  // shape and vote depend, besides its bytes, only on the state it was
  // pushed in, and that state follows from the one the line before was
  // pushed in and that line. So the push state of the oldest line counted
  // in the statistics stands for the shapes and votes of all the lines the
  // decisions to come read, and for the statistics' counters, which are
  // the sums of those votes (adding and removing a vote are exact
  // inverses). The numbering (pushed_, decided_, deciding_, the ranks and
  // the counted lines) counts from where each reader began and is read
  // only relative to the line being decided; name_, inside_ and layout_ are
  // scratch space, filled before each use. The bar column of the last entry
  // with one is compared apart (see bar_column), since a reader begun inside a
  // listing may not know it.
  const std::uint64_t oldest =
      decided_ > kHalfWindow ? decided_ - kHalfWindow - 1 : 0;
  const PushState& pushed_in = push_states_[oldest & (kVoteRing - 1)];
  put_value(out, pushed_ - decided_);
  put_value(out, pushed_in.counted_name_column);
  put_value(out, pushed_in.in_long_line);
  put_value(out, physical_line_);
  put_value(out, in_long_line_);
  put_value(out, counted_name_column_);
  put_value(out, joinable_);
  put_value(out, paused_);
  stats_.snapshot(out);
  return entries_.snapshot(out, limit);
}

std::array<std::uint16_t, kMaxRun> LayoutReader::local_kinds(
    const LineShape& shape) {
  constexpr std::size_t kNeighbours = 5;
  std::array<std::uint16_t, kMaxRun> local{};
  // The line's own values, digested once for both sides.
  std::array<std::uint16_t, kMaxRun> own{};
  for (std::size_t k = 0; k < shape.run_length; ++k) {
    own[k] = value_digest(shape, shape.name_last + 1U + k);
  }
  const auto gather = [&](bool forward) {
    std::array<std::uint16_t, kMaxRun> kinds{};
    kinds.fill(0xFFFF);
    // Whether some neighbour's value differs from this line's at a place:
    // a column changes, a repeated description does not.
    std::array<bool, kMaxRun> varies{};
    std::size_t found = 0;
    nearest_counted(forward, [&](const LineVote& vote) {
      ++found;
      for (std::size_t k = 0; k < kMaxRun; ++k) {
        kinds[k] &= k < vote.places ? vote.place_kinds[k] : 0;
        if (k < vote.places && k < shape.run_length &&
            vote.place_values[k] != own[k]) {
          varies[k] = true;
        }
      }
      return found < kNeighbours;
    });
    if (found < kNeighbours) return;
    for (std::size_t k = 0; k < kMaxRun; ++k) {
      if (varies[k]) local[k] |= kinds[k];
    }
  };
  gather(true);
  gather(false);
  return local;
}

bool LayoutReader::local_index_prefix(const LineShape& shape, bool changing) {
  // The counted lines next to it, on both sides, with such a prefix (and,
  // when `changing`, each a value other than the line's next to it).
  constexpr std::size_t kSection = 5;
  const std::uint16_t own = changing ? index_digest(shape) : 0;
  std::size_t run = 1;
  for (std::size_t side = 0; side < 2 && run < kSection; ++side) {
    if (side == 1 && deciding_ == 0) break;
    std::uint64_t m = side == 0 ? deciding_ + 1 : deciding_ - 1;
    std::uint16_t last = own;
    for (std::size_t step = 0;
         step < kHalfWindow && run < kSection && m < pushed_; ++step) {
      const LineVote& vote = vote_at(m);
      if (vote.counted) {
        if (vote.index_prefix != shape.index_prefix ||
            (changing && vote.index_value == last)) {
          break;
        }
        last = vote.index_value;
        ++run;
      }
      if (side == 1 && m == 0) break;
      m = side == 0 ? m + 1 : m - 1;
    }
  }
  return run >= kSection;
}

bool LayoutReader::short_list_line(const LineShape& shape) {
  const auto listed = [&shape](const LineVote& vote) {
    return vote.counted && vote.dotted && !vote.long_line &&
           vote.name_column == shape.name_column();
  };
  if (shape.name_kind != NameKind::dotted || !listed(vote_at(deciding_))) {
    return false;
  }
  return (deciding_ > 0 && listed(vote_at(deciding_ - 1))) ||
         (deciding_ + 1 < pushed_ && listed(vote_at(deciding_ + 1)));
}

bool LayoutReader::entry_line_from(std::uint64_t m) {
  constexpr std::uint64_t kBlanks = 2;
  const std::uint64_t last = m + kBlanks;
  while (m < pushed_ && m < last && at(m).shape.blank) ++m;
  if (m >= pushed_) return false;
  const LineShape& shape = at(m).shape;
  return !shape.blank && !shape.rule &&
         shape.indent <= entries_.entry().name_column;
}

bool LayoutReader::underlined_title(std::uint64_t n) {
  // It stands in the first half of the columns before the entry's text,
  // under the name: a description's own headings and the edges of its
  // boxes, underlined as well, stand under its text.
  constexpr int kSlack = 2;
  const LineShape& line = at(n).shape;
  const LineShape& rule = at(n + 1).shape;
  return line.indent < entries_.entry().text_column / 2 &&
         rule.indent == line.indent &&
         std::abs(static_cast<int>(rule.length) -
                  static_cast<int>(line.length)) <= kSlack &&
         entry_line_from(n + 2);
}

bool LayoutReader::resumes(std::uint64_t n) {
  const LayoutEntry& entry = entries_.entry();
  const LineShape& shape = at(n).shape;
  if (shape.rule || shape.indent <= entry.name_column) return false;
  // A description paused by a blank line goes on where the entry's text
  // does, give or take two columns, whatever the indent of its lines
  // before the pause.
  constexpr std::size_t kSlack = 2;
  if (shape.indent + kSlack >= entry.text_column) return true;
  if (shape.indent < entry.continuation_indent) return false;
  // Shallower, at its own indent or deeper, it goes on too, but for a
  // line that the next entry's line (at or before the entry's name
  // column) follows, after blank lines or none: a title ( Disk A03 -
  // Utilities).
  return !entry_line_from(n + 1);
}

bool LayoutReader::wrapped_prose() {
  // A line of a paragraph: it runs to the paragraph width, or the line
  // before it does and it goes on with a word in small letters.
  const auto goes_on = [this](std::uint64_t m) {
    const LineVote& before = vote_at(m - 1);
    const LineShape& line = at(m).shape;
    if (!before.long_line || at(m - 1).shape.indent != line.indent) {
      return false;
    }
    const char* text = line.text + line.indent;
    std::size_t k = 0;
    while (text[k] >= 'a' && text[k] <= 'z') ++k;
    if (k > 0 && (text[k] == ',' || text[k] == '.' || text[k] == ';' ||
                  text[k] == ':')) {
      ++k;
    }
    return k > 0 && text[k] == ' ';
  };
  const std::uint64_t n = deciding_;
  if (!vote_at(n).long_line && (n == 0 || !goes_on(n))) return false;
  // From its first line, after a blank line, a rule or nothing, whose
  // first word has one space after it, to its last, which a blank line or
  // nothing follows; every line but the first goes on from the one before.
  constexpr std::uint64_t kLines = 8;
  std::uint64_t first = n;
  while (first > 0 && n - first < kLines && goes_on(first)) --first;
  std::uint64_t last = n;
  while (last + 1 < pushed_ && last - n < kLines && goes_on(last + 1)) ++last;
  if (first == last) return false;
  if (first > 0 && !at(first - 1).shape.blank && !at(first - 1).shape.rule) {
    return false;
  }
  if (last + 1 < pushed_ && !at(last + 1).shape.blank) return false;
  const LineShape& opening = at(first).shape;
  const char* text = opening.text + opening.indent;
  std::size_t k = 0;
  while (text[k] != ' ' && k < opening.length) ++k;
  return text[k] == ' ' && text[k + 1] != ' ';
}

bool LayoutReader::repeated_word(std::uint16_t name_value) {
  bool repeated = false;
  for (const bool after : {false, true}) {
    nearest_counted(after, [&](const LineVote& vote) {
      repeated = repeated || vote.name_value == name_value;
      return false;
    });
  }
  return repeated;
}

std::array<int, 2> LayoutReader::local_text_columns() {
  constexpr std::size_t kNeighbours = 4;
  constexpr std::size_t kAgreeing = 3;
  std::array<int, 2> columns = {-1, -1};
  for (std::size_t side = 0; side < 2; ++side) {
    std::array<std::uint16_t, kNeighbours> seen{};
    std::size_t found = 0;
    nearest_counted(side == 0, [&](const LineVote& vote) {
      if (vote.text_column > 0) seen[found++] = vote.text_column;
      return found < kNeighbours;
    });
    for (std::size_t a = 0; a < found; ++a) {
      const auto agreeing = static_cast<std::size_t>(std::count(
          seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(found),
          seen[a]));
      if (agreeing >= kAgreeing) columns[side] = seen[a];
    }
  }
  return columns;
}

// Inline in the step of each line: as a call it saves and restores the
// registers that the step has saved already.
[[gnu::always_inline]] inline void LayoutReader::decide(std::uint64_t n) {
  deciding_ = n;
  if (n >= kHalfWindow + 1) stats_.remove(vote_at(n - kHalfWindow - 1));
  decided_ = n + 1;
  Line& line = at(n);
  const LineShape& shape = line.shape;
  const Line* next = n + 1 < pushed_ ? &at(n + 1) : nullptr;
  LineKind outcome = LineKind::dropped;
  const bool paused = paused_;
  paused_ = false;
  if (shape.blank) {
    // A blank line between the lines of an indented paragraph may only
    // pause it.
    paused_ = joinable_ && entries_.pending() &&
              entries_.entry().continuation_lines > 0 && !paused;
    joinable_ = false;
    outcome = LineKind::blank;
  } else if (!shape.cut && !shape.binary && !maybe_totals(line.shape)) {
    // The layout is inferred only for lines that need it: a continuation
    // line is read without it.
    bool inferred = false;
    const auto layout = [&]() -> InferredLayout& {
      if (!inferred) stats_.infer(layout_, false);
      inferred = true;
      return layout_;
    };
    // A line with a rule under it, as wide as it and at its indent, before
    // an entry's line is a title ( Disk A03 - Utilities / -------------):
    // it continues nothing.
    const bool titled =
        next != nullptr && next->shape.rule && underlined_title(n);
    const bool continues = joinable_ && entries_.pending() && !titled;
    const bool resumed = paused && !titled && resumes(n);
    // A line indented under the entry continues it before anything else
    // is tried; so does a rule inside an indented description.
    if ((resumed && read_continuation(line)) ||
        (continues && shape.indent > entries_.entry().name_column &&
         read_continuation(line))) {
      outcome = LineKind::joined;
    } else if (!shape.rule) {
      // Then a line that starts an entry, a line that continues one, a
      // line with an entry after a title in front of it, and a description
      // wrapped back to the first column, in that order.
      bool entry = (complete_shape(line.shape), shape.has_name()) &&
                   read_entry(line, line.shape, next, layout(), false);
      bool joined = !entry && continues && read_continuation(line);
      entry = entry || (!joined && read_entry_inside(line, layout()));
      joined = joined || (!entry && continues && read_wrapped(line, n));
      if (entry) {
        outcome = LineKind::entry;
      } else if (joined) {
        outcome = LineKind::joined;
      }
    }
  }
  if (outcome == LineKind::dropped) joinable_ = false;
  if (outcome == LineKind::entry || outcome == LineKind::joined) {
    joinable_ = true;
  }
  observer_.line(outcome, line.physical_line, line.text.view());
}

bool LayoutReader::read_entry(Line& line, LineShape& shape, const Line* next,
                              InferredLayout& layout, bool inside) {
  const std::string_view text = line.text.view();
  // A heading over a rule: Name  Size  Date  Description.
  if (next != nullptr && next->shape.rule && heading_words(shape)) {
    return false;
  }
  // A name at a column that few names of the window share is no entry,
  // unless it is the window's only name (a listing of one file).
  const bool lone =
      !inside && stats_.names_at(shape.name_column()) < stats_.share(25, 2);
  if (lone && stats_.candidates() > 1) return false;
  if (!inside) {
    // A paragraph's words are set off by one space.
    if (shape.gap_after_name == 1 && wrapped_prose()) return false;
    // A name followed by one space, where most lines starting at its
    // column are no entries and as many run as long as a paragraph's, is
    // the first word of a paragraph of prose.
    const int names = stats_.names_at(shape.name_column());
    // So is one set off by more spaces whose text starts where no other
    // line's does (the names of a listing whose descriptions wrap to the
    // first column share their text column). A file name as wide as the
    // name column, one space before the text, is set off too when three
    // other lines' texts start where its text does.
    constexpr int kSharedText = 3;
    const auto set_off = [&]() {
      const int shared = stats_.texts_at(shape.greedy_text_column);
      return shape.gap_after_name >= 2
                 ? shared >= kSharedText
                 : shape.name_kind == NameKind::dotted && shared > kSharedText;
    };
    if (shape.gap_after_name >= 1 &&
        names * 2 < stats_.lines_at(shape.name_column()) &&
        stats_.long_lines_at(shape.name_column()) >= std::max(2, names) &&
        !set_off() && !short_list_line(shape)) {
      return false;
    }
    // File names differ from line to line: a word that many lines of the
    // window have where their names would be, on this line or the lines
    // next to it, is a column of values (a method, a type).
    if (shape.name_kind == NameKind::word) {
      const int repeats = stats_.share(25, 4);
      int most = stats_.names_like(name_digest(shape));
      for (const std::uint64_t m : {deciding_ - 1, deciding_ + 1}) {
        if (m < pushed_ && m + 1 != 0 && vote_at(m).counted) {
          most = std::max(most, stats_.names_like(vote_at(m).name_value));
        }
      }
      if (most >= repeats) return false;
    }
  }
  const std::size_t after = shape.name_last + 1U;
  // A word that a counted line next to it has too, set off from a file
  // name after it, is a column of categories before the names: Games
  // ASTRO.ZIP.
  if (!inside && shape.name_kind == NameKind::word &&
      shape.gap_after_name >= 2 && shape.name_first == 0 &&
      after + 1 < shape.token_count && shape.run_length == 0 &&
      (kinds_at(shape, after) & kDottedName) != 0 &&
      repeated_word(name_digest(shape))) {
    shape_inside(shape, after);
    return read_entry(line, inside_, next, layout, true);
  }
  std::size_t matched =
      furniture_count(shape, after, shape.run_length, layout, nullptr);
  if (matched < shape.run_length && !inside) {
    const std::array<std::uint16_t, kMaxRun> local = local_kinds(shape);
    matched = furniture_count(shape, after, shape.run_length, layout, &local);
  }
  const bool word = shape.name_kind == NameKind::word;
  // A download counter in brackets right after a file name is furniture,
  // whatever columns the other lines have: a listing may give some
  // entries a counter where the others have a size and a date.
  if (matched == 0 && !word && shape.run_length > 0 &&
      (shape.tokens[after].kinds & (kCounter | kPlaceholder)) == kCounter) {
    matched = 1;
  }
  if (lone) {
    // With no other line to show the columns, the file's own values must:
    // a dotted name followed by a size, a date, a time or a counter.
    constexpr std::uint32_t kOwnValues = kSize | kDate | kTime | kCounter;
    std::size_t own = 0;
    while (own < shape.run_length &&
           (shape.tokens[after + own].kinds & (kOwnValues | kPlaceholder)) !=
               0 &&
           (shape.tokens[after + own].kinds & kPlaceholder) == 0) {
      ++own;
    }
    if (word || own == 0) return false;
    matched = std::max(matched, own);
  }
  if (word || layout.expected_furniture == 0) stats_.infer_columns(layout);
  // Among names with dots, or words in capitals (DELTREE), a capitalised
  // word is a word of the text (Total, Copyright, Games are on disk 3),
  // not a file.
  if (word && shape.word_case == WordCase::capitalised &&
      (layout.dotted + layout.capital_words) * 5 >= layout.candidates * 3) {
    return false;
  }
  std::size_t name_last = shape.name_last;
  std::size_t text_token = after + matched;
  if (layout.expected_furniture > 0) {
    // Furniture in front of the name stands for it (a name at the end of
    // its line, after its size and date).
    // A file name alone on its line at the column most names take is an
    // entry without a description.
    const bool alone =
        !word && shape.token_count == shape.name_last + 1U &&
        stats_.names_at(shape.name_column()) * 2 >= layout.candidates;
    // So is one whose text starts at the window's text column with nothing
    // between them: a file whose size and date the listing left out (not
    // one in brackets, a note of a file left out).
    bool bare = false;
    if (!word && !alone && matched == 0 && shape.name_first == 0 &&
        after < shape.token_count && shape.gap_after_name >= 2 &&
        text[shape.name_column()] != '[') {
      stats_.infer_columns(layout);
      bare = layout.aligned &&
             shape.tokens[after].begin == layout.text_column &&
             stats_.names_at(shape.name_column()) * 2 >= layout.candidates;
    }
    if (matched == 0 && shape.name_first == 0 && !alone && !bare) {
      return false;
    }
    // A name without a dot needs all the furniture the layout expects, or
    // nothing after it that looks like furniture and is not.
    if (word && matched < static_cast<std::size_t>(layout.expected_furniture) &&
        matched < shape.run_length) {
      return false;
    }
  } else {
    // The text's column is where it starts after a dash (NAME - text).
    std::size_t shown = text_token;
    if (shown + 1 < shape.token_count &&
        dash_separator(text, shape.tokens[shown])) {
      ++shown;
    }
    const int column =
        shown < shape.token_count ? shape.tokens[shown].begin : 0;
    bool accepted = false;
    if (!word) {
      // A dash after the name sets its text off as a column would.
      accepted = !layout.aligned || column == 0 ||
                 column >= layout.text_column || shape.gap_after_name >= 2 ||
                 shown > text_token;
    } else if (matched == 0) {
      // A name of a few words, set off from the text by two or more spaces
      // at the text column of the window, or of the lines next to it on one
      // side (a table in a section of its own): Amic PD Term.
      const std::array<int, 2> local = local_text_columns();
      const std::array<int, 3> columns = {
          layout.aligned ? layout.text_column : -1, local[0], local[1]};
      for (const int text_column : columns) {
        if (accepted || text_column <= static_cast<int>(shape.name_end())) {
          continue;
        }
        std::size_t t = after;
        std::size_t widest = 1;
        while (t < shape.token_count && t - shape.name_first < 4 &&
               shape.tokens[t].begin < text_column &&
               shape.tokens[t].begin - shape.tokens[t - 1].end <= 2 &&
               (kinds_at(shape, t) & (kBar | kLabel)) == 0) {
          widest = std::max<std::size_t>(
              widest, shape.tokens[t].begin - shape.tokens[t - 1].end);
          ++t;
        }
        if (t < shape.token_count && shape.tokens[t].begin == text_column &&
            static_cast<std::size_t>(shape.tokens[t].begin -
                                     shape.tokens[t - 1].end) > widest) {
          name_last = t - 1;
          text_token = t;
          accepted = true;
        }
      }
    }
    // A name without a dot after the furniture most lines have in front
    // of their names, at the column most names take.
    if (word && !accepted && shape.name_first > 0 &&
        stats_.names_at(shape.name_column()) * 2 >= layout.candidates) {
      accepted = true;
    }
    // A name without a dot in a listing of NAME.EXT text lines, at the
    // column most names take.
    if (word && !accepted && layout.single_space && shape.gap_after_name == 1 &&
        layout.dotted >= 3 && shape.word_case != WordCase::capitalised &&
        layout.dotted * 5 >= layout.candidates &&
        stats_.names_at(shape.name_column()) * 2 >= layout.name_column_count) {
      accepted = true;
    }
    if (!accepted) return false;
  }

  // Names with checksums and nothing else are a checksum list, not a
  // listing of files.
  if (text_token >= shape.token_count &&
      checksums_only(shape, after, matched, layout, stats_)) {
    return false;
  }

  LayoutEntry& entry = entries_.begin(line.physical_line);
  const Token& first = shape.tokens[shape.name_first];
  const Token& last = shape.tokens[name_last];
  entry.name_column = first.begin;
  const std::string_view written = bytes_of(text, first.begin, last.end);
  // Every part of the line's text is padded.
  PaddedText name(written.substr(shape.drive_prefix));
  // Digits glued to the names with a hyphen are an index when nearly every
  // name of the window has them, or every name of a section the same
  // number of them: 001-GAME.ZIP, 002-TOOL.ZIP. Two digits after a capital
  // are a name as often (Z33-M80.LBR, Z33-TM2.LBR): they are an index only
  // in a section where they change from each line to the next, A01-, A02-.
  if (shape.index_prefix > 0 &&
      (shape.short_index
           ? local_index_prefix(shape, true)
           : ((stats_.candidates() >= 3 &&
               stats_.index_prefixed() * 5 >= stats_.candidates() * 4) ||
              local_index_prefix(shape, false)))) {
    entry.index.assign(PaddedText(written.substr(0, shape.index_prefix - 1U)));
    name = name.substr(shape.index_prefix);
  }
  if (shape.name_kind == NameKind::quoted) {
    name = PaddedText(bytes_of(text, first.begin + 1U, first.end - 1U));
  } else if (shape.name_kind == NameKind::dotted &&
             name_last > shape.name_first) {
    // NAME    .EXT, or NAME     EXT without its dot.
    const std::string_view extension = bytes_of(text, last.begin, last.end);
    name = name_.assign(bytes_of(text, first.begin, first.end),
                        extension.front() == '.' ? "" : ".", extension);
  }
  if (name.size() != written.size()) entry.raw_name.assign(PaddedText(written));
  // Furniture in front of the name: an index, or a size and a date.
  if (shape.name_first > 0) {
    bool numbers = true;
    for (std::size_t t = 0; t < shape.name_first; ++t) {
      if ((shape.tokens[t].kinds & (kIndex | kNumber)) == 0) numbers = false;
    }
    if (numbers) {
      entry.index.assign(padded_bytes(text, shape.tokens[0].begin,
                                      shape.tokens[shape.name_first - 1U].end));
      entry.numbered_name = name_last + 1U == shape.token_count;
      entry.numbered_indent = shape.indent;
    } else {
      for (std::size_t t = 0; t < shape.name_first; ++t) {
        const Token& token = shape.tokens[t];
        take_furniture(token, padded_bytes(text, token.begin, token.end),
                       entry);
      }
    }
  }
  if (name_last == shape.name_last) {
    for (std::size_t k = 0; k < matched; ++k) {
      const Token& token = shape.tokens[after + k];
      take_furniture(token, padded_bytes(text, token.begin, token.end), entry);
    }
    // A reader begun inside a listing does not know the bar column of the
    // entries before its first line: it counts the lines that might have
    // asked for it (see bar_column_guesses).
    if (!bar_column_known_ && text_token < shape.token_count &&
        entry.bar_column == 0 &&
        shape.tokens[text_token].end == shape.tokens[text_token].begin + 1U &&
        static_cast<int>(matched) < layout.slots &&
        (layout.slot_kinds[matched] & kBar) != 0) {
      ++bar_column_guesses_;
    }
    // A letter where the entries before had their bar stands for the bar.
    if (text_token < shape.token_count && entry.bar_column == 0 &&
        last_bar_column_ > 0 &&
        shape.tokens[text_token].begin == last_bar_column_ &&
        shape.tokens[text_token].end == last_bar_column_ + 1U &&
        static_cast<int>(matched) < layout.slots &&
        (layout.slot_kinds[matched] & kBar) != 0) {
      entry.bar_column = last_bar_column_;
      ++text_token;
    }
  }
  // A dash alone between the name (or its furniture) and the text sets
  // them apart: NAME - text. The text starts after it.
  std::size_t dash_column = 0;
  if (text_token + 1 < shape.token_count &&
      dash_separator(text, shape.tokens[text_token])) {
    dash_column = shape.tokens[text_token].begin;
    entry.dash = true;
    ++text_token;
  }
  // A star glued to the text after a download counter marks a new file:
  // [50]*Text, [50] *Text (not a word set off by stars, *THE*).
  std::size_t star = 0;
  if (text_token < shape.token_count && matched > 0 &&
      name_last == shape.name_last &&
      (shape.tokens[after + matched - 1].kinds & kCounter) != 0) {
    const Token& token = shape.tokens[text_token];
    const std::string_view word = bytes_of(text, token.begin, token.end);
    if (word.size() >= 2 && word[0] == '*' &&
        word.find('*', 1) == std::string_view::npos) {
      star = 1;
    }
  }
  // An empty text still points into the line, which may be read past.
  std::string_view own = text.substr(text.size());
  if (text_token < shape.token_count) {
    const std::size_t begin = shape.tokens[text_token].begin + star;
    const std::size_t end = without_closing_bar(
        entry, text, begin, cut_trailing(shape, text, begin, entry));
    entry.text_column =
        static_cast<std::uint16_t>(dash_column > 0 ? dash_column : begin);
    own = trimmed(bytes_of(text, begin, end));
  } else {
    entry.text_column = static_cast<std::uint16_t>(last.end + 1U);
  }
  entries_.open(name, PaddedText(own));
  if (inside) {
    // Its next lines are laid out as if the title were not there.
    if (entry.bar_column > 0) {
      entry.bar_column =
          static_cast<std::uint16_t>(entry.bar_column - entry.name_column);
    }
    entry.name_column = 0;
    entry.numbered_name = false;
  }
  if (entry.bar_column > 0) {
    last_bar_column_ = entry.bar_column;
    bar_column_known_ = true;
  }
  return true;
}

void LayoutReader::shape_inside(LineShape& shape, std::size_t t) {
  inside_ = shape;
  inside_.name_kind = NameKind::dotted;
  inside_.name_first = inside_.name_last = static_cast<std::uint8_t>(t);
  inside_.drive_prefix = 0;
  inside_.run_length = 0;
  std::size_t k = t + 1;
  inside_.gap_after_name =
      static_cast<std::uint16_t>(shape.tokens[k].begin - shape.tokens[t].end);
  while (k < shape.token_count && inside_.run_length < kMaxRun &&
         (kinds_at(inside_, k) & kFurniture) != 0) {
    ++inside_.run_length;
    ++k;
  }
}

bool LayoutReader::read_entry_inside(Line& line, InferredLayout& layout) {
  // A title with the first entry of its section glued on after it.
  if (layout.expected_furniture < 2) return false;
  LineShape& shape = line.shape;
  complete_shape(shape);
  for (std::size_t t = 1; t + 1 < shape.token_count; ++t) {
    if ((kinds_at(shape, t) & kDottedName) == 0) continue;
    if (shape.tokens[t].begin - shape.tokens[t - 1].end < 2) continue;
    shape_inside(shape, t);
    if (furniture_count(inside_, t + 1, inside_.run_length, layout, nullptr) <
        static_cast<std::size_t>(layout.expected_furniture)) {
      continue;
    }
    return read_entry(line, inside_, nullptr, layout, true);
  }
  return false;
}

std::size_t LayoutReader::cut_columns(LineShape& shape, std::string_view text,
                                      std::size_t begin, LayoutEntry& entry) {
  std::size_t end = text.size();
  // A nested line's segments are found only when there are closing columns.
  if (!shape.complete) find_tail(shape);
  // The last column must be one of many lines; a column before it that
  // only some lines fill (a version) needs a few.
  int needed = stats_.share(20, 3);
  for (std::size_t s = shape.tail_count; s-- > 0; needed = 3) {
    const Segment& segment = shape.tail[s];
    if (segment.begin <= begin || !segment.furniture || segment.tokens > 2 ||
        segment.width > 16) {
      break;
    }
    // A column aligned on the left starts where the others do; one of
    // numbers aligned on the right ends where they do.
    if (stats_.trailing_at(segment.begin) < needed &&
        stats_.trailing_ending_at(segment.begin + segment.width) < needed) {
      break;
    }
    const PaddedText value =
        padded_bytes(text, segment.begin,
                     segment.begin + static_cast<std::size_t>(segment.width));
    if ((shape.tokens[segment.first_token].kinds & kDate) != 0) {
      entry.date.assign(value);
    } else if (entry.index.empty()) {
      entry.index.assign(value);
    }
    end = segment.begin;
  }
  return end;
}

namespace {

/// Whether the text from `begin` opens with a label of up to three words of
/// letters and a colon (Uploaded by: Sysop): a field of its own under an
/// entry, not a sentence wrapped.
bool labelled(std::string_view text, std::size_t begin) {
  constexpr std::size_t kLongestLabel = 24;
  const std::size_t colon = text.find(':', begin);
  if (colon == std::string_view::npos || colon == begin ||
      colon - begin > kLongestLabel ||
      (colon + 1 < text.size() && text[colon + 1] != ' ')) {
    return false;
  }
  int spaces = 0;
  for (std::size_t i = begin; i < colon; ++i) {
    const char c = text[i];
    if (c == ' ') {
      if (++spaces > 2 || text[i - 1] == ' ') return false;
    } else if ((c < 'a' || c > 'z') && (c < 'A' || c > 'Z')) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool LayoutReader::read_wrapped(Line& line, std::uint64_t n) {
  // A sentence goes on in small letters; the line before it ran to where
  // such lines are cut.
  constexpr std::size_t kWrapWidth = 60;
  const LineShape& shape = line.shape;
  const auto first = static_cast<unsigned char>(line.text.bytes[shape.indent]);
  if (n == 0 || shape.indent > entries_.entry().name_column ||
      at(n - 1).text.length < kWrapWidth) {
    return false;
  }
  if (first < 'a' || first > 'z') {
    // A capital goes on with a sentence that the line before left open
    // (Jupiter, Saturn and / Uranus too), in a line of small letters too,
    // not a title in capitals. After a sentence ended, it is a sentence
    // of its own, ended too, between the lines of the listing: a note set
    // off by a blank line or a rule, or a title (Area 13: Games), is not.
    const std::string_view before = at(n - 1).text.view();
    const std::string_view own = line.text.view();
    const auto ends_sentence = [](char c) {
      return c == '.' || c == '!' || c == '?';
    };
    // So do a number, a parenthesis and a quote, in a sentence left open,
    // its words set off by single spaces: of the / 20 things, with years
    // of / (c) 1993 experience (a note with columns, [CRCK   .COM   CRC
    // checksum], is not).
    const bool capital = first >= 'A' && first <= 'Z';
    const bool opening =
        ((first >= '0' && first <= '9') || first == '(' || first == '\'') &&
        own.find("   ", shape.indent) == std::string_view::npos;
    const bool sentence = capital && ends_sentence(own.back()) &&
                          n + 1 < pushed_ && !at(n + 1).shape.blank &&
                          !at(n + 1).shape.rule;
    if ((!capital && !opening) || (ends_sentence(before.back()) && !sentence) ||
        before.back() == ':' || (capital && labelled(own, shape.indent)) ||
        std::none_of(own.begin(), own.end(),
                     [](char c) { return c >= 'a' && c <= 'z'; })) {
      return false;
    }
  }
  entries_.join(PaddedText(line.text.view().substr(shape.indent)),
                shape.indent);
  return true;
}

std::size_t LayoutReader::after_counted_label(LineShape& shape,
                                              std::string_view text,
                                              LayoutEntry& entry) {
  // A count under the entry line's columns, before its text goes on at
  // the text column: DL: 14            Needs 512K. The label is looked
  // for in the bytes before the tokens are.
  const std::size_t word = text.find(' ', shape.indent);
  if (word == std::string_view::npos || text[word - 1] != ':') {
    return shape.indent;
  }
  tokenize(shape);
  if (shape.token_count < 2 || (kinds_at(shape, 0) & kLabel) == 0 ||
      (kinds_at(shape, 1) & kNumber) == 0 ||
      shape.tokens[1].end >= entry.text_column ||
      (shape.token_count > 2 && shape.tokens[2].begin < entry.text_column)) {
    return shape.indent;
  }
  if (entry.downloads.empty()) {
    entry.downloads.assign(
        padded_bytes(text, shape.tokens[1].begin, shape.tokens[1].end));
  }
  return shape.token_count > 2 ? shape.tokens[2].begin : shape.tokens[1].end;
}

bool LayoutReader::read_continuation(Line& line) {
  LineShape& shape = line.shape;

  const std::string_view text = line.text.view();
  LayoutEntry& entry = entries_.entry();
  std::size_t begin = shape.indent;
  const std::size_t bar = entry.bar_column;
  const auto bar_at = [&](std::size_t column) {
    return column > 0 && column < text.size() && text[column - 1] == ' ' &&
           text[column] != ' ' &&
           (column + 1 == text.size() || text[column + 1] == ' ');
  };
  if (bar > 0 && bar_at(bar)) tokenize(shape);
  if (bar > 0 && bar_at(bar) &&
      (bar_byte(text[bar]) || (kinds_at(shape, 0) & kLabel) != 0)) {
    // The second line of a two-line entry, its own furniture before the
    // bar: Dwnlds: 6  DL Time 00:00:04 | more text.
    if (entry.downloads.empty() && (kinds_at(shape, 0) & kLabel) != 0 &&
        shape.token_count > 1 && (kinds_at(shape, 1) & kNumber) != 0) {
      entry.downloads.assign(
          padded_bytes(text, shape.tokens[1].begin, shape.tokens[1].end));
    }
    begin = bar + 1;
  } else if (shape.marker) {
    begin = shape.indent + (text[shape.indent] == '|' ? 1U : 2U);
  } else if (shape.indent <= entry.name_column &&
             !(entry.numbered_name && shape.indent > entry.numbered_indent)) {
    // A paragraph under a catalog number and a name alone (#1000 NAME)
    // may start under the name.
    return false;
  } else if (text[shape.indent] == '+' && shape.indent + 1U < text.size() &&
             text[shape.indent + 1] == ' ') {
    // A plus and a space before an indented line mark it as going on
    // with the entry, as a bar does: + and a hard disk.
    begin = shape.indent + 2U;
  } else if (shape.indent < entry.text_column && entry.has_text) {
    begin = after_counted_label(shape, text, entry);
  }
  const std::size_t end = without_closing_bar(
      entry, text, begin, cut_trailing(shape, text, begin, entry));
  const std::string_view more = trimmed(bytes_of(text, begin, end));
  if (!more.empty()) entries_.join(PaddedText(more), shape.indent);
  return true;
}

}  // namespace tolvek::layout
