// SPDX-License-Identifier: MIT
// quorril-cli: the transform of a file from the command line, on the same
// core as the desktop program.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#endif

#include "cli/command_line.h"
#include "cli/guess_command.h"
#include "cli/guess_report.h"
#include "cli/terminal_progress.h"
#include "engine/compute/kernel_level.h"
#include "engine/compute/peek_lines.h"
#include "engine/files/file_run.h"
#include "engine/files/system_files.h"
#include "engine/run/peek_run.h"
#include "engine/run/transform_core.h"
#include "form/transform_form.h"

namespace skelvane::cli {

namespace {

constexpr int kStandardInput = 0;
constexpr int kRunFailed = 1;

// The standard streams that were closed when the program started.
struct ClosedStreams {
    bool input = false;
    bool output = false;
};
ClosedStreams g_closed;

#ifndef _WIN32
// Opens /dev/null in place of each standard stream that is closed, so that
// no file of the run takes its descriptor (a new output opened as
// descriptor 0 would be read as standard input), and tells which were.
ClosedStreams HoldClosedStreams() {
    ClosedStreams closed;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor: this one.
        const int placeholder = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (placeholder >= 0 && placeholder != fd) ::close(placeholder);
        if (fd == 0) closed.input = true;
        if (fd == 1) closed.output = true;
    }
    return closed;
}
#endif

// A run on a closed standard stream fails before it starts: nothing is read
// as its input or written as its output.
bool ReportClosedStream(bool reads_input, bool writes_output, FileRunResult& result) {
    FailureState& failure = result.failure;
    if (reads_input && g_closed.input)
        failure.Fail(FailureKind::CannotOpenInput, FailedFile::Input, EBADF);
    else if (writes_output && g_closed.output)
        failure.Fail(FailureKind::CannotOpenOutput, FailedFile::Output, EBADF);
    else return false;
    return true;
}

// The unit layout line, as the desktop program previews it.
void PrintLayout(const CommandLine& c) {
    if (!c.record_layout.empty()) {
        std::printf("%s\n", c.record_layout.c_str());
        return;
    }
    const TransformSettings& s = c.settings;
    const LayoutPad pad = c.sign_padding    ? LayoutPad::kSign
                          : c.pad_with_ones ? LayoutPad::kOnes
                                            : LayoutPad::kZeros;
    std::printf(
        "%s\n",
        LayoutPreviewText(s.read_bits, s.write_bits, c.pre_padding, s.post_padding, pad).c_str());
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

// Installs the handler of the stop signals, and keeps them out while the
// temporary file appears or goes, so that the handler never removes a file
// that is not the run's. The mask is the calling thread's (sigprocmask's
// effect in a process with threads is unspecified): another thread that
// runs while the temporary file appears or goes must block them as well.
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
    void Hold() override { ::pthread_sigmask(SIG_BLOCK, &signals_, &before_); }
    void Release(const char* temporary_path) override {
        pending_temporary.store(temporary_path);
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }

private:
    sigset_t signals_{};
    sigset_t before_{};
};
#endif

// The progress bar on a terminal, drawn from the run's start to its end.
class BarProgress : public FileRunProgress {
public:
    void OnStart(std::optional<uint64_t> range_bytes) override {
        bar_.emplace(stderr, range_bytes);
    }
    void OnProgressPosition(int position) override { bar_->OnProgressPosition(position); }
    void OnBytesRead(uint64_t bytes) override { bar_->OnBytesRead(bytes); }
    void OnEnd(const TransformStats& stats, bool succeeded) override {
        bar_->Finish(stats, succeeded);
    }

private:
    std::optional<TerminalProgress> bar_;
};

// The file the run writes: INPUT itself when rewritten in place.
const std::string& OutputPath(const CommandLine& c) {
    return c.in_place ? c.input_path : c.output_path;
}

void ReportFailure(const FileRunResult& result, const CommandLine& c) {
    const std::string report = FailureReport(result, c.input_path, OutputPath(c));
    std::fputs(report.c_str(), stderr);
    if (result.failure.kind == FailureKind::OutputIsInput)
        std::fputs("To rewrite INPUT itself, use -i/--in-place: quorril-cli -i [options] INPUT\n",
                   stderr);
}

// What the desktop run does between the press of its button and its warning
// box, with the standard streams in place of paths where asked.
int Run(const CommandLine& c) {
    ReplaceOptions replace;
    replace.sync = c.sync;
    replace.in_place = c.in_place;
#ifndef _WIN32
    // Before the file layer, so that it outlives the layer's temporary files.
    SignalWatch signal_watch;
    replace.watch = &signal_watch;
#endif
    FileRunResult closed;
    closed.failure.Reset();
    if (ReportClosedStream(!c.in_place && IsStandardStreamPath(c.input_path),
                           !c.in_place && IsStandardStreamPath(c.output_path), closed)) {
        ReportFailure(closed, c);
        return kRunFailed;
    }
    SystemFileAccess files;
    BarProgress bar;
    FileRunProgress silent;
    FileRunProgress& progress = !c.quiet && isatty(2) ? bar : silent;
    const FileRunResult result = c.pack ? RunFilePack(c.input_path, OutputPath(c), *c.records,
                                                      c.format, c.strict, files, progress, replace)
                                 : c.records
                                     ? RunFileRecords(c.input_path, OutputPath(c), *c.records,
                                                      c.format, files, progress, replace)
                                     : RunFileTransform(c.input_path, OutputPath(c), c.settings,
                                                        c.format, files, progress, replace);
    if (result.failure.ok) return 0;
    ReportFailure(result, c);
    return kRunFailed;
}

// The columns of the terminal that shows standard output, else $COLUMNS,
// else 80.
int OutputColumns() {
#ifndef _WIN32
    struct winsize size {};
    if (::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    const char* text = std::getenv("COLUMNS");
    const int columns = text != nullptr ? std::atoi(text) : 0;
    return columns > 0 ? columns : 80;
}

// --plot: the peek's units as a sparkline, its lines as wide as the
// terminal.
std::string PlotLines(const CommandLine& c, const std::string& head) {
    const PeekUnits units = PeekRun(c.settings, c.format, head, c.peek_units);
    const std::vector<int64_t> values =
        UnitValues(c.settings, c.format, units.output, c.peek_units);
    const SparkCharacters characters =
        LocaleSparkCharacters(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    return PlotText(values, c.settings.write_bits, c.sign_padding, OutputColumns(), characters);
}

// --peek: the first units of the run, from the bytes of the range that they
// need, read from the input standing at the range's start (`left` bytes of a
// measured input, none past its end), then printed, those of the bytes read
// before a failed read too.
void PeekRange(const CommandLine& c, FileAccess& files, int input_fd, std::optional<uint64_t> left,
               FailureState& failure) {
    uint64_t bytes = PeekInputBytes(c.peek_units, c.settings.read_bits);
    if (c.format.count_bytes) bytes = std::min(bytes, *c.format.count_bytes);
    if (left) bytes = std::min(bytes, *left);
    const std::string head = ReadInputHead(files, input_fd, bytes, failure);
    std::string lines = PeekRunLines(c.settings, c.format, c.format.skip_bytes, head, c.peek_units);
    if (c.plot) lines += PlotLines(c, head);
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fflush(stdout);
}

// --peek with records: the first units, each with its record and field,
// from the bytes of the records they need.
void PeekRecords(const CommandLine& c, FileAccess& files, int input_fd,
                 std::optional<uint64_t> left, FailureState& failure) {
    const RecordPlan& plan = *c.records;
    const auto kept = static_cast<uint64_t>(plan.kept_fields());
    uint64_t bytes = plan.BytesForUnits(static_cast<uint64_t>(c.peek_units));
    if (c.format.count_bytes) bytes = std::min(bytes, *c.format.count_bytes);
    if (left) bytes = std::min(bytes, *left);
    const std::string head = ReadInputHead(files, input_fd, bytes, failure);
    const auto* in = reinterpret_cast<const uint8_t*>(head.data());
    const auto unit_bytes = static_cast<size_t>(plan.unit_bytes());
    std::vector<uint8_t> units(plan.UnitsIn(head.size()) * unit_bytes);
    const uint64_t count =
        std::min<uint64_t>(ComposeRecordUnits(plan, in, head.size(), units.data()),
                           static_cast<uint64_t>(c.peek_units));
    const int m = plan.units().write_bits;
    const uint32_t low = m == 32 ? 0xFFFFFFFFu : (uint32_t{1} << m) - 1;
    // The plot's range: signed when a field or the padding is.
    const bool is_signed = plan.signed_units();
    std::vector<int64_t> values;
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        uint32_t written = 0;  // a whole unit's bytes as written, as the plain peek shows them
        for (size_t b = 0; b < unit_bytes; ++b) {
            const size_t at = plan.little_units() ? unit_bytes - 1 - b : b;
            value = value << 8 | units[i * unit_bytes + at];
            written = written << 8 | units[i * unit_bytes + b];
        }
        value &= low;
        std::printf("%llu  %0*x  record %llu field %llu\n", static_cast<unsigned long long>(i),
                    (m + 3) / 4, plan.packed() ? value : written,
                    static_cast<unsigned long long>(i / kept),
                    static_cast<unsigned long long>(i % kept));
        const bool negative = is_signed && (value >> (m - 1) & 1u) != 0;
        values.push_back(negative ? static_cast<int64_t>(value) - (int64_t{1} << m)
                                  : static_cast<int64_t>(value));
    }
    if (c.plot) {
        const SparkCharacters characters = LocaleSparkCharacters(
            std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
        const std::string plot = PlotText(values, m, is_signed, OutputColumns(), characters);
        std::fwrite(plot.data(), 1, plot.size(), stdout);
    }
    std::fflush(stdout);
}

int Peek(const CommandLine& c) {
    SystemFileAccess files;
    FileRunResult result;
    FailureState& failure = result.failure;
    failure.Reset();
    const bool standard_input = IsStandardStreamPath(c.input_path);
    // The units are printed on standard output.
    if (ReportClosedStream(standard_input, true, result)) {
        if (result.failure.file == FailedFile::Output) result.failure.path = "standard output";
        ReportFailure(result, c);
        return kRunFailed;
    }
    const int input_fd =
        standard_input ? kStandardInput : OpenRunInput(files, c.input_path, failure);
    if (input_fd >= 0) {
        if (!c.records) PrintLayout(c);
        const std::optional<uint64_t> size = MeasureRunInput(files, input_fd, standard_input);
        // Skipped here, so that the capture holds the range alone.
        const std::optional<uint64_t> left =
            SkipInput(files, input_fd, size, c.format.skip_bytes, failure);
        if (failure.ok && c.records) PeekRecords(c, files, input_fd, left, failure);
        else if (failure.ok) PeekRange(c, files, input_fd, left, failure);
        if (!standard_input) files.Close(input_fd);
    }
    if (failure.ok) return 0;
    ReportFailure(result, c);
    return kRunFailed;
}

}  // namespace

}  // namespace skelvane::cli

int main(int argc, char** argv) {
    using namespace skelvane;
#ifndef _WIN32
    cli::g_closed = cli::HoldClosedStreams();
#endif
    cli::CommandLine command_line;
    if (const std::optional<int> exit_code = cli::ParseCommandLine(argc, argv, command_line))
        return *exit_code;
    // A misspelt level would otherwise pass unseen; the run goes on at the
    // processor's own level.
    if (const std::string problem = KernelLevelRequestProblem(); !problem.empty())
        std::fprintf(stderr, "quorril-cli: warning: %s\n", problem.c_str());

    if (command_line.layout_only) {
        FileRunResult closed;
        closed.failure.Reset();
        if (cli::ReportClosedStream(false, true, closed)) {
            closed.failure.path = "standard output";
            cli::ReportFailure(closed, command_line);
            return cli::kRunFailed;
        }
        cli::PrintLayout(command_line);
        return 0;
    }
#ifdef _WIN32
    _setmode(0, _O_BINARY);
#endif
    if (command_line.guess)
        return cli::GuessCommand(command_line.input_path, command_line.format, cli::g_closed.input,
                                 cli::g_closed.output);
#ifdef _WIN32
    if (command_line.peek_units == 0) _setmode(1, _O_BINARY);
#endif
    return command_line.peek_units > 0 ? cli::Peek(command_line) : cli::Run(command_line);
}
