// One line of a listing as the layout reader sees it: its text with TABs
// expanded and control bytes blanked, cut into tokens, each token with the
// kinds of column value it could be, and the place of a file name in it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scan/padded_text.h"

namespace tolvek::layout {

/// Longest text of a line after TAB expansion: a piece is at most 998 bytes,
/// and TABs are expanded only in the first 256 columns.
inline constexpr std::size_t kLineCapacity = 1280;
/// Bytes after a line's text that may be read (spaces), as many as a
/// Record copies past a field in whole blocks: every part of a line's text
/// is a PaddedText.
inline constexpr std::size_t kLinePadding = kReadPadding;
/// Tokens kept per line; the rest of a longer line is one last token.
inline constexpr std::size_t kMaxTokens = 48;
/// Column values after a name that are looked at as furniture.
inline constexpr std::size_t kMaxRun = 8;
/// Tokens before a name that may be furniture (an index, a size, a date).
inline constexpr std::size_t kMaxPrefix = 5;
/// The columns counted by position; a line's columns past this are lumped.
inline constexpr std::size_t kColumns = 256;
/// Wide-gap segments remembered at the end of a line.
inline constexpr std::size_t kTailSegments = 3;

/// What a token may be, as bits; a token can be several (880607 is a number
/// and a date, 0323 a number and a checksum).
enum Kind : std::uint32_t {
  kNumber = 1U << 0,       ///< 1234, 3,302
  kSize = 1U << 1,         ///< a number, 462K, 1.2M, 11258 Bytes, <DIR>
  kDate = 1U << 2,         ///< 03-11-93, 12/19/93, 02.07.1996, 880607, 5 Oct 88
  kTime = 1U << 3,         ///< 13:54, 06:34 PM, 13:11:36
  kCounter = 1U << 4,      ///< a download count in brackets, [14]
  kHex = 1U << 5,          ///< a checksum: 5A, DC9E, 0323
  kIndex = 1U << 6,        ///< a catalog index: 1.1, 050.01, 21.2a, #3
  kFlag = 1U << 7,         ///< one letter
  kBar = 1U << 8,          ///< a column bar, |
  kAge = 1U << 9,          ///< a count with a plus, 8+
  kAttributes = 1U << 10,  ///< file attributes, -w---
  kFolder = 1U << 11,      ///< a folder path without a dot, biz/dbase, \UTIL
  kVersion = 1U << 12,     ///< 1.0a, v2.1
  kKindBits = 13,
  // Not furniture:
  kDottedName = 1U << 16,  ///< NAME.EXT, a path to one, B:NAME.EXT
  kWordName = 1U << 17,    ///< a word that could be a name without a dot
  kLabel = 1U << 18,       ///< a word that ends in a colon, Dwnlds:
  /// Dashes in place of a value a line does not have: they may fill any
  /// column but do not show what a column holds.
  kPlaceholder = 1U << 19,
  /// Set once a token has been classified (tokens are classified when
  /// first asked about: most of a description never is).
  kKnown = 1U << 31,
};

/// The kinds that make a column value rather than text.
inline constexpr std::uint32_t kFurniture = (1U << kKindBits) - 1;
/// The kinds that may stand before a name (an index, a size and date, ...).
inline constexpr std::uint32_t kPrefixFurniture =
    kNumber | kSize | kDate | kTime | kHex | kIndex | kAttributes | kCounter;

/// One token: bytes [begin, end) of the line's text, with its kinds.
struct Token {
  std::uint16_t begin = 0;
  std::uint16_t end = 0;
  std::uint32_t kinds = 0;
};

/// How a name is written.
enum class NameKind : std::uint8_t {
  none,    ///< the line has no name where one could be
  dotted,  ///< NAME.EXT, or a name padded before its dot
  quoted,  ///< "long name", as 4DOS descriptions write it
  word,    ///< a word without a dot
};

/// The letter case of a name without a dot, which tells a file name from
/// the first word of a sentence.
enum class WordCase : std::uint8_t {
  lower,        ///< no capitals: games, exitcode
  upper,        ///< no small letters: DNS, RS232TS2
  capitalised,  ///< a capital and then small letters: Clock, You
  mixed,        ///< capitals inside: BigView
};

/// A run of tokens that follows two or more spaces: a column of a table.
struct Segment {
  std::uint16_t begin = 0;  ///< column of its first byte
  std::uint8_t first_token = 0;
  std::uint8_t tokens = 0;
  std::uint16_t width = 0;  ///< bytes from its first to its last byte
  /// Whether it reads as a value rather than text: a date, a number, a
  /// version, or a word and a number (DISK 12).
  bool furniture = false;
};

/// Everything the layout reader knows about one line from the line alone.
struct LineShape {
  /// The line's text (a LineText's bytes), which must outlive the shape.
  const char* text = nullptr;
  std::uint16_t length = 0;  ///< bytes of text, trailing spaces removed
  std::uint16_t indent = 0;  ///< spaces before the first token
  std::uint8_t token_count = 0;
  bool blank = false;   ///< nothing but spaces
  bool rule = false;    ///< a line of dashes, equal signs, stars, boxes
  bool binary = false;  ///< NULs or several control bytes: not text
  bool cut = false;     ///< a piece of a line longer than a piece
  bool marker = false;  ///< begins with | or a box corner and >
  /// Begins with a digit, or (once its tokens are known) with a label:
  /// it may be a line of totals (see `totals_line`).
  bool total_like = false;
  /// Whether its name, run and segments have been found (see
  /// `complete_shape`).
  bool complete = false;
  /// Whether `tokens` holds its tokens (see `tokenize`).
  bool tokenized = false;
  /// Its name stands deeper than the name of the line counted before it,
  /// as in a continuation that begins with a file name: not counted.
  bool nested = false;
  std::array<Token, kMaxTokens> tokens{};

