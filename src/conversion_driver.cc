#include "conversion_driver.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "byte_scan.h"
#include "entry_line.h"
#include "entry_parsing.h"
#include "other_lines.h"
#include "tagging.h"

namespace tolvek {

namespace {

/// Size of the blocks read from the listing and written to the output.
constexpr std::size_t kBlockSize = std::size_t{256} * 1024;

/// One piece of the listing, in place in the input buffer.
struct Piece {
  char* bytes = nullptr;
  std::size_t size = 0;
  /// Set when the piece is known to be plain text, with no control byte and
  /// no double quote, before its CR LF or LF (or without any line end):
  /// then only its trailing spaces need removing.
  bool plain = false;
  std::size_t text_size = 0;  ///< bytes before the line end of a plain piece
};

/// Cuts the listing into pieces: up to and including the next LF, at most
/// kListingPieceSize bytes, or what is left at the end of the data. Reads the
/// source in large blocks and hands out pieces in place, so that they can be
/// normalised where they lie. One scan per piece finds its end and tells
/// whether it is plain text.
class PieceReader {
 public:
  explicit PieceReader(ByteSource& source)
      : source_(source), buffer_(kBlockSize + kMaskWidth) {}

  /// The next piece, or false at the end of the input. A read error ends the
  /// input too, and the piece it interrupted is dropped.
  bool next(Piece& piece) {
    for (;;) {
      char* const start = buffer_.data() + begin_;
      const std::size_t available = end_ - begin_;
      const std::size_t window = std::min(available, kListingPieceSize);
      const char* const stop = buffer_.data() + next_stop(begin_ + window);
      const auto text = static_cast<std::size_t>(stop - start);
      if (text == window) {
        if (window == kListingPieceSize) return take(piece, window, true, text);
      } else if (*stop == '\n') {
        return take(piece, text + 1, true, text);
      } else if (*stop == '\r' && text + 1 < window && stop[1] == '\n') {
        return take(piece, text + 2, true, text);
      } else if (const void* lf = std::memchr(stop, '\n', window - text)) {
        return take(
            piece,
            static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1,
            false, 0);
      } else if (window == kListingPieceSize) {
        return take(piece, window, false, 0);
      }
      if (state_ == State::ended) {
        return available > 0 && take(piece, available, false, 0);
      }
      if (state_ == State::failed) return false;
      refill();
    }
  }

 private:
  enum class State { open, ended, failed };

  /// Bytes covered by one stop mask.
  static constexpr std::size_t kMaskWidth = 64;

  /// Offset of the first control byte or double quote at or after begin_,
  /// or `limit` when there is none before it. The buffer is scanned 64 bytes
  /// at a time into a bit mask, kept between calls, so that each byte is
  /// looked at once however short the lines are. The buffer holds one mask
  /// width more than a block, so that the scan may read past the data.
  std::size_t next_stop(std::size_t limit) {
    if (!mask_valid_ || begin_ < mask_base_ ||
        begin_ >= mask_base_ + kMaskWidth) {
      mask_base_ = begin_ - begin_ % kMaskWidth;
      mask_ = control_or_quote_mask(buffer_.data() + mask_base_);
      mask_valid_ = true;
    }
    std::uint64_t bits = mask_ & (~std::uint64_t{0} << (begin_ - mask_base_));
    while (bits == 0) {
      if (mask_base_ + kMaskWidth >= limit) return limit;
      mask_base_ += kMaskWidth;
      mask_ = control_or_quote_mask(buffer_.data() + mask_base_);
      bits = mask_;
    }
    return std::min(
        limit, mask_base_ + static_cast<std::size_t>(std::countr_zero(bits)));
  }

  bool take(Piece& piece, std::size_t size, bool plain, std::size_t text) {
    piece = {buffer_.data() + begin_, size, plain, text};
    begin_ += size;
    return true;
  }
  /// Moves the unfinished piece to the front and reads behind it.
  void refill() {
    const std::size_t available = end_ - begin_;
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, available);
      begin_ = 0;
      end_ = available;
    }
    mask_valid_ = false;
    const ReadResult result =
        source_.read(buffer_.data() + end_, kBlockSize - end_);
    switch (result.status) {
      case ReadResult::Status::data:
        end_ += result.count;
        break;
      case ReadResult::Status::end:
        state_ = State::ended;
        break;
      case ReadResult::Status::error:
        state_ = State::failed;
        break;
    }
  }

  ByteSource& source_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  State state_ = State::open;
  std::size_t mask_base_ = 0;
  std::uint64_t mask_ = 0;
  bool mask_valid_ = false;
};

