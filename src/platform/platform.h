// What the converter needs of the operating system, one implementation per
// host family (platform_posix.cc, platform_windows.cc), chosen by the build.
#pragma once

#include <memory>
#include <string>

#include "disk/search_path.h"
#include "io/byte_stream.h"
#include "tasks/task_runner.h"

namespace tolvek::platform {

/// Makes the process fit to run as a filter before anything else happens:
/// a reader that goes away, or a file that reaches the size limit, ends the
/// output instead of the process, and a standard handle that is closed stays
/// unusable instead of being taken by the next file opened.
void prepare_process();

/// Switches standard input to raw bytes (nothing dropped or translated, no
/// end-of-file byte), and back to text mode before exit. Nothing to do where
/// the standard streams know no such modes.
void set_standard_input_raw();
void set_standard_input_text();

/// A byte source that can say why its last read failed.
class InputStream : public ByteSource {
 public:
  /// Why the last read reported an error, in words (such as "Input/output
  /// error"); empty while no read has failed.
  [[nodiscard]] virtual std::string error_text() const = 0;
};

/// A byte sink that can say why it refused bytes.
class OutputStream : public ByteSink {
 public:
  /// Whether the bytes were refused because the reading end has gone away
  /// (a closed pipe, as when the output goes into `head`); false while all
  /// bytes are taken.
  [[nodiscard]] virtual bool reader_gone() const = 0;
  /// Why bytes were refused, in words (such as "No space left on device");
  /// empty while all bytes are taken.
  [[nodiscard]] virtual std::string error_text() const = 0;
  /// Whether the bytes go into a regular file (a disk file), where nobody
  /// waits on them as they come, rather than into a pipe, a terminal or a
  /// device.
  [[nodiscard]] virtual bool regular_file() const = 0;
};

/// Standard input as raw bytes. A "try again" from a non-blocking handle is
/// waited out, never taken for the end.
InputStream& standard_input();

/// Standard output as a text stream: each '\n' written becomes the host's
/// line end. Fails for good once the handle refuses bytes.
OutputStream& standard_output();

/// Standard error, a text stream like standard output, for messages.
OutputStream& standard_error();

/// The keyword search path of this host: its real file system, seen by the
/// rules of its family (POSIX, or DOS on Windows), with its current directory
/// and the value of `PATH` as they are now.
disk::SearchPath search_path();

/// The file at `path` opened for reading, or nullptr when it cannot be
/// opened or is not a regular file (so that nothing can hang or stream
/// without end).
std::unique_ptr<ByteSource> open_regular_file(const std::string& path);

/// A file opened for reading, or why it could not be.
struct OpenedFile {
  std::unique_ptr<InputStream> file;  ///< nullptr when it could not be opened
  std::string error;  ///< why not, in words, such as "Is a directory"
};

/// Which files `open_file` reads.
enum class FileKinds {
  regular,        ///< regular files (or links to one) only
  not_directory,  ///< anything but a directory: also FIFOs and devices
};

/// The file at `path`, a name as the user gave it, opened for reading when it
/// is of the `kinds` asked for; otherwise, or when it cannot be opened, no
/// file and the reason ("Not a regular file" for another kind).
OpenedFile open_file(const std::string& path, FileKinds kinds);

/// How many tasks this host runs side by side to good effect: its
/// processors, or 1 where the runner below runs tasks in turn.
std::size_t processor_count();

/// A runner of tasks on up to `threads` threads, the caller's included, that
/// start once and live as long as the runner; the tasks run in turn when
/// `threads` is 1 or the host has no threads for them (Windows builds).
std::unique_ptr<TaskRunner> task_runner(std::size_t threads);

}  // namespace tolvek::platform