  // The name: tokens [name_first, name_last], or none.
  NameKind name_kind = NameKind::none;
  WordCase word_case = WordCase::lower;
  std::uint8_t name_first = 0;
  std::uint8_t name_last = 0;
  /// Bytes of a drive prefix (B:) at the start of the name, 0 or 2.
  std::uint8_t drive_prefix = 0;
  /// Bytes of digits (after a capital or two) and a hyphen glued to the
  /// front of a dotted name (001-GAME.ZIP, D12-GAME.ZIP), which may be an
  /// index; 0 when there are none.
  std::uint8_t index_prefix = 0;
  /// Whether that index is a capital or two and two digits (A01-), which
  /// begins a name as often (Z33-M80.LBR).
  bool short_index = false;
  /// Tokens after the name that could be furniture, at most kMaxRun.
  std::uint8_t run_length = 0;
  /// Spaces between the name and the next token; 0 when none follows.
  std::uint16_t gap_after_name = 0;
  /// For a name of one word followed by one space: the spaces after the
  /// few words (up to three) that end in two or more spaces, a name field
  /// of words (Amic PD Term); 0 when there is none.
  std::uint16_t field_gap = 0;
  /// Where the text after all furniture-like tokens begins; 0 when none.
  std::uint16_t greedy_text_column = 0;

  /// The short wide-gap segments that end the line, the last one last (a
  /// date, a disk, a version; see `find_tail`).
  std::array<Segment, kTailSegments> tail{};
  std::uint8_t tail_count = 0;

  [[nodiscard]] bool has_name() const { return name_kind != NameKind::none; }
  [[nodiscard]] std::uint16_t name_column() const {
    return tokens[name_first].begin;
  }
  [[nodiscard]] std::uint16_t name_end() const { return tokens[name_last].end; }
  /// Whether the line counts towards the statistics of its window: a name
  /// that looks like one, or a word set off from what follows by two or more
  /// spaces, like a column.
  [[nodiscard]] bool is_candidate() const;
  /// The same, but not for a heading of column titles (Name  Size  Date).
  [[nodiscard]] bool is_candidate_heading_free() const;
};

/// A line's text as the layout reader keeps it: TABs expanded to the next
/// multiple of 8 (in the first 256 columns; one space after), ANSI colour
/// sequences (ESC [ ... letter) removed, every other byte below 0x20 a
/// space, trailing spaces removed. Double quotes stay as written.
struct LineText {
  std::array<char, kLineCapacity + kLinePadding> bytes{};
  std::uint16_t length = 0;
  /// NUL bytes and control bytes other than TAB, CR, ESC and 0x1A.
  std::uint16_t control_bytes = 0;
  bool has_nul = false;
  /// Whether the line holds a double quote (which its fields write as an
  /// apostrophe).
  bool has_quote = false;

  [[nodiscard]] std::string_view view() const { return {bytes.data(), length}; }
};

/// Fills `out` from the bytes of one piece, without its line end.
void normalize_text(std::string_view piece, LineText& out);

/// Fills `out` from the `text_size` bytes of a piece known to hold no
/// control byte before its line end (`quotes` when it holds a double quote),
/// which has 64 readable bytes behind them.
void normalize_plain(const char* text, std::size_t text_size, bool quotes,
                     LineText& out);

/// The kinds of the token `text`, alone (the merged compounds, 11258 Bytes
/// or 5 Oct 88, are found by `shape_line`).
std::uint32_t token_kinds(std::string_view text);

/// Cuts `line` into tokens and finds whether it is blank, a rule or
/// marked, and its name, furniture run and closing segments, unless it is
/// indented beyond `defer_beyond` (when not -1): such a line is nested,
/// and the rest is found only if asked for. `shape` refers to `line` from
/// then on.
void shape_line(const LineText& line, bool cut, LineShape& shape,
                int defer_beyond = -1);

/// Finds the name, furniture run and closing segments of a nested shape,
/// if not yet done.
void complete_shape(LineShape& shape);

/// Cuts the shape's text into tokens, if not yet done.
void tokenize(LineShape& shape);

/// Finds the short segments that end the line (`LineShape::tail`).
void find_tail(LineShape& shape);

/// Whether the line is three or more plain words in at least
/// `least_columns` columns set apart by two or more spaces (a heading may
/// begin with a bar: |File  Dir  Size).
bool heading_words(const LineShape& shape, std::size_t least_columns = 1);

/// Whether the line is a total that a directory dump writes under its
/// files: numbers and the words that count them, 5 file(s)  4,461,566
/// bytes, 233472 bytes free, Total: 5 files 455490 bytes.
bool totals_line(LineShape& shape);

/// The kinds of token `t` of `shape`, classified now if it was not yet.
std::uint32_t kinds_at(LineShape& shape, std::size_t t);

}  // namespace tolvek::layout