/// Collects output lines and hands them to the sink in large blocks. Once the
/// sink has failed, everything further is discarded.
class OutputBuffer {
 public:
  explicit OutputBuffer(ByteSink& sink) : sink_(sink), buffer_(kBlockSize) {}

  void append(std::string_view bytes) {
    if (failed_) return;
    if (bytes.size() > buffer_.size() - used_) {
      flush();
      if (bytes.size() > buffer_.size()) {
        failed_ = failed_ || !sink_.write(bytes.data(), bytes.size());
        return;
      }
    }
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  /// Appends `line` and then the line end, with the category "?" before it
  /// when `untagged`, written straight into the buffer.
  void append_line(std::string_view line, bool untagged) {
    static constexpr std::string_view kFallbackEnd = "\"?\"\n";
    append(line);
    if (failed_) return;
    if (buffer_.size() - used_ < kFallbackEnd.size()) flush();
    if (untagged) {
      std::memcpy(buffer_.data() + used_, kFallbackEnd.data(),
                  kFallbackEnd.size());
      used_ += kFallbackEnd.size();
    } else {
      buffer_[used_++] = '\n';
    }
  }

  void flush() {
    if (!failed_ && used_ > 0) failed_ = !sink_.write(buffer_.data(), used_);
    used_ = 0;
  }

  [[nodiscard]] bool failed() const { return failed_; }

 private:
  ByteSink& sink_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

/// Tags the pending record, gives it the category "?" when no keyword
/// matched, writes it as one output line and empties it.
void flush_record(ConversionState& state, const KeywordIndex& index,
                  TagVariant variant, OutputBuffer& output) {
  tag_record(state.record, index, variant);
  output.append_line(state.record, state.record.back() == ',');
  state.record.clear();
}

/// The line of a plain piece: its text less trailing spaces.
std::string_view trimmed_plain_line(const Piece& piece) {
  std::size_t size = piece.text_size;
  while (size > 0 && piece.bytes[size - 1] == ' ') --size;
  return {piece.bytes, size};
}

/// The line of any other piece: cut at its first NUL, then normalised.
std::string_view normalized_line(const Piece& piece) {
  std::size_t size = piece.size;
  if (const void* nul = std::memchr(piece.bytes, '\0', size)) {
    size =
        static_cast<std::size_t>(static_cast<const char*>(nul) - piece.bytes);
  }
  return normalize_line(piece.bytes, size);
}

}  // namespace

std::string_view normalize_line(char* piece, std::size_t size) {
  while (size > 0) {
    const char last = piece[size - 1];
    if (last != ' ' && last != '\n' && last != '\r' && last != 0x1A) break;
    --size;
  }
  // Jump from one control byte or quote to the next; most lines hold few.
  const char* const end = piece + size;
  for (std::size_t i = 0;; ++i) {
    i = static_cast<std::size_t>(find_control_or_quote(piece + i, end) - piece);
    if (i == size) break;
    if (piece[i] == 0x1A) {
      piece[i] = ' ';
    } else if (piece[i] == '"') {
      piece[i] = '\'';
    }
  }
  return {piece, size};
}

void set_read_position(ConversionState& state) {
  const std::string_view line = state.line;
  std::size_t position = 0;
  if (line.size() >= 9 && line[2] == '-' && line[5] == '_' && line[8] == ' ') {
    position = std::min(line.find_first_not_of(' ', 9), line.size());
  }
  state.read_position = position;
}

int convert_listing(ByteSource& input, ByteSink& output,
                    const KeywordList& keywords) {
  const KeywordIndex index(keywords);
  ConversionState state;
  PieceReader reader(input);
  OutputBuffer out(output);
  try {
    Piece piece;
    while (!out.failed() && reader.next(piece)) {
      state.line =
          piece.plain ? trimmed_plain_line(piece) : normalized_line(piece);
      state.line_is_plain = piece.plain;
      set_read_position(state);
      if (is_entry_line(state.line, state.description_column,
                        !state.record.empty())) {
        if (!state.record.empty()) {
          flush_record(state, index, TagVariant::in_loop, out);
        }
        parse_entry(state);
      } else {
        handle_other_line(state);
      }
    }
    if (!state.record.empty()) {
      flush_record(state, index, TagVariant::end_of_input, out);
    }
  } catch (const std::bad_alloc&) {
    // A record too long for the memory there is: the run ends here, and the
    // lines finished before it are still written.
  }
  out.flush();
  return 0;
}

}  // namespace tolvek
