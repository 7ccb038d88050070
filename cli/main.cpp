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
#include <signal.h>
#include <unistd.h>

#include <atomic>
#endif

#include "cli/command_line.h"
#include "cli/peek.h"
#include "cli/terminal_progress.h"
#include "engine/file_access.h"
#include "engine/messages.h"
#include "engine/replacement_output.h"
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

#ifndef _WIN32
// The temporary file of the run, for the signal handler to remove.
std::atomic<const char*> pending_temporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Removes the run's temporary file, then ends the process by the signal
// itself, so that the caller sees it (a shell shows 128 + N).
extern "C" void OnStopSignal(int signal_number) {
    if (const char* path = pending_temporary.load()) ::unlink(path);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Keeps the stop signals out while the temporary file appears or goes, so
// that the handler never removes a file that is not the run's.
class SignalWatch : public TemporaryFileWatch {
public:
    SignalWatch() {
        sigemptyset(&signals_);
        for (const int s : kStopSignals) sigaddset(&signals_, s);
        for (const int s : kStopSignals) {
            struct sigaction action {};
            // A signal ignored from the start (nohup) stays ignored.
            if (::sigaction(s, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
            action.sa_handler = OnStopSignal;
            action.sa_mask = signals_;
            action.sa_flags = 0;
            ::sigaction(s, &action, nullptr);
        }
    }
    void Hold() override { ::sigprocmask(SIG_BLOCK, &signals_, &before_); }
    void Release(const char* temporary_path) override {
        pending_temporary.store(temporary_path);
        ::sigprocmask(SIG_SETMASK, &before_, nullptr);
    }

private:
    sigset_t signals_{};
    sigset_t before_{};
};
#endif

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

        ReplaceOptions options;
        options.sync = c_.sync;
        options.in_place = c_.in_place;
#ifndef _WIN32
        options.watch = &signal_watch_;
#endif
        if (c_.in_place) {
            // Checked for rewriting before it is opened, where a FIFO would
            // wait for a writer.
            output_fd = OpenRunReplacement(files_, c_.input_path, -1, options, failure_);
            if (output_fd >= 0) input_fd = OpenRunInput(files_, c_.input_path, failure_);
            if (!failure_.m_bOk) failed_path_ = &c_.input_path;
        } else {
            input_fd =
                standard_input ? kStandardInput : OpenRunInput(files_, c_.input_path, failure_);
        }
        if (c_.in_place || input_fd < 0) {
            if (input_fd < 0) failed_path_ = &c_.input_path;
        } else if (standard_output) {
            // The shell has opened standard output already; writing into the
            // input's own file would read back what is written.
            const std::optional<FileIdentity> input = files_.Identify(input_fd);
            const bool onto_input = IsRegularFile(kStandardOutput) && input &&
                                    files_.Identify(kStandardOutput) == input;
            if (onto_input) FailOnOutput(messages::kFileError, messages::kOutputIsInput, 0);
            else output_fd = kStandardOutput;
        } else {
            output_fd = OpenRunReplacement(files_, c_.output_path, input_fd, options, failure_);
            if (output_fd < 0) failed_path_ = &c_.output_path;
        }

        if (failure_.m_bOk) Transform(input_fd, output_fd, standard_input);

        if (!standard_output) {
            FinishRunReplacement(files_, output_fd, failure_);
            if (!failure_.m_bOk && !failed_path_) failed_path_ = &OutputPath();
        }
        if (!standard_input) files_.Close(input_fd);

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
            failed_path_ = read ? &c_.input_path : &OutputPath();
        }
    }

    void FailOnOutput(const char* title, const char* detail, int error) {
        failure_.Fail(title, detail, error);
        failed_path_ = &OutputPath();
    }

    // The file the run writes: INPUT itself when rewritten in place.
    const std::string& OutputPath() const { return c_.in_place ? c_.input_path : c_.output_path; }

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
        if (failure_.m_strErrorDetail == messages::kOutputIsInput)
            std::fprintf(
                stderr,
                "To rewrite INPUT itself, use -i/--in-place: quorril-cli -i [options] INPUT\n");
    }

    const CommandLine& c_;
#ifndef _WIN32
    // Before the file layer, so that it outlives the layer's temporary files.
    SignalWatch signal_watch_;
#endif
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
