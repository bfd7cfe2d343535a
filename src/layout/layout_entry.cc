#include "layout/layout_entry.h"

#include <algorithm>

#include "keywords/tagging.h"
#include "layout/state_snapshot.h"

namespace tolvek::layout {

namespace {

/// `text` without spaces at either end.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

/// Whether `small` occurs in `large` at its start (`at_start`) or at its
/// end, runs of spaces in either counting as one space.
bool contains_at(std::string_view large, std::string_view small,
                 bool at_start) {
  // Compare from the chosen end, collapsing spaces.
  const auto next = [](std::string_view text, std::size_t& i, bool forward) {
    // Returns the next byte, a run of spaces as one ' ', or -1 at the end.
    if (forward) {
      if (i >= text.size()) return -1;
      if (text[i] == ' ') {
        while (i < text.size() && text[i] == ' ') ++i;
        return static_cast<int>(' ');
      }
      return static_cast<int>(static_cast<unsigned char>(text[i++]));
    }
    if (i == 0) return -1;
    if (text[i - 1] == ' ') {
      while (i > 0 && text[i - 1] == ' ') --i;
      return static_cast<int>(' ');
    }
    return static_cast<int>(static_cast<unsigned char>(text[--i]));
  };
  std::size_t a = at_start ? 0 : large.size();
  std::size_t b = at_start ? 0 : small.size();
  for (;;) {
    const int y = next(small, b, at_start);
    if (y < 0) return true;
    const int x = next(large, a, at_start);
    if (x != y) return false;
  }
}

/// Whether the entry line's text is a copy of the first continuation line,
/// cut at either end: the text or the line starts or ends with the other.
bool repeats(std::string_view text, std::string_view first_line) {
  text = trimmed(text);
  first_line = trimmed(first_line);
  constexpr std::size_t kLeast = 8;
  if (text.size() < kLeast || first_line.size() < kLeast) return false;
  if (text.size() <= first_line.size()) {
    return contains_at(first_line, text, true) ||
           contains_at(first_line, text, false);
  }
  return contains_at(text, first_line, true);
}

/// `text` up to two or more spaces, trimmed.
std::string_view first_column(std::string_view text) {
  text = trimmed(text);
  return text.substr(0, std::min(text.find("  "), text.size()));
}

/// The last word of `text` that is written like a date (digits joined by
/// / - or .), or nothing.
std::string_view last_date(std::string_view text) {
  std::string_view found;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t begin = i;
    while (i < text.size() && text[i] != ' ') ++i;
    const std::string_view word = text.substr(begin, i - begin);
    bool digits = word.size() >= 6 && word.size() <= 10;
    bool separator = false;
    for (const char c : word) {
      if (c == '/' || c == '-' || c == '.') {
        separator = true;
      } else if (c < '0' || c > '9') {
        digits = false;
      }
    }
    if (digits && separator) found = word;
  }
  return found;
}

/// Whether `text` is short enough to be a category label: four words at
/// most.
bool short_label(std::string_view text) {
  text = trimmed(text);
  std::size_t words = 0;
  bool in_word = false;
  for (const char c : text) {
    if (c == ' ') {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++words;
    }
  }
  return words > 0 && words <= 4;
}

/// `part`, a view of some bytes of `whole`, as the padded text it is.
PaddedText part_of(PaddedText whole, std::string_view part) {
  if (part.empty()) return {};
  return whole.substr(static_cast<std::size_t>(part.data() - whole.data()),
                      part.size());
}

}  // namespace

void LayoutEntry::clear() {
  line = 0;
  raw_name.clear();
  size.clear();
  date.clear();
  downloads.clear();
  index.clear();
  label.clear();
  name_column = 0;
  numbered_indent = 0;
  numbered_name = false;
  text_column = 0;
  bar_column = 0;
  continuation_indent = 0;
  continuation_lines = 0;
  has_text = false;
  dash = false;
}

void LayoutEntry::snapshot(std::string& out) const {
  put_value(out, line);
  put_bytes(out, raw_name.view());
  put_bytes(out, size.view());
  put_bytes(out, date.view());
  put_bytes(out, downloads.view());
  put_bytes(out, index.view());
  put_bytes(out, label.view());
  put_value(out, name_column);
  put_value(out, numbered_name);
  put_value(out, numbered_indent);
  put_value(out, text_column);
  put_value(out, bar_column);
  put_value(out, continuation_indent);
  put_value(out, continuation_lines);
  put_value(out, has_text);
  put_value(out, dash);
}

bool EntryAssembler::snapshot(std::string& out, std::size_t limit) const {
  // The record's text is all its state while it is pending: it has no
  // category yet, and a record of chosen columns finds where its name ends
  // from it (a name holds no double quote), and so does name_size_. name_
  // is scratch space.
  const std::string_view record =
      pending_ ? record_.text().view() : std::string_view();
  if (record.size() > limit) return false;
  put_value(out, pending_);
  entry_.snapshot(out);
  put_bytes(out, record);
  return true;
}

LayoutEntry& EntryAssembler::begin(std::uint64_t line) {
  if (pending_) flush(TagVariant::description_first);
  entry_.clear();
  entry_.line = line;
  return entry_;
}

void EntryAssembler::open(PaddedText name, PaddedText text) {
  record_.start(name, text, 0);
  name_size_ = name.size();
  entry_.has_text = !text.empty();
  pending_ = true;
}

void EntryAssembler::join(PaddedText more, std::uint16_t indent) {
  LayoutEntry& entry = entry_;
  if (entry.continuation_lines++ > 0) {
    record_.append_continuation(more);
    return;
  }
  entry.continuation_indent = indent;
  // The entry line's text as the record holds it: "NAME","TEXT",
  const PaddedText padded = record_.text();
  const std::string_view record = padded.view();
  const std::size_t comma = 1 + name_size_;
  const std::string_view name = record.substr(1, comma - 1);
  const std::string_view own =
      record.substr(comma + 3, record.size() - comma - 3 - 2);
  bool replace = !entry.has_text;
  // NAME - LABEL over a paragraph that is not indented to the label. Only
  // the label's first column counts; a date may follow it.
  if (!replace && entry.dash && !own.empty() && indent < entry.text_column) {
    const std::string_view value = first_column(own);
    if (short_label(value)) {
      const std::string_view rest = own.substr(
          static_cast<std::size_t>(value.data() - own.data()) + value.size());
      if (entry.date.empty()) {
        entry.date.assign(part_of(padded, last_date(rest)));
      }
      entry.label.assign(part_of(padded, value));
      replace = true;
    }
  }
  // The entry line's text cut from the continuation that repeats it whole.
  if (!replace) replace = repeats(own, more.view());
  if (!replace) {
    record_.append_continuation(more);
    return;
  }
  record_.start(name_.assign(name), more, 0);
}

void EntryAssembler::finish() {
  if (pending_) flush(TagVariant::whole_record);
}

void EntryAssembler::flush(TagVariant variant) {
  pending_ = false;
  // Without keywords no record is tagged, and the call is saved.
  if (const std::optional<std::string_view> category =
          index_.keywords().empty()
              ? std::nullopt
              : tag_record(record_.text(), index_, variant)) {
    record_.set_category(*category);
  }
  if (EntryExtras* extras = record_.extras()) {
    extras->line = entry_.line;
    extras->size = entry_.size.view();
    extras->date = entry_.date.view();
    extras->downloads = entry_.downloads.view();
    extras->index = entry_.index.view();
  }
  record_.finish();
}

}  // namespace tolvek::layout
