// The pending record: the one type that knows the text of an output line,
// `"NAME","DESCRIPTION","CATEGORY"`, built where that line is written, as
// the pending bytes of the output buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "listing/output_buffer.h"
#include "scan/padded_text.h"

namespace tolvek {

/// The record being built, as the pending line of an output buffer. While
/// pending, the record reads `"NAME","DESCRIPTION",`: the stages add its
/// name, description and continuation text through it, tagging gives it its
/// category, and `finish` closes it with the category "?" when it has none
/// and commits it, so that its bytes are written once, in place.
class Record {
 public:
  /// An empty record writing into `output`, each output line led by
  /// `line_prefix`; both must outlive the record.
  explicit Record(OutputBuffer& output, std::string_view line_prefix = {});

  /// Begins a new record `"NAME","DESCRIPTION",` whose description lies at
  /// `description_column`. A record still pending is dropped unwritten.
  /// The fields are copied in whole blocks, reading past their ends. Throws
  /// std::bad_alloc only when the buffer cannot grow.
  void start(PaddedText name, PaddedText description,
             std::int16_t description_column);

  /// Begins a record from `text`, the text() of a record still pending
  /// elsewhere and not yet tagged, `"NAME","DESCRIPTION",`, whose
  /// description lies at `description_column`: that record, continued here.
  /// A record still pending is dropped unwritten. Throws std::bad_alloc only
  /// when the buffer cannot grow.
  void resume(std::string_view text, std::int16_t description_column);

  /// Joins `text` to the pending record's description after one space.
  /// Throws std::bad_alloc only when the buffer cannot grow.
  void append_continuation(PaddedText text);

  /// Gives the pending record its category, written as `"CATEGORY"` after
  /// the description's comma, with each double quote in it written as an
  /// apostrophe. Throws std::bad_alloc only when the buffer cannot grow.
  void set_category(std::string_view category);

  /// Ends the pending record's output line: the category "?" when it has
  /// none, then the line end; the line becomes finished output. No record
  /// is pending afterwards.
  void finish();

  /// Whether a record has been started and not yet finished.
  [[nodiscard]] bool pending() const { return pending_; }
  /// Whether the pending record has been given a category.
  [[nodiscard]] bool tagged() const { return tagged_; }
  /// Where the pending record's description lies, counted from the read
  /// position of its entry line; -1 while no record is pending.
  [[nodiscard]] std::int16_t description_column() const {
    return description_column_;
  }

  /// The pending record's text, from its opening quote on, without the
  /// line prefix: `"NAME","DESCRIPTION",`, and its category once tagged;
  /// empty while none is pending. Valid until the record next changes.
  [[nodiscard]] PaddedText text() const {
    return output_.pending().substr(text_begin_);
  }

 private:
  OutputBuffer& output_;
  std::string_view line_prefix_;
  /// Where the record's text begins in the pending bytes: after the line
  /// prefix while a record is pending, 0 otherwise.
  std::size_t text_begin_ = 0;
  std::int16_t description_column_ = -1;
  bool pending_ = false;
  bool tagged_ = false;
};

}  // namespace tolvek
