// Reading a listing the way a person does: each line is decided with the
// column statistics of the lines around it, so that a section of a listing
// is read by its own layout.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout/column_statistics.h"
#include "layout/layout_entry.h"
#include "layout/line_shape.h"
#include "listing/listing_counts.h"
#include "listing/piece_reader.h"

namespace tolvek::layout {

/// Told of every line once it is decided, in listing order.
class LineObserver {
 public:
  virtual ~LineObserver() = default;
  /// `physical_line` counts from 1; `text` is the line as the reader keeps
  /// it (see LineText).
  virtual void line(LineKind outcome, std::uint64_t physical_line,
                    std::string_view text) = 0;
};

/// The window of lines, its statistics and the decisions. Lines are pushed
/// as they are read; each is decided once the lines after it that its
/// window needs have arrived, so memory is bounded by the window.
class LayoutReader {
 public:
  /// Lines on each side of the line being decided that its statistics
  /// cover.
  static constexpr std::size_t kHalfWindow = 40;

  /// A reader whose first line is physical line `first_line` of its
  /// listing: 1 for a reader that begins at the listing's start, another
  /// number for one that begins inside it (a part of a listing cut for
  /// several threads, whose first decisions see only the lines from there,
  /// and which does not know the bar column of the entries before them).
  LayoutReader(EntryAssembler& entries, LineObserver& observer,
               std::uint64_t first_line = 1);

  /// Takes the next piece of the listing (a line, or a part of a line
  /// longer than a piece); `ends_line` when it ends with its LF. Throws
  /// std::bad_alloc when an entry cannot grow.
  void push(std::string_view piece, bool ends_line);
  /// The same for a piece of a PieceReader, whose scan has shown whether
  /// it is plain text.
  void push(const Piece& piece);
  /// Decides the lines still waiting; the entries go to the assembler,
  /// which the caller then finishes.
  void finish();

  /// Whether every line decided from now on sees a window of lines that
  /// were all pushed to this reader, and statistics counted from them
  /// alone: its decisions no longer depend on where the reader began.
  [[nodiscard]] bool settled() const { return pushed_ > 2 * kHalfWindow + 1; }
  /// Appends to `out` the state that a settled reader carries from one line
  /// to the next, beyond the lines of its window: two settled readers of
  /// the same listing that have taken the same pieces up to here decide
  /// every later line alike, and write the same entries, when their
  /// snapshots are equal. Returns false, leaving `out` as it may be, when
  /// the pending entry's record is longer than `limit` bytes.
  bool snapshot(std::string& out, std::size_t limit) const;
  /// The bar column of the last entry that had one (0 for none), compared
  /// apart from the snapshot: nothing for a reader begun inside a listing
  /// that has read no such entry yet.
  [[nodiscard]] std::optional<std::uint16_t> bar_column() const;
  /// How many lines a reader that does not know that bar column decided
  /// where it might have mattered (a letter where a bar could stand):
  /// while this does not grow, its decisions are those of a reader that
  /// knows it.
  [[nodiscard]] std::uint64_t bar_column_guesses() const {
    return bar_column_guesses_;
  }
  /// Gives a reader that does not know the bar column the one that another
  /// reader, whose state agreed with its own, knew.
  void take_bar_column(std::uint16_t column);

  /// The layout the statistics show now (for tests).
  [[nodiscard]] InferredLayout layout() const { return stats_.infer(); }
  /// The statistics of the window now (for tests).
  [[nodiscard]] const ColumnStatistics& stats() const { return stats_; }

 private:
  struct Line {
    LineText text;
    LineShape shape;
    std::uint64_t physical_line = 0;
  };
  /// What a line's shape depends on besides its own bytes: the state of
  /// the reader when it was pushed.
  struct PushState {
    int counted_name_column = -1;
    bool in_long_line = false;
  };

