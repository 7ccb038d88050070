// SPDX-License-Identifier: MIT
// The room engine/files/: the file layer of the system (SystemFileAccess,
// POSIX and Windows), the atomic replacement of a run's output and the run
// between named files here. Its files include the standard library, the
// system's file calls, engine/compute/, engine/run/ and engine/files/:
// never a window or the form.
//
// The run of the command line and the library: from one path to another, or
// between the standard streams, with the same-file refusal and the failures
// of the desktop program's run, and a watcher that sees the progress and
// may stop it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/compute/record_plan.h"
#include "engine/compute/transform_settings.h"
#include "engine/run/file_access.h"
#include "engine/run/transform_core.h"

namespace skelvane {

// The path that names standard input (as INPUT) or standard output (as
// OUTPUT).
inline constexpr const char* kStandardStreamPath = "-";
inline bool IsStandardStreamPath(const std::string& path) { return path == kStandardStreamPath; }

// Watches a file run. The ProgressSink calls come during the transform;
// StopRequested, asked after every block read, stops the run with the
// failure "Stopped!" / "Run stopped before the end of the input!", no
// system error, and the units of the blocks before it written.
class FileRunProgress : public ProgressSink {
public:
    void OnProgressPosition(int position) override { (void)position; }
    // Once both files are open: the bytes of the input range the run reads,
    // when the input's size is known.
    virtual void OnStart(std::optional<uint64_t> range_bytes) { (void)range_bytes; }
    // Once the transform has ended, whether or not it failed.
    virtual void OnEnd(const TransformStats& stats, bool succeeded) {
        (void)stats;
        (void)succeeded;
    }
};

// The failure, the file it concerns included, and what the run did.
struct FileRunResult {
    FailureState failure;
    TransformStats stats;
};

// The size of a run's input when it can be measured. Standard input is
// measured only when it stands at its start: a file handed on at an
// offset is read from there, as a stream to its end.
std::optional<uint64_t> MeasureRunInput(FileAccess& files, int fd, bool standard_input);

// Opens the input, then the output (refused when it is the input, by any
// path or link, or standard output redirected onto it; an existing output
// is untouched when the input cannot be opened), runs the transform,
// closes what it opened. Standard streams are never closed. An output file
// replaces the old one only once the run has succeeded (FileAccess's
// OpenReplacement, under `replace`); after a failure, a stop included, the
// old file is as it was. With replace.in_place the input is rewritten:
// `output_path` is the input's path, checked before the input is opened.
FileRunResult RunFileTransform(const std::string& input_path, const std::string& output_path,
                               const TransformSettings& settings, const StreamFormat& format,
                               FileAccess& files, FileRunProgress& progress,
                               const ReplaceOptions& replace = {});

// The same run for a record format: the range of `format` (skip_bytes,
// count_bytes) read as records of `plan` (TransformRecordStream).
FileRunResult RunFileRecords(const std::string& input_path, const std::string& output_path,
                             const RecordPlan& plan, const StreamFormat& format, FileAccess& files,
                             FileRunProgress& progress, const ReplaceOptions& replace = {});

// The inverse run: the range of `format` read as the plan's units and
// written as its records (PackRecordStream); strict refuses a unit that
// unpacking cannot give.
FileRunResult RunFilePack(const std::string& input_path, const std::string& output_path,
                          const RecordPlan& plan, const StreamFormat& format, bool strict,
                          FileAccess& files, FileRunProgress& progress,
                          const ReplaceOptions& replace = {});

// The name a report gives a path: the path, or "standard input" / "standard
// output" for "-".
std::string RunFileName(const std::string& path, FailedFile file);

// The failure as the command line prints it: the title, "Error:  " and the
// detail on a second line, and where the system gave a reason, a third line
// "<file>: <reason>". Each line ends with a newline.
std::string FailureReport(const FileRunResult& result, const std::string& input_path,
                          const std::string& output_path);

}  // namespace skelvane
