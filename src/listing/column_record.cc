#include "listing/column_record.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace tolvek {

namespace {

/// Room for the record while it is built; it grows for a longer one.
constexpr std::size_t kScratchSize = 4096;

}  // namespace

ColumnRecord::ColumnRecord(OutputBuffer& output, const ColumnList& columns,
                           std::string_view source)
    : output_(output),
      columns_(columns),
      source_(source),
      scratch_(nowhere_, kScratchSize),
      record_(scratch_) {}

void ColumnRecord::finish() {
  // "NAME","DESCRIPTION",  or  "NAME","DESCRIPTION","CATEGORY"
  const std::string_view text = record_.text().view();
  if (!tagged()) description_end_ = text.size() - 2;
  const std::string_view name = text.substr(1, name_size_);
  const std::size_t description_begin = name_size_ + 4;
  const std::string_view description =
      text.substr(description_begin, description_end_ - description_begin);
  const std::string_view category =
      tagged() ? text.substr(description_end_ + 3,
                             text.size() - 1 - (description_end_ + 3))
               : std::string_view("?");
  std::array<char, 24> number{};
  const std::string_view line(
      number.data(),
      static_cast<std::size_t>(std::to_chars(number.data(),
                                             number.data() + number.size(),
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
        return name;
      case Column::description:
        return description;
      case Column::category:
        return category;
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
    const std::string_view field = text_of(column);
    if (!field.empty()) std::memcpy(out, field.data(), field.size());
    // Only the extra columns can hold a double quote: the record's fields
    // and the source never do.
    if (column >= Column::size) {
      std::replace(out, out + field.size(), '"', '\'');
    }
    out += field.size();
    *out++ = '"';
  }
  *out++ = '\n';
  output_.add(static_cast<std::size_t>(out - begin));
  output_.commit();

  record_.finish();
  scratch_.flush();
}

}  // namespace tolvek
