// What the converter needs of the operating system, one implementation per
// host family (platform_posix.cc, platform_windows.cc), chosen by the build.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "byte_stream.h"

namespace tolvek::platform {

/// Makes the process fit to run as a filter before anything else happens:
/// a reader that goes away ends the output instead of the process, and a
/// standard handle that is closed stays unusable instead of being taken by
/// the next file opened.
void prepare_process();

/// Switches standard input to raw bytes (nothing dropped or translated, no
/// end-of-file byte), and back to text mode before exit. Nothing to do where
/// the standard streams know no such modes.
void set_standard_input_raw();
void set_standard_input_text();

/// Standard input as raw bytes. A "try again" from a non-blocking handle is
/// waited out, never taken for the end.
ByteSource& standard_input();

/// Standard output as a text stream: each '\n' written becomes the host's
/// line end. Fails for good once the handle refuses bytes.
ByteSink& standard_output();

/// The path of the first directory on the keyword search path (the current
/// directory, then `PATH`) that holds an entry called `name`, or nothing.
std::optional<std::string> find_on_search_path(std::string_view name);

/// The file at `path` opened for reading, or nullptr when it cannot be
/// opened or is not a regular file (so that nothing can hang or stream
/// without end).
std::unique_ptr<ByteSource> open_regular_file(const std::string& path);

}  // namespace tolvek::platform
