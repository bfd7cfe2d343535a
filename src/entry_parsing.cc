#include "entry_parsing.h"

#include <algorithm>

#include "text_bytes.h"

namespace tolvek {

namespace {

/// A cursor over the current line that keeps the description column, so
/// that each step says only how far it moves and whether that counts.
class EntryCursor {
 public:
  EntryCursor(std::string_view line, std::size_t position)
      : line_(line), position_(position) {}

  [[nodiscard]] int current() const { return byte_at(line_, position_); }
  [[nodiscard]] int ahead(std::size_t places) const {
    return byte_at(line_, position_ + places);
  }
  [[nodiscard]] std::size_t position() const { return position_; }
  [[nodiscard]] int column() const { return column_; }

  /// Moves one byte on, counting it in the description column.
  void advance_counted() {
    ++position_;
    ++column_;
  }
  /// Moves `count` bytes on, never past the end of the line, uncounted.
  void skip(std::size_t count) {
    position_ = std::min(position_ + count, line_.size());
  }
  void skip_spaces_counted() {
    while (is_space(current())) advance_counted();
  }

 private:
  std::string_view line_;
  std::size_t position_;
  int column_ = 0;
};

/// An eight-byte date such as 03/11/93: a digit here and `separator` two and
/// five places on; the other bytes are not looked at.
bool at_date(const EntryCursor& cursor, int separator) {
  return is_digit(cursor.current()) && cursor.ahead(2) == separator &&
         cursor.ahead(5) == separator;
}

}  // namespace

void parse_entry(ConversionState& state) {
  const std::string_view line = state.line;
  std::string& record = state.record;
  EntryCursor cursor(line, state.read_position);
  record.clear();

  cursor.skip_spaces_counted();

  record.push_back('"');
  const std::size_t name_start = cursor.position();
  while (cursor.current() >= 0 && !is_space(cursor.current())) {
    cursor.advance_counted();
  }
  record.append(line.substr(name_start, cursor.position() - name_start));
  record.push_back('"');

  if (state.separator_mode) {
    while (cursor.current() >= 0 && cursor.current() != '|') cursor.skip(1);
    if (cursor.current() == '|') cursor.skip(1);
  }

  cursor.skip_spaces_counted();

  // Size: any token that begins with a digit, and the spaces after it.
  if (is_digit(cursor.current())) {
    while (cursor.current() >= 0 && !is_space(cursor.current())) {
      cursor.advance_counted();
    }
    cursor.skip_spaces_counted();
  }

  // Date columns are passed without counting, slash form before dash form.
  if (at_date(cursor, '/')) cursor.skip(8);
  if (at_date(cursor, '-')) cursor.skip(8);

  // Download counter such as [12], and a stray closing bracket.
  if (cursor.current() == '[' && is_digit(cursor.ahead(1))) {
    cursor.skip(1);
    while (is_digit(cursor.current())) cursor.skip(1);
  }
  if (cursor.current() == ']') cursor.skip(1);

  record.append(",\"");

  // A date that follows the columns directly, counted in the column.
  if (cursor.ahead(2) == '-' && cursor.ahead(5) == '-' &&
      is_space(cursor.ahead(8))) {
    for (int i = 0; i < 8; ++i) cursor.advance_counted();
  }

  cursor.skip_spaces_counted();

  // The description runs to the end of the line or its first control byte.
  const std::size_t description_start = cursor.position();
  while (cursor.current() > 0x1F) cursor.skip(1);
  record.append(
      line.substr(description_start, cursor.position() - description_start));
  record.append("\",");

  state.description_column = static_cast<std::int16_t>(cursor.column());
  state.read_position = cursor.position();
}

}  // namespace tolvek
