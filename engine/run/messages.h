// SPDX-License-Identifier: MIT
// The texts of a failed run, as the warning box and the command line show them.
#pragma once

namespace skelvane::messages {

inline constexpr const char* kWarningCaption = "Problem...";
inline constexpr const char* kErrorSeparator = "\n\nError:  ";

inline constexpr const char* kFileError = "File Error!";
inline constexpr const char* kIoError = "I/O error!";

inline constexpr const char* kCannotOpenInput = "Cannot open input file!";
inline constexpr const char* kCannotOpenOutput = "Cannot open output file!";
inline constexpr const char* kOutputIsInput = "Output file is the input file!";
inline constexpr const char* kWriteFailed = "Write failed!";
inline constexpr const char* kReadFailed = "Read failed!";
inline constexpr const char* kNotRewritable = "Only a regular file can be rewritten in place!";

// A run that its watcher stopped before the end of the input.
inline constexpr const char* kStopped = "Stopped!";
inline constexpr const char* kRunStopped = "Run stopped before the end of the input!";

}  // namespace skelvane::messages
