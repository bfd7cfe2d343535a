#include "listing/entry_parsing.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>

#include "scan/byte_scan.h"
#include "scan/text_bytes.h"

namespace tolvek {

namespace {

/// Walks an entry line from the read position, keeping the description
/// column: each step says how far it moves and whether that counts. A test
/// of a place beyond the end of the line matches nothing, and no move goes
/// past the end.
class EntryCursor {
 public:
  /// A cursor at `position` of `line`. The spaces of the 64 bytes from
  /// there are found once, into a mask read in place (past the end of the
  /// line), so that the columns of a usual entry line are passed by
  /// counting bits rather than by a scan each.
  /// `line_spaces` are those of the 64 bytes from the line's first byte,
  /// taken as they are when the cursor starts there.
  EntryCursor(const CurrentLine& line, std::size_t position,
              std::uint64_t line_spaces)
      : p_(line.text.data() + position),
        end_(line.text.data() + line.text.size()),
        window_(p_) {
    const std::uint64_t spaces =
        position == 0 ? line_spaces : space_mask64(window_);
    // The end of the line, when it lies in the window, stops both searches.
    // Chosen without a branch: whether the line ends within its first 64
    // bytes follows no pattern.
    const auto limit = static_cast<std::size_t>(end_ - window_);
    const std::uint64_t end_bit = static_cast<std::uint64_t>(limit < kWindow)
                                  << (limit % kWindow);
    space_stops_ = spaces | end_bit;
    other_stops_ = ~spaces | end_bit;
  }

  /// The byte `places` on from the current one, or -1 beyond the line.
  /// The byte is read either way (the line is padded), so that the choice
  /// needs no branch.
  [[nodiscard]] int ahead(std::size_t places) const {
    const int byte = static_cast<unsigned char>(p_[places]);
    return static_cast<std::size_t>(end_ - p_) > places ? byte : -1;
  }
  [[nodiscard]] int current() const { return ahead(0); }
  [[nodiscard]] const char* here() const { return p_; }
  [[nodiscard]] const char* end() const { return end_; }
  [[nodiscard]] int column() const { return column_; }

  /// Moves to `to` (not before the current byte, not past the end),
  /// counting the bytes passed in the description column or not.
  void move_counted(const char* to) {
    column_ += static_cast<int>(to - p_);
    p_ = to;
  }
  void move_uncounted(const char* to) { p_ = to; }
  /// Moves `count` bytes on, or to the end of the line, uncounted.
  void skip(std::size_t count) {
    p_ += std::min(count, static_cast<std::size_t>(end_ - p_));
  }

  /// The first place at or after the current byte where `stop` holds.
  template <typename Stop>
  [[nodiscard]] const char* find(Stop stop) const {
    const char* q = p_;
    while (q != end_ && !stop(static_cast<unsigned char>(*q))) ++q;
    return q;
  }
  /// The first space at or after the current byte, or the end.
  [[nodiscard]] const char* next_space() const {
    return next_in_window<true>();
  }
  /// The first byte other than a space at or after the current byte, or
  /// the end.
  [[nodiscard]] const char* next_non_space() const {
    return next_in_window<false>();
  }
  /// The first byte other than a digit at or after the current byte, or the
  /// end. Sixteen bytes at a time, read past the end of the line (it is
  /// padded), so that a download counter's one to three digits cost no
  /// branch on their count.
  [[nodiscard]] const char* next_non_digit() const {
    for (const char* q = p_;; q += 16) {
      const auto limit = static_cast<std::size_t>(end_ - q);
      const std::uint32_t stops =
          (~digit_mask16(q) & 0xFFFFU) |
          (static_cast<std::uint32_t>(limit < 16) << (limit % 16));
      if (stops != 0) return q + std::countr_zero(stops);
    }
  }

 private:
  static constexpr std::size_t kWindow = 64;
  static_assert(kWindow <= kReadPadding);

  /// The first place at or after the current byte that is a space (or is
  /// not, as `kSpace` says), from the masks while within the window. Bytes
  /// of the window past the end of the line may be anything: the end's own
  /// bit comes first.
  template <bool kSpace>
  [[nodiscard]] const char* next_in_window() const {
    const auto offset = static_cast<std::size_t>(p_ - window_);
    if (offset < kWindow) {
      const std::uint64_t bits =
          (kSpace ? space_stops_ : other_stops_) >> offset;
      if (bits != 0) return p_ + std::countr_zero(bits);
      // No stop in the window: the line goes on past it.
      const char* const after = window_ + kWindow;
      return kSpace ? find_space(after, end_) : find_non_space(after, end_);
    }
    return kSpace ? find_space(p_, end_) : find_non_space(p_, end_);
  }

