// The sinks a listing's lines go through on their way to the run's output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "encoding/code_pages.h"
#include "encoding/utf8_sink.h"
#include "io/byte_stream.h"

namespace tolvek {

/// Passes bytes on to `output` with `prefix` in front of every line: the
/// source field under UTF-8 output, put in after the conversion so that the
/// name is not taken for listing text. Each block written goes on in one
/// write.
class LinePrefixSink final : public ByteSink {
 public:
  LinePrefixSink(ByteSink& output, std::string_view prefix)
      : output_(output), prefix_(prefix) {}

  bool write(const char* data, std::size_t size) override;

 private:
  ByteSink& output_;
  std::string_view prefix_;
  std::string block_;
  bool at_line_start_ = true;
};

/// The way from the core to `output` for one listing: under `utf8_page`
/// the conversion to UTF-8, then the source field `field` (empty for none)
/// put in front of each line; without it none, and the core writes the
/// field itself.
class ListingSinks {
 public:
  /// `output`, `utf8_page` and `field` must outlive the sinks.
  ListingSinks(ByteSink& output, const CodePage* utf8_page,
               std::string_view field);
  ListingSinks(const ListingSinks&) = delete;
  ListingSinks& operator=(const ListingSinks&) = delete;
  ~ListingSinks() = default;

  /// Where the core writes the listing's lines.
  ByteSink& lines() { return *lines_; }
  /// What the core writes in front of each line itself.
  [[nodiscard]] std::string_view line_prefix() const { return line_prefix_; }

 private:
  std::optional<LinePrefixSink> prefixed_;
  std::optional<Utf8Sink> utf8_;
  ByteSink* lines_;
  std::string_view line_prefix_;
};

}  // namespace tolvek
