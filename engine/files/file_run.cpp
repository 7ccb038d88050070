// SPDX-License-Identifier: MIT
#include "engine/files/file_run.h"
#include "engine/files/system_files.h"

#include "engine/files/replacement_output.h"
#include "engine/run/record_run.h"

namespace skelvane {

namespace {

// Carries one transform from an input to an output, both given as paths or as the standard
// streams. Each public run function wraps its stream function in a lambda and hands it to
// RunBetweenFiles, which opens both ends, measures the input, runs the lambda, then commits or
// discards the output and closes the input. One FailureState inside the result passes through
// these steps, and its ok flag decides whether the transform runs and whether the output is kept.
// FailureReport later turns that result into text and needs the same two paths.
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

}  // namespace

std::optional<uint64_t> MeasureRunInput(FileAccess& files, int fd, bool standard_input) {
    if (standard_input) {
        // Asked before MeasureSize, which on POSIX moves a regular file back to 0: input handed on
        // at offset 100 would otherwise be read from its first byte. A pipe has no position and
        // falls through to MeasureSize.
        const std::optional<uint64_t> at = files.Position(fd);
        if (at && *at > 0) return std::nullopt;
    }
    return files.MeasureSize(fd);
}

namespace {

// The run between files around `transform`, called with the input, the
// output and the input's measured size once both are open.
template <typename Transform>
FileRunResult RunBetweenFiles(const std::string& input_path, const std::string& output_path,
                              const StreamFormat& format, FileAccess& files,
                              FileRunProgress& progress, const ReplaceOptions& replace,
                              const Transform& transform) {
    FileRunResult r;
    FailureState& failure = r.failure;
    failure.Reset();
    // Rewritten in place, "-" is a file's name.
    const bool standard_input = IsStandardStreamPath(input_path) && !replace.in_place;
    const bool standard_output = IsStandardStreamPath(output_path) && !replace.in_place;
    int input_fd = -1;
    int output_fd = -1;

    if (replace.in_place) {
        // Checked for rewriting before it is opened, where a FIFO would wait
        // for a writer.
        output_fd = OpenRunReplacement(files, output_path, -1, replace, failure);
        // On POSIX the replacement is a separate temporary file until it is committed, so the
        // input opened here still gives the old bytes.
        if (output_fd >= 0) input_fd = OpenRunInput(files, input_path, failure);
    } else {
        input_fd = standard_input ? kStandardInput : OpenRunInput(files, input_path, failure);
        if (input_fd >= 0 && standard_output) {
            // The shell has opened standard output already; writing into the
            // input's own file would read back what is written.
            const std::optional<FileIdentity> input = files.Identify(input_fd);
            // The test of `input` matters: two failed Identify calls would give two empty
            // optionals, which compare equal.
            const bool onto_input = files.IsRegularFile(kStandardOutput) && input &&
                                    files.Identify(kStandardOutput) == input;
            if (onto_input) failure.Fail(FailureKind::OutputIsInput, FailedFile::Output, 0);
            else output_fd = kStandardOutput;
        } else if (input_fd >= 0) {
            output_fd = OpenRunReplacement(files, output_path, input_fd, replace, failure);
        }
    }

    // Only the flag is tested, so a descriptor left at -1 must come with a recorded failure.
    if (failure.ok) {
        const std::optional<uint64_t> size = MeasureRunInput(files, input_fd, standard_input);
        progress.OnStart(RangeBytes(size, format));
        // `size` measures the whole input, while OnStart got the bytes of the range; skip and
        // count reach the transform through `format`.
        r.stats = transform(input_fd, output_fd, size, failure);
        // The output in place, or gone, before the run's end is told.
        if (!standard_output) FinishRunReplacement(files, output_fd, failure);
        // A failed commit also makes this false, although the stats then describe a transform that
        // ran to its end.
        progress.OnEnd(r.stats, failure.ok);
    } else if (!standard_output) {
        // An output is open here only when an in-place run could not open its input; otherwise
        // output_fd is -1 and the call does nothing.
        FinishRunReplacement(files, output_fd, failure);
    }

    // The output is not closed here because committing or discarding it already did so. After a
    // failed open input_fd is -1, which the POSIX Close ignores.
    if (!standard_input) files.Close(input_fd);
    return r;
}

}  // namespace

FileRunResult RunFileTransform(const std::string& input_path, const std::string& output_path,
                               const TransformSettings& settings, const StreamFormat& format,
                               FileAccess& files, FileRunProgress& progress,
                               const ReplaceOptions& replace) {
    // The lambda borrows its captures by reference, which holds because it is called before
    // RunBetweenFiles returns.
    return RunBetweenFiles(
        input_path, output_path, format, files, progress, replace,
        [&](int input_fd, int output_fd, std::optional<uint64_t> size, FailureState& failure) {
            return TransformStream(settings, format, files, input_fd, output_fd, size, progress,
                                   failure);
        });
}

FileRunResult RunFileRecords(const std::string& input_path, const std::string& output_path,
                             const RecordPlan& plan, const StreamFormat& format, FileAccess& files,
                             FileRunProgress& progress, const ReplaceOptions& replace) {
    return RunBetweenFiles(
        input_path, output_path, format, files, progress, replace,
        [&](int input_fd, int output_fd, std::optional<uint64_t> size, FailureState& failure) {
            return TransformRecordStream(plan, format, files, input_fd, output_fd, size, progress,
                                         failure);
        });
}

FileRunResult RunFilePack(const std::string& input_path, const std::string& output_path,
                          const RecordPlan& plan, const StreamFormat& format, bool strict,
                          FileAccess& files, FileRunProgress& progress,
                          const ReplaceOptions& replace) {
    return RunBetweenFiles(
        input_path, output_path, format, files, progress, replace,
        [&](int input_fd, int output_fd, std::optional<uint64_t> size, FailureState& failure) {
            return PackRecordStream(plan, format, strict, files, input_fd, output_fd, size,
                                    progress, failure);
        });
}

std::string RunFileName(const std::string& path, FailedFile file) {
    if (!IsStandardStreamPath(path)) return path;
    // A replacement stands in for the output.
    return file == FailedFile::Input ? "standard input" : "standard output";
}

std::string FailureReport(const FileRunResult& result, const std::string& input_path,
                          const std::string& output_path) {
    const FailureState& f = result.failure;
    std::string report = f.error_title + "\nError:  " + f.error_detail + "\n";
    // A refusal such as OutputIsInput is recorded with system error 0, so its report stops after
    // two lines.
    if (f.system_error != 0 && f.file != FailedFile::None) {
        const std::string& path = f.file == FailedFile::Input ? input_path : output_path;
        // The failure's own path wins when set: if no temporary file can be created for
        // "out/a.txt", the line names the folder "out".
        const std::string name = f.path.empty() ? RunFileName(path, f.file) : f.path;
        report += name + ": " + SystemErrorText(f.system_error) + "\n";
    }
    return report;
}

}  // namespace skelvane
