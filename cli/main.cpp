// quorril-cli: the transform of a file from the command line, on the same
// core as the desktop program.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include "cli/command_line.h"
#include "cli/peek.h"
#include "cli/terminal_progress.h"
#include "engine/file_access.h"
#include "engine/messages.h"
#include "engine/transform_core.h"
#include "form/transform_form.h"

namespace skelvane::cli {

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kRunFailed = 1;

bool IsStandard(const std::string& path) { return path == kStandardStream; }

bool IsRegularFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Standard input is measured only when it stands at its start: a file handed
// on at an offset is read from there, as a stream to its end.
std::optional<uint64_t> MeasureInput(FileAccess& files, int fd, bool standard) {
#ifndef _WIN32
    if (standard && ::lseek(fd, 0, SEEK_CUR) > 0) return std::nullopt;
#endif
    return files.MeasureSize(fd);
}

// The bytes a run reads of a measured input: what --skip and --count leave.
std::optional<uint64_t> RangeBytes(std::optional<uint64_t> size, const StreamFormat& format) {
    if (!size) return std::nullopt;
    const uint64_t rest = *size > format.skip_bytes ? *size - format.skip_bytes : 0;
    return format.count_bytes ? std::min(rest, *format.count_bytes) : rest;
}

// The unit layout line, as the desktop program previews it.
void PrintLayout(const CommandLine& c) {
    const TransformSettings& s = c.settings;
    std::printf("%s\n", LayoutPreviewText(s.nReadBits, s.nWriteBits, c.pre_padding, s.nPostPadding,
                                          !c.pad_with_ones)
                            .c_str());
}

// What the desktop run does between the press of its button and its warning
// box, with the standard streams in place of paths where asked.
class CommandRun {
public:
    explicit CommandRun(const CommandLine& command_line) : c_(command_line) {}

    int Run() {
        failure_.Reset();
        const bool standard_input = IsStandard(c_.input_path);
        const bool standard_output = IsStandard(c_.output_path);
        int input_fd = -1;
        int output_fd = -1;

        input_fd = standard_input ? kStandardInput : OpenRunInput(files_, c_.input_path, failure_);
        if (input_fd < 0) {
            failed_path_ = &c_.input_path;
        } else if (standard_output) {
            // The shell has opened standard output already; writing into the
            // input's own file would read back what is written.
            const std::optional<FileIdentity> input = files_.Identify(input_fd);
            const bool onto_input = IsRegularFile(kStandardOutput) && input &&
                                    files_.Identify(kStandardOutput) == input;
            if (onto_input) FailOnOutput(messages::kFileError, messages::kOutputIsInput, 0);
            else output_fd = kStandardOutput;
        } else {
            output_fd = OpenRunOutput(files_, c_.output_path, input_fd, failure_);
            if (output_fd < 0) failed_path_ = &c_.output_path;
        }

        if (failure_.m_bOk) Transform(input_fd, output_fd, standard_input);

        if (!standard_input) files_.Close(input_fd);
        if (!standard_output) files_.Close(output_fd);

        if (failure_.m_bOk) return 0;
        ReportFailure();
        return kRunFailed;
    }

    // --peek: the same run on the first units only, read through a layer
    // that captures the input's bytes and the output's, then printed.
    int Peek() {
        failure_.Reset();
        const bool standard_input = IsStandard(c_.input_path);
        const int input_fd =
            standard_input ? kStandardInput : OpenRunInput(files_, c_.input_path, failure_);
        if (input_fd >= 0) {
            PrintLayout(c_);
            const std::optional<uint64_t> size = MeasureInput(files_, input_fd, standard_input);
            // Skipped here, so that the capture holds the range alone.
            const std::optional<uint64_t> left =
                SkipInput(files_, input_fd, size, c_.format.skip_bytes, failure_);
            if (failure_.m_bOk) PeekRange(input_fd, left);
            if (!standard_input) files_.Close(input_fd);
        }
        failed_path_ = &c_.input_path;
        if (failure_.m_bOk) return 0;
        ReportFailure();
        return kRunFailed;
    }

private:
    void PeekRange(int input_fd, std::optional<uint64_t> size) {
        const uint64_t needed = PeekInputBytes(c_.peek_units, c_.settings.nReadBits);
        StreamFormat format = c_.format;
        format.skip_bytes = 0;
        format.count_bytes = std::min(needed, format.count_bytes.value_or(needed));
        CapturingFileAccess capture(files_);
        SilentProgress progress;
        TransformStream(c_.settings, format, capture, input_fd,
                        CapturingFileAccess::kCapturedOutput, size, progress, failure_);
        const std::string range = capture.bytes_read().substr(0, *format.count_bytes);
        const std::string lines = PeekUnitLines(c_.settings, c_.format, c_.format.skip_bytes, range,
                                                capture.bytes_written(), c_.peek_units);
        std::fwrite(lines.data(), 1, lines.size(), stdout);
        std::fflush(stdout);
    }

    void Transform(int input_fd, int output_fd, bool standard_input) {
        const std::optional<uint64_t> size = MeasureInput(files_, input_fd, standard_input);
        if (!c_.quiet && isatty(2)) {
            TerminalProgress progress(stderr, RangeBytes(size, c_.format));
            const TransformStats stats = TransformStream(c_.settings, c_.format, files_, input_fd,
                                                         output_fd, size, progress, failure_);
            progress.Finish(stats, failure_.m_bOk);
        } else {
            SilentProgress progress;
            TransformStream(c_.settings, c_.format, files_, input_fd, output_fd, size, progress,
                            failure_);
        }
        if (!failure_.m_bOk) {
            const bool read = failure_.m_strErrorDetail == messages::kReadFailed;
            failed_path_ = read ? &c_.input_path : &c_.output_path;
        }
    }

    void FailOnOutput(const char* title, const char* detail, int error) {
        failure_.Fail(title, detail, error);
        failed_path_ = &c_.output_path;
    }

    // The warning box's two texts, then the system's reason for the file
    // that failed, where there is one.
    void ReportFailure() const {
        const std::string box = failure_.m_strErrorTitle + "\nError:  " + failure_.m_strErrorDetail;
        std::fprintf(stderr, "%s\n", box.c_str());
        if (failure_.m_nSystemError != 0 && failed_path_) {
            const std::string name = !IsStandard(*failed_path_)       ? *failed_path_
                                     : failed_path_ == &c_.input_path ? "standard input"
                                                                      : "standard output";
            std::fprintf(stderr, "%s: %s\n", name.c_str(),
                         SystemErrorText(failure_.m_nSystemError).c_str());
        }
    }

    const CommandLine& c_;
    SystemFileAccess files_;
    FailureState failure_;
    const std::string* failed_path_ = nullptr;
};

}  // namespace

}  // namespace skelvane::cli

int main(int argc, char** argv) {
    using namespace skelvane;
    cli::CommandLine command_line;
    if (const std::optional<int> exit_code = cli::ParseCommandLine(argc, argv, command_line))
        return *exit_code;

    if (command_line.layout_only) {
        cli::PrintLayout(command_line);
        return 0;
    }
#ifdef _WIN32
    _setmode(0, _O_BINARY);
    if (command_line.peek_units == 0) _setmode(1, _O_BINARY);
#endif
    cli::CommandRun run(command_line);
    return command_line.peek_units > 0 ? run.Peek() : run.Run();
}