  /// The places of the lines still to decide (with the one before them)
  /// and of the votes of a whole window, rounded up to powers of two so
  /// that a line's place is a mask of its number, not a division.
  static constexpr std::size_t kLineRing = std::bit_ceil(kHalfWindow + 2);
  static constexpr std::size_t kVoteRing = std::bit_ceil(2 * kHalfWindow + 2);

  Line& at(std::uint64_t n) { return lines_[n & (kLineRing - 1)]; }
  LineVote& vote_at(std::uint64_t n) { return votes_[n & (kVoteRing - 1)]; }
  /// How many of the lines before line `n` are counted.
  std::uint64_t& rank_at(std::uint64_t n) {
    return ranks_[n & (kVoteRing - 1)];
  }
  /// The number of the `r`th counted line.
  std::uint64_t& counted_line(std::uint64_t r) {
    return counted_lines_[r & (kVoteRing - 1)];
  }
  PushState& push_state_at(std::uint64_t n) {
    return push_states_[n & (kVoteRing - 1)];
  }
  /// Calls `visit` with the votes of the counted lines on one side of the
  /// line being decided, after it or before it, nearest first, as far as
  /// half a window, until it returns false. The counted lines are looked
  /// up by their ranks, not found by stepping over the lines between.
  template <typename Visit>
  void nearest_counted(bool after, Visit visit) {
    if (after) {
      if (deciding_ + 1 >= pushed_) return;
      for (std::uint64_t r = rank_at(deciding_ + 1); r < counted_; ++r) {
        const std::uint64_t m = counted_line(r);
        if (m > deciding_ + kHalfWindow || !visit(vote_at(m))) return;
      }
    } else {
      for (std::uint64_t r = rank_at(deciding_); r-- > 0;) {
        const std::uint64_t m = counted_line(r);
        if (m + kHalfWindow < deciding_ || !visit(vote_at(m))) return;
      }
    }
  }
  /// Shapes the line just normalised into the next place and decides the
  /// line whose window is complete.
  void add(Line& line, std::size_t piece_size, bool ends_line);
  /// Decides line `n` with the statistics of its window.
  void decide(std::uint64_t n);
  /// Per place after the name of `shape`, the line being decided, the
  /// kinds that the five nearest counted lines before it, or the five after
  /// it, all share, when their values there are not all the line's own.
  std::array<std::uint16_t, kMaxRun> local_kinds(const LineShape& shape);
  /// Whether the line being decided and the counted lines next to it on
  /// both sides, five in all, have names that begin with an index and a
  /// hyphen of as many bytes as `shape`'s: a section of such names.
  bool local_index_prefix(const LineShape& shape, bool changing);
  /// Where the text of continuation line `text`, of shape `shape`, starts
  /// when a label and a count stand before the text column of `entry`
  /// (then taken as its downloads), or its indent.
  static std::size_t after_counted_label(LineShape& shape,
                                         std::string_view text,
                                         LayoutEntry& entry);
  /// Whether the first line of text from line m on, after two blank lines
  /// at most, is at or before the pending entry's name column: the line
  /// of another entry.
  bool entry_line_from(std::uint64_t m);
  /// Whether line n, under the pending entry's name, is underlined by the
  /// rule that line n + 1 is (at its indent, as wide as it give or take two
  /// columns) and the line of another entry follows: a section's title.
  bool underlined_title(std::uint64_t n);
  /// Whether line n, after a blank line that paused the pending entry's
  /// description, goes on with it (not the title of the section that the
  /// next line of text begins).
  bool resumes(std::uint64_t n);
  /// Whether the line being decided is a line of a paragraph of prose
  /// wrapped at the paragraph width, set off by blank lines, whose first
  /// word may be a file name.
  bool wrapped_prose();
  /// Whether the line being decided, of shape `shape`, and a line next to
  /// it are short lines that begin with dotted names at the same column: a
  /// list of files, not a paragraph that one of its lines begins with one.
  bool short_list_line(const LineShape& shape);
  /// Whether the nearest counted line before the line being decided, or
  /// the one after it, has a name of digest `name_value`.
  bool repeated_word(std::uint16_t name_value);
  /// The text column that three of the four nearest counted lines after
  /// the line being decided share, and likewise before it; -1 for none.
  std::array<int, 2> local_text_columns();
  /// Whether line `line`, read as `shape`, starts an entry; fills the new
  /// entry if so. `inside` for a name found after a title in the line.
  bool read_entry(Line& line, LineShape& shape, const Line* next,
                  InferredLayout& layout, bool inside);
  /// Fills `inside_` with `shape` read with its name at token `t`.
  void shape_inside(LineShape& shape, std::size_t t);
  /// The entry that starts inside line `line`, after a title in front of it.
  bool read_entry_inside(Line& line, InferredLayout& layout);
  /// Whether line `line` continues the pending entry; joins it if so.
  bool read_continuation(Line& line);
  /// Whether line `line`, the `n`th, is the description of the pending
  /// entry wrapped back to the name's column or before it; joins it if so.
  bool read_wrapped(Line& line, std::uint64_t n);
  /// Where the text from `begin` ends once the layout's closing columns
  /// (a date, a disk, a version) are cut off; their values go to `entry`.
  std::size_t cut_trailing(LineShape& shape, std::string_view text,
                           std::size_t begin, LayoutEntry& entry) {
    // Without closing columns in the window, as in most, there is nothing to
    // cut: that is told here, inline, and the share of the candidates is
    // worked out only when there are a few (it is never less than 3).
    const int votes = stats_.trailing_votes();
    if (votes < 3 || votes < stats_.share(20, 3)) return text.size();
    return cut_columns(shape, text, begin, entry);
  }
  /// The same once the window has closing columns.
  std::size_t cut_columns(LineShape& shape, std::string_view text,
                          std::size_t begin, LayoutEntry& entry);

