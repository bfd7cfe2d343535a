// Column statistics over a window of lines: where names start, which kinds
// of value stand in each place after the name, where the text starts and
// which columns close the lines. Lines are added as they enter the window
// and removed as they leave it, so each line costs a few counters, however
// large the window.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "layout/line_shape.h"

namespace tolvek::layout {

/// What the statistics of a window say about its layout. A test can ask for
/// it to see which columns were inferred, not only what rows came out.
struct InferredLayout {
  /// Lines of the window that look like entries (`LineShape::is_candidate`).
  int candidates = 0;
  /// Of them, those whose name has a dot or quotes.
  int dotted = 0;
  /// And those whose name is a word in capitals (DELTREE).
  int capital_words = 0;
  /// The kinds each place after the name takes in the layout, in order;
  /// places [0, slots) are furniture columns.
  std::array<std::uint32_t, kMaxRun> slot_kinds{};
  int slots = 0;
  /// How many of the first places most entries fill: when this is not 0,
  /// a line without that furniture is no entry.
  int expected_furniture = 0;
  /// The column where most names start, and how many start there.
  int name_column = -1;
  int name_column_count = 0;
  /// The column where the text of most entries starts, or -1.
  int text_column = -1;
  /// Whether that column holds for enough lines to be the layout's (and
  /// most names are not followed by a single space).
  bool aligned = false;
  /// Whether most names are followed by a single space, as 4DOS
  /// descriptions write them.
  bool single_space = false;
  /// Whether name_column and text_column have been found.
  bool columns_known = false;
};

/// Whether `token` could be a checksum: hexadecimal digits and nothing
/// that makes it a date, a time, a counter or an index.
inline bool hex_token(const Token& token) {
  return (token.kinds & kHex) != 0 &&
         (token.kinds & (kDate | kTime | kCounter | kIndex)) == 0;
}

/// Whether `token` is a checksum whatever the lines around it: hexadecimal
/// with a letter, or eight digits long.
inline bool checksum_token(const Token& token) {
  return hex_token(token) &&
         ((token.kinds & kNumber) == 0 || token.end - token.begin >= 8);
}

/// What one line counts for in the statistics of the windows it is in,
/// taken from its shape when it enters them and given back when it leaves.
struct LineVote {
  /// Whether it is a line of text at all (not blank, a rule or binary).
  bool text_line = false;
  bool counted = false;  ///< whether it counts as a candidate
  bool dotted = false;
  bool single_space = false;
  /// Bytes of an index and a hyphen its name begins with, or 0.
  std::uint8_t index_prefix = 0;
  std::uint8_t places = 0;  ///< furniture tokens after the name
  std::uint8_t trailing_count = 0;
  /// Whether the tokens before its name, if any, are all hexadecimal
  /// (`hex_token`), and whether they are all checksums (`checksum_token`).
  /// (The two fill bytes the fields around them leave.)
  bool hex_prefix = false;
  std::uint16_t indent = 0;  ///< where the line's first byte stands
  /// Whether the line runs as far as the lines of a paragraph of prose.
  bool long_line = false;
  bool checksum_prefix = false;
  std::uint16_t name_column = 0;
  /// A short digest of the name, to tell names from a word repeated down a
  /// column.
  std::uint16_t name_value = 0;
  std::uint16_t text_column = 0;  ///< 0 when no text follows the furniture
  std::array<std::uint16_t, 2> trailing{};  ///< short closing columns
  /// Where each of them ends, for a column aligned on the right.
  std::array<std::uint16_t, 2> trailing_end{};
  /// The furniture kinds of each place (they fit in 16 bits).
  std::array<std::uint16_t, kMaxRun> place_kinds{};
  /// A short digest of each place's value, to tell a column whose values
  /// change from the same words repeated line after line.
  std::array<std::uint16_t, kMaxRun> place_values{};
  /// A digest of the index its name begins with (`index_digest`), or 0.
  std::uint16_t index_value = 0;
  bool capital_word = false;  ///< whether its name is a word in capitals

  bool operator==(const LineVote&) const = default;
};

/// A digest of the name of `line`, every byte of it.
std::uint16_t name_digest(const LineShape& line);

/// A digest of the index and hyphen the name of `line` begins with
/// (`LineShape::index_prefix` bytes, which must be more than 0).
std::uint16_t index_digest(const LineShape& line);

/// Fills `vote` with the vote of a line of shape `line`.
void vote_of(const LineShape& line, LineVote& vote);

/// A short digest of token `t` of `line` (its first, middle and last byte
/// and its size).
std::uint16_t value_digest(const LineShape& line, std::size_t t);

/// How many lines have something at each column, with the column most
/// have it at (found again only after that column's count has fallen).
class ColumnHistogram {
 public:
  void add(std::size_t column) {
    const std::uint16_t count = ++counts_[column];
    if (column >= extent_) extent_ = column + 1;
    if (!stale_ && count > counts_[mode_]) mode_ = column;
  }
  void remove(std::size_t column) {
    --counts_[column];
    if (column == mode_) stale_ = true;
  }
  [[nodiscard]] int at(std::size_t column) const { return counts_[column]; }
  /// The column with the largest count (the first of equals).
  [[nodiscard]] std::size_t mode() const;
  /// Appends to `out` what the histogram holds beyond its counts: the
  /// column it takes for the mode, which follows from the order in which
  /// the columns were counted, unless stale. (`extent_` only bounds the
  /// search for the mode: every count past the columns counted is 0.)
  void snapshot(std::string& out) const;

