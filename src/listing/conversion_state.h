// What a conversion keeps from one line of a listing to the next.
#pragma once

#include <cstdint>
#include <string_view>

#include "io/byte_stream.h"
#include "listing/column_record.h"
#include "listing/columns.h"
#include "listing/output_buffer.h"
#include "listing/record.h"

namespace tolvek {

/// The state that lasts from line to line: the output, the pending record
/// (with its description column) and separator mode. Everything else a
/// stage needs comes with the line.
struct ConversionState {
  /// A fresh state whose records are written to `output`, each output line
  /// led by `line_prefix`; the output buffer's bytes come from `spare` when
  /// given (see OutputBuffer).
  explicit ConversionState(ByteSink& output, std::string_view line_prefix = {},
                           OutputBuffer::Bytes* spare = nullptr)
      : output(output, OutputBuffer::kDefaultCapacity, spare),
        record(this->output, line_prefix) {}

  /// The finished output lines, and the pending record behind them.
  OutputBuffer output;
  /// The record being built, empty before the first entry line.
  Record record;
  /// On once a header line with a vertical bar has been seen; never off again.
  bool separator_mode = false;
};

/// The same state for lines of chosen columns, with the physical line that
/// the driver is on, for the entries' line column.
struct ColumnConversionState {
  /// A fresh state whose records are written to `output` as lines of
  /// `columns`, with `source` as the source column's text.
  /// The output buffer's bytes come from `spare` when given.
  ColumnConversionState(ByteSink& output, const ColumnList& columns,
                        std::string_view source,
                        OutputBuffer::Bytes* spare = nullptr)
      : output(output, OutputBuffer::kDefaultCapacity, spare),
        record(this->output, columns, source) {}

  OutputBuffer output;
  ColumnRecord record;
  bool separator_mode = false;
  /// The physical line of the current line, from 1.
  std::uint64_t physical_line = 1;
};

}  // namespace tolvek