  const char* p_;
  const char* end_;
  const char* window_;  ///< where the masks start
  /// The spaces of the window, and the other bytes, each with the end of
  /// the line when it lies in the window.
  std::uint64_t space_stops_ = 0;
  std::uint64_t other_stops_ = 0;
  int column_ = 0;
};

/// An eight-byte date such as 03/11/93: a digit here and `separator` two and
/// five places on; the other bytes are not looked at.
bool at_date(const EntryCursor& cursor, int separator) {
  return is_digit(cursor.current()) && cursor.ahead(2) == separator &&
         cursor.ahead(5) == separator;
}

/// Stands in for the extra columns where nobody asked for them.
struct NoExtras {};

/// Parses the entry line; with `EntryExtras`, also keeps the words passed
/// over between the name and the description. The columns are not looked
/// at otherwise, so the plain parse does no more than it ever did. Always
/// inlined, with the cursor's steps, into each of the two entry points.
template <typename Extras>
[[gnu::always_inline]] inline ParsedEntry parse(const CurrentLine& line,
                                                bool separator_mode,
                                                std::uint64_t spaces,
                                                Extras& extras) {
  constexpr bool kExtras = std::is_same_v<Extras, EntryExtras>;
  EntryCursor cursor(line, line.read_position, spaces);

  cursor.move_counted(cursor.next_non_space());

  const char* const name = cursor.here();
  cursor.move_counted(cursor.next_space());
  const PaddedText name_text =
      line.text.substr(static_cast<std::size_t>(name - line.text.data()),
                       static_cast<std::size_t>(cursor.here() - name));

  if (separator_mode) {
    const char* const bar =
        cursor.find([](unsigned char b) { return b == '|'; });
    cursor.move_uncounted(bar);
    cursor.skip(1);
  }

  cursor.move_counted(cursor.next_non_space());

  // Size: any token that begins with a digit, and the spaces after it.
  if (is_digit(cursor.current())) {
    const char* const size = cursor.here();
    cursor.move_counted(cursor.next_space());
    if constexpr (kExtras) extras.size.assign(size, cursor.here());
    cursor.move_counted(cursor.next_non_space());
  }

  // Date columns are passed without counting, slash form before dash form;
  // the two forms back to back make one date.
  const char* const date = cursor.here();
  if (at_date(cursor, '/')) cursor.skip(8);
  if (at_date(cursor, '-')) cursor.skip(8);
  if constexpr (kExtras) extras.date.assign(date, cursor.here());

  // Download counter such as [12], and a stray closing bracket.
  if (cursor.current() == '[' && is_digit(cursor.ahead(1))) {
    cursor.skip(1);
    const char* const count = cursor.here();
    cursor.move_uncounted(cursor.next_non_digit());
    if constexpr (kExtras) extras.downloads.assign(count, cursor.here());
  }
  if (cursor.current() == ']') cursor.skip(1);

  // A date that follows the columns directly, counted in the column.
  if (cursor.ahead(2) == '-' && cursor.ahead(5) == '-' &&
      is_space(cursor.ahead(8))) {
    if constexpr (kExtras) {
      if (extras.date.empty()) extras.date.assign(cursor.here(), 8);
    }
    cursor.move_counted(cursor.here() + 8);
  }

  cursor.move_counted(cursor.next_non_space());

  // The description runs to the end of the line or its first control byte.
  const char* const description = cursor.here();
  const char* const description_end =
      line.plain ? cursor.end() : find_control_byte(description, cursor.end());
  return {
      name_text,
      line.text.substr(static_cast<std::size_t>(description - line.text.data()),
                       static_cast<std::size_t>(description_end - description)),
      static_cast<std::int16_t>(cursor.column())};
}

}  // namespace

ParsedEntry parse_entry(const CurrentLine& line, bool separator_mode,
                        std::uint64_t spaces) {
  NoExtras none;
  return parse(line, separator_mode, spaces, none);
}

ParsedEntry parse_entry(const CurrentLine& line, bool separator_mode,
                        std::uint64_t spaces, EntryExtras& extras) {
  extras.size.clear();
  extras.date.clear();
  extras.downloads.clear();
  extras.index.clear();
  return parse(line, separator_mode, spaces, extras);
}

}  // namespace tolvek