 private:
  std::array<std::uint16_t, kColumns> counts_{};
  /// One past the last column ever counted: the columns after it are 0.
  std::size_t extent_ = 0;
  mutable std::size_t mode_ = 0;
  mutable bool stale_ = false;
};

/// The counters of one window.
class ColumnStatistics {
 public:
  /// Counts a line's vote in (it must be counted out later).
  void add(const LineVote& vote) { update<1>(vote); }
  /// Counts a line's vote out.
  void remove(const LineVote& vote) { update<-1>(vote); }

  /// The layout the window shows; without `columns`, only its furniture
  /// (the name and text columns are left unknown until `infer_columns`).
  [[nodiscard]] InferredLayout infer(bool columns = true) const {
    InferredLayout layout;
    infer(layout, columns);
    return layout;
  }
  /// The same into `layout`, whatever it held.
  void infer(InferredLayout& layout, bool columns) const;
  /// Fills in the name and text columns of `layout`.
  void infer_columns(InferredLayout& layout) const;
  /// Appends to `out` what the statistics hold that is not the sum of the
  /// votes counted in (see ColumnHistogram::snapshot). A member added here
  /// that depends on more than the votes now counted must go into it.
  void snapshot(std::string& out) const;

  /// Candidates whose name starts at `column`.
  [[nodiscard]] int names_at(std::size_t column) const {
    return name_columns_.at(clamp(column));
  }
  /// How many candidates have the name whose digest is `name_value` (or
  /// another of the 256th of the digests it is in).
  [[nodiscard]] int names_like(std::uint16_t name_value) const {
    return names_[name_lot(name_value)];
  }
  /// Candidates whose text starts at `column`.
  [[nodiscard]] int texts_at(std::size_t column) const {
    return text_columns_.at(clamp(column));
  }
  /// Lines of text whose first byte stands at `column`.
  [[nodiscard]] int lines_at(std::size_t column) const {
    return static_cast<int>(line_starts_[clamp(column)] & 0xFFFFU);
  }
  /// Lines of text whose first byte stands at `column` and that are as
  /// long as the lines of a paragraph.
  [[nodiscard]] int long_lines_at(std::size_t column) const {
    return static_cast<int>(line_starts_[clamp(column)] >> 16U);
  }
  /// Candidates with a short last column starting at `column`.
  [[nodiscard]] int trailing_at(std::size_t column) const {
    return trailing_[clamp(column)];
  }
  /// Candidates with a short last column ending just before `column`.
  [[nodiscard]] int trailing_ending_at(std::size_t column) const {
    return trailing_ends_[clamp(column)];
  }
  [[nodiscard]] int candidates() const { return candidates_; }
  /// Candidates whose name begins with digits and a hyphen.
  [[nodiscard]] int index_prefixed() const { return index_prefixed_; }
  /// Candidates whose tokens before the name are all hexadecimal, and
  /// those of them whose tokens there are all checksums.
  [[nodiscard]] int hex_prefixed() const { return hex_prefixed_; }
  [[nodiscard]] int checksum_prefixed() const { return checksum_prefixed_; }
  /// Short closing columns counted, over all columns.
  [[nodiscard]] int trailing_votes() const { return trailing_votes_; }

  /// The least count that makes `percent` per cent of the candidates, and
  /// never less than `floor`.
  [[nodiscard]] int share(int percent, int floor) const {
    // In unsigned numbers (a count is never negative), whose division by a
    // constant takes no steps for the sign.
    const auto needed = static_cast<int>(
        (static_cast<unsigned>(candidates_) * static_cast<unsigned>(percent) +
         99U) /
        100U);
    return needed > floor ? needed : floor;
  }

 private:
  static std::size_t name_lot(std::uint16_t name_value) {
    return (name_value ^ (name_value >> 8U)) & 0xFFU;
  }
  static std::size_t clamp(std::size_t column) {
    return column < kColumns ? column : kColumns - 1;
  }
  /// Steps every counter of `vote` by `kDelta`, 1 or -1.
  template <int kDelta>
  void update(const LineVote& vote);

  int candidates_ = 0;
  int dotted_ = 0;
  int capital_words_ = 0;
  int single_space_ = 0;
  int index_prefixed_ = 0;
  int trailing_votes_ = 0;
  ColumnHistogram name_columns_;
  ColumnHistogram text_columns_;
  /// Candidates by the lot of their name's digest.
  std::array<std::uint16_t, 256> names_{};
  std::array<std::uint16_t, kColumns> trailing_{};
  std::array<std::uint16_t, kColumns> trailing_ends_{};
  /// Lines of text by the column they start at, and in the high half
  /// those of them that are long.
  std::array<std::uint32_t, kColumns> line_starts_{};
  /// Per place after the name, per kind bit, the lines whose token there
  /// has that kind (16 lanes, so that a place is read in two loads).
  std::array<std::array<std::uint16_t, 16>, kMaxRun> slots_{};
  int hex_prefixed_ = 0;
  int checksum_prefixed_ = 0;
};

}  // namespace tolvek::layout