  // Every member below that carries from one line to the next, and is not
  // a function of the lines of the window, must be in `snapshot` (or be
  // said there to follow from what is): a reader cut in parts for threads
  // is taken over where the snapshots of two readers agree.
  EntryAssembler& entries_;
  LineObserver& observer_;
  ColumnStatistics stats_;
  /// The lines not yet decided, and the one being decided.
  std::vector<Line> lines_;
  /// The votes of all lines of the window.
  std::vector<LineVote> votes_;
  /// Per line of the window, the counted lines before it (see `rank_at`).
  std::array<std::uint64_t, kVoteRing> ranks_{};
  /// The numbers of the counted lines of the window, in order.
  std::array<std::uint64_t, kVoteRing> counted_lines_{};
  /// Per line of the window, the state it was pushed in.
  std::array<PushState, kVoteRing> push_states_{};
  /// Counted lines pushed so far.
  std::uint64_t counted_ = 0;
  std::uint64_t pushed_ = 0;
  std::uint64_t decided_ = 0;
  /// The line being decided.
  std::uint64_t deciding_ = 0;
  std::uint64_t physical_line_ = 1;
  bool in_long_line_ = false;
  /// Name column of the last line counted in the statistics since a blank
  /// line or a rule, or -1.
  int counted_name_column_ = -1;
  /// Column of the bar of the last entry that had one, or 0, and whether it
  /// is known (see bar_column).
  std::uint16_t last_bar_column_ = 0;
  bool bar_column_known_ = true;
  std::uint64_t bar_column_guesses_ = 0;
  /// A name padded before its dot, joined.
  PaddedString name_;
  /// A line's shape read from a name inside it.
  LineShape inside_;
  /// The layout of the window of the line being decided, once inferred.
  InferredLayout layout_;
  /// Whether the line just decided may be followed by a continuation of
  /// the pending entry.
  bool joinable_ = false;
  /// Whether a single blank line has come since the pending entry's last
  /// continuation line, which a paragraph may go on after.
  bool paused_ = false;
};

}  // namespace tolvek::layout
