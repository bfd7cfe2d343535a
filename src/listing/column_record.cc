#include "listing/column_record.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace tolvek {

namespace {

/// Room for the record while it is built; it grows for a longer one.
constexpr std::size_t kScratchSize = 4096;

/// The parts of a record `"NAME","DESCRIPTION",` or
/// `"NAME","DESCRIPTION","CATEGORY"`: its only double quotes are those
/// around its fields.
struct RecordFields {
  std::string_view name;
  std::string_view description;
  std::string_view category;
};

RecordFields split_record(std::string_view text, bool tagged) {
  RecordFields fields;
  const std::size_t name_end = text.find('"', 1);
  fields.name = text.substr(1, name_end - 1);
  const std::size_t description_begin = name_end + 3;
  const std::size_t description_end = text.find('"', description_begin);
  fields.description =
      text.substr(description_begin, description_end - description_begin);
  if (tagged) {
    const std::size_t category_begin = description_end + 3;
    fields.category =
        text.substr(category_begin, text.size() - 1 - category_begin);
  } else {
    fields.category = "?";
  }
  return fields;
}

}  // namespace

ColumnRecord::ColumnRecord(OutputBuffer& output, const ColumnList& columns,
                           std::string_view source)
    : output_(output),
      columns_(columns),
      source_(source),
      scratch_(nowhere_, kScratchSize),
      record_(scratch_) {}

void ColumnRecord::finish() {
  const RecordFields fields = split_record(record_.text().view(), tagged());
  std::array<char, 24> number{};
  const std::string_view line(
      number.data(),
      static_cast<std::size_t>(
          std::to_chars(number.data(), number.data() + number.size(),
                        extras_.line)
              .ptr -
          number.data()));

  const auto text_of = [&](Column column) -> std::string_view {
    switch (column) {
      case Column::source:
        return source_;
      case Column::line:
        return line;
      case Column::name:
        return fields.name;
      case Column::description:
        return fields.description;
      case Column::category:
        return fields.category;
      case Column::size:
        return extras_.size;
      case Column::date:
        return extras_.date;
      case Column::downloads:
        return extras_.downloads;
      case Column::index:
        return extras_.index;
    }
    return {};
  };

  std::size_t size = 1;  // the line end
  for (const Column column : columns_.columns()) {
    size += text_of(column).size() + 3;  // quotes and comma
  }
  char* const begin = output_.room(size);
  char* out = begin;
  for (const Column column : columns_.columns()) {
    if (out != begin) *out++ = ',';
    *out++ = '"';
    const std::string_view text = text_of(column);
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    // Only the extra columns can hold a double quote; the others never do.
    std::replace(out, out + text.size(), '"', '\'');
    out += text.size();
    *out++ = '"';
  }
  *out++ = '\n';
  output_.add(static_cast<std::size_t>(out - begin));
  output_.commit();

  record_.finish();
  scratch_.flush();
}

}  // namespace tolvek
