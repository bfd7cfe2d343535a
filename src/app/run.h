// A run of the program: without arguments the plain filter, with arguments
// the command line of command_line.h.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tolvek {

/// Converts standard input to standard output with the keyword file found on
/// the search path, reporting nothing. Returns the exit status, always 0.
int run_without_arguments();

/// Parses and runs the arguments after the program name: writes the CSV of
/// every listing to standard output and messages to standard error. Returns
/// the exit status: 0 when all went well (also when the reader of the output
/// went away), 1 when a listing could not be read or converted whole for
/// want of memory, or the output could not be written, 2 for a wrong command
/// line or code page, or a keyword file that cannot be read or held in
/// memory, in which case nothing is converted.
int run_with_arguments(std::span<const std::string_view> arguments);

}  // namespace tolvek
