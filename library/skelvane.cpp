// SPDX-License-Identifier: MIT
// The folder library/: the public library libskelvane. Its public header
// (include/skelvane/skelvane.h) includes the standard library alone; this
// file, the library itself, sees that header, the engine and form/ (for the
// layout line). Nothing of ui/ or app/.
//
// The public functions on the engine. The public settings become the
// engine's record at this edge, in one function (RunOptionsOf), and the
// engine's faults the public InvalidSetting in another (Checked).
#include "skelvane/skelvane.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#endif

#include "engine/compute/bit_packer.h"
#include "engine/compute/run_options.h"
#include "engine/compute/unit_bytes.h"
#include "engine/files/file_run.h"
#include "engine/files/system_files.h"
#include "engine/run/push_transform.h"
#include "form/transform_form.h"
#include "library_edge.h"

namespace skelvane {

namespace {

static_assert(static_cast<int>(Setting::Count) == static_cast<int>(RunSetting::Count) &&
                  static_cast<int>(Setting::Padding) == static_cast<int>(RunSetting::Padding) &&
                  static_cast<int>(Setting::UnitOrder) == static_cast<int>(RunSetting::UnitOrder),
              "the public settings are the engine's, in the same order");
static_assert(static_cast<int>(Setting::Format) == static_cast<int>(RunSetting::Format) &&
                  static_cast<int>(Setting::Fields) == static_cast<int>(RunSetting::Fields) &&
                  static_cast<int>(Setting::InputOrder) == static_cast<int>(RunSetting::InputOrder),
              "the record settings keep the engine's numbers");

}  // namespace

// The public settings as the engine's record. Values outside the
// enumerations are refused by the engine's checks.
RunOptions RunOptionsOf(const Settings& s) {
    RunOptions o;
    o.read_bits = s.read_bits;
    o.write_bits = s.write_bits;
    o.mask = s.mask;
    o.op = static_cast<MaskOp>(static_cast<int>(s.op));
    o.pad = s.pad;
    if (s.pre) o.pre = *s.pre;
    if (s.post) o.post = *s.post;
    o.bit_order = static_cast<StreamBitOrder>(static_cast<int>(s.bit_order));
    o.unit_order = static_cast<StreamUnitOrder>(static_cast<int>(s.unit_order));
    o.skip = s.skip;
    o.count = s.count;
    return o;
}

void ThrowInvalidSetting(const OptionError& e) {
    const SettingFault& f = e.fault();
    const auto keyword = [](const std::string& text) {
        return SpelledText(text, SettingSpelling::Keyword);
    };
    throw InvalidSetting(e.what(), static_cast<Setting>(f.setting), f.value, keyword(f.problem),
                         keyword(f.condition), keyword(f.allowed));
}

namespace {

RunSetup Check(const Settings& settings, PartialGroup partial = PartialGroup::ZeroFilled) {
    return Checked([&] {
        RunOptions options = RunOptionsOf(settings);
        options.whole_groups = partial == PartialGroup::Dropped;
        return CheckRunOptions(options);
    });
}

// The setup of settings that have passed the checks, with a PartialGroup.
RunSetup Completed(const Settings& settings, PartialGroup partial) {
    RunOptions options = RunOptionsOf(settings);
    options.whole_groups = partial == PartialGroup::Dropped;
    return CompleteRunOptions(options);
}

// A large allocation takes huge pages where the system gives them on
// request: a fresh page of 4 KiB costs a fault each, which weighs as much as
// the transform itself.
void AdviseHugePages(const uint8_t* start, size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    // From 4 MiB up at least one whole aligned 2 MiB page lies inside, wherever the block starts,
    // since the rounding below takes less than 2 MiB off each end.
    if (size < 2 * kHugePage) return;
    const auto begin = reinterpret_cast<uintptr_t>(start);
    // The start is rounded up and the end down, so the advice stays off memory next to the block.
    // A 4 MiB block at 0x7f0000001000 gives first 0x7f0000200000 and end 0x7f0000400000, one huge
    // page.
    const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (begin + size) & ~(kHugePage - 1);
    // The result is ignored because this is only a hint: if it is refused, the memory works as
    // before on ordinary pages.
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)start;
    (void)size;
#endif
}

}  // namespace

// A caller's span of `size` bytes at a null pointer (a size set with no
// memory behind it) would be read or written through that pointer.
void CheckPointer(const char* call, const char* which, const void* data, size_t size) {
    if (data == nullptr && size != 0)
        throw std::invalid_argument(std::string(call) + ": the " + which +
                                    " is a null pointer with a size of " + std::to_string(size) +
                                    " bytes");
}

// An output that overlaps its own input would have the transform read bytes
// it wrote: corrupted output, with no sign of it. Compared as addresses,
// since the two spans may be of separate objects.
void CheckApart(const char* call, std::span<const uint8_t> input, std::span<const uint8_t> output) {
    if (input.empty() || output.empty()) return;
    const auto in = reinterpret_cast<uintptr_t>(input.data());
    const auto out = reinterpret_cast<uintptr_t>(output.data());
    if (out < in + input.size() && in < out + output.size())
        throw std::invalid_argument(std::string(call) +
                                    ": the output overlaps the input; it needs memory of its own");
}

// The checks of an input and an output before anything is read or written.
void CheckSpans(const char* call, std::span<const uint8_t> input, std::span<const uint8_t> output) {
    CheckPointer(call, "input", input.data(), input.size());
    CheckPointer(call, "output", output.data(), output.size());
    CheckApart(call, input, output);
}

namespace {

std::string RoomText(const char* call, size_t room, uint64_t needed, const char* gives) {
    return std::string(call) + ": the output holds " + std::to_string(room) + " bytes; the " +
           gives + " gives " + std::to_string(needed);
}

// The whole transform of a checked setup into `output`, which holds
// `needed` bytes or more; the bytes past them stay untouched.
size_t TransformSetupInto(const char* call, const RunSetup& setup, std::span<const uint8_t> input,
                          std::span<uint8_t> output) {
    CheckSpans(call, input, output);
    const uint64_t needed = TransformOutputBytes(input.size(), setup.settings, setup.format);
    if (output.size() < needed)
        throw std::invalid_argument(RoomText(call, output.size(), needed, "transform"));
    const auto size = static_cast<size_t>(needed);
    PushTransform push(setup.settings, setup.format);
    const size_t fed = push.Feed(input, output.first(size));
    return fed + push.Finish(output.subspan(fed, size - fed));
}

RunError::Kind KindOf(FailureKind kind) {
    switch (kind) {
    case FailureKind::None: return RunError::Kind::Unknown;
    case FailureKind::CannotOpenInput: return RunError::Kind::CannotOpenInput;
    case FailureKind::CannotOpenOutput: return RunError::Kind::CannotOpenOutput;
    case FailureKind::OutputIsInput: return RunError::Kind::OutputIsInput;
    case FailureKind::NotRewritable: return RunError::Kind::NotRewritable;
    case FailureKind::ReadFailed: return RunError::Kind::ReadFailed;
    case FailureKind::WriteFailed: return RunError::Kind::WriteFailed;
    case FailureKind::Stopped: return RunError::Kind::Stopped;
    }
    return RunError::Kind::Unknown;
}

RunError::File FileOf(FailedFile file) {
    switch (file) {
    case FailedFile::None: return RunError::File::None;
    case FailedFile::Input: return RunError::File::Input;
    case FailedFile::Output: return RunError::File::Output;
    case FailedFile::Replacement: return RunError::File::Replacement;
    }
    return RunError::File::None;
}

// A path is a C string to the system: a NUL byte in it would cut it short,
// and the run would open the file that the bytes before it name. Refused as
// a file that cannot be opened (EINVAL), before either file is opened; the
// report shows each NUL as \0, so that what() stays one C string.
void CheckPathText(const std::string& path, FailureKind kind, FailedFile file) {
    if (path.find('\0') == std::string::npos) return;
    FailureState failure;
    failure.Fail(kind, file, EINVAL);
    std::string shown;
    for (const char c : path) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    throw RunError(failure.error_title + "\nError:  " + failure.error_detail + "\n" + shown +
                       ": embedded null byte",
                   failure.error_title, failure.error_detail, EINVAL, path, KindOf(kind),
                   FileOf(file));
}

// Hands the fraction of the range read to the caller's callback, and its
// answer back as a stop. What the callback throws stops the run too, and is
// thrown again once the files are closed.
class CallbackProgress : public FileRunProgress {
public:
    explicit CallbackProgress(const Progress& callback) : callback_(callback) {}

    void OnStart(std::optional<uint64_t> range_bytes) override { range_ = range_bytes; }
    void OnBytesRead(uint64_t bytes) override {
        if (!callback_ || stop_) return;
        double fraction = -1.0;
        if (range_) {
            fraction =
                *range_ == 0 ? 1.0 : static_cast<double>(bytes) / static_cast<double>(*range_);
        }
        try {
            stop_ = !callback_(fraction);
        } catch (...) {
            error_ = std::current_exception();
            stop_ = true;
        }
    }
    bool StopRequested() override { return stop_; }
    const std::exception_ptr& error() const { return error_; }

private:
    const Progress& callback_;
    std::optional<uint64_t> range_;
    bool stop_ = false;
    std::exception_ptr error_;
};

}  // namespace

InvalidSetting::InvalidSetting(const std::string& message, Setting setting, std::string value,
                               std::string problem, std::string condition, std::string allowed)
    : SettingsError(message),
      setting_(setting),
      value_(std::move(value)),
      problem_(std::move(problem)),
      condition_(std::move(condition)),
      allowed_(std::move(allowed)) {}

// The report becomes what(); title and detail are kept apart from it so that a caller can use each
// text alone.
RunError::RunError(const std::string& report, std::string title, std::string detail,
                   int system_error, std::string path, Kind kind, File file)
    : std::runtime_error(report),
      title_(std::move(title)),
      detail_(std::move(detail)),
      system_error_(system_error),
      kind_(kind),
      file_(file),
      path_(std::move(path)) {}

// The form without kind and file delegates to the full one, marking both as not known.
RunError::RunError(const std::string& report, std::string title, std::string detail,
                   int system_error, std::string path)
    : RunError(report, std::move(title), std::move(detail), system_error, std::move(path),
               Kind::Unknown, File::None) {}

// Programs built against the first release's header make and copy RunError
// at its size then, with its members where they were; Settings likewise.
static_assert(sizeof(void*) != 8 ||
                  sizeof(RunError) == sizeof(std::runtime_error) + 3 * sizeof(std::string) + 8,
              "RunError keeps the size and layout of the first release");
static_assert(sizeof(void*) != 8 || sizeof(Settings) == 72,
              "Settings keeps the size and layout of the first release");

CheckedSettings::CheckedSettings(const Settings& settings) : settings_(settings) {
    Check(settings_);
}

CheckedSettings CheckedSettings::Take(const std::function<void(Setting, Settings&)>& take) {
    Settings s;
    std::exception_ptr refused;
    const bool taken = Checked([&] {
        // The engine's record is made of the public one where the engine
        // checks it: the settings taken before one that take refused, and
        // all of them once taken.
        return TakeRunOptions([&](RunSetting setting, RunOptions& o) {
                   // The record settings have no member of Settings.
                   if (setting == RunSetting::Format || setting == RunSetting::Fields ||
                       setting == RunSetting::InputOrder)
                       return true;
                   try {
                       take(static_cast<Setting>(setting), s);
                       return true;
                   } catch (...) {
                       refused = std::current_exception();
                       o = RunOptionsOf(s);
                       return false;
                   }
               })
            .has_value();
    });
    if (!taken) std::rethrow_exception(refused);
    Check(s);
    return CheckedSettings(s, Passed{});
}

uint64_t CheckedSettings::OutputSize(uint64_t input_bytes) const {
    return OutputSize(input_bytes, PartialGroup::ZeroFilled);
}

size_t CheckedSettings::TransformInto(std::span<const uint8_t> input,
                                      std::span<uint8_t> output) const {
    return TransformInto(input, output, PartialGroup::ZeroFilled);
}

uint64_t CheckedSettings::OutputSize(uint64_t input_bytes, PartialGroup partial) const {
    const RunSetup setup = Completed(settings_, partial);
    return TransformOutputBytes(input_bytes, setup.settings, setup.format);
}

size_t CheckedSettings::TransformInto(std::span<const uint8_t> input, std::span<uint8_t> output,
                                      PartialGroup partial) const {
    return TransformSetupInto("TransformInto", Completed(settings_, partial), input, output);
}

std::string CheckedSettings::Layout() const {
    const RunSetup setup = CompleteRunOptions(RunOptionsOf(settings_));
    const TransformSettings& s = setup.settings;
    const LayoutPad pad = setup.sign_padding    ? LayoutPad::kSign
                          : setup.pad_with_ones ? LayoutPad::kOnes
                                                : LayoutPad::kZeros;
    return LayoutPreviewText(s.read_bits, s.write_bits, setup.pre_padding, s.post_padding, pad);
}

uint64_t OutputSize(uint64_t input_bytes, const Settings& settings) {
    return CheckedSettings(settings).OutputSize(input_bytes);
}

size_t TransformInto(std::span<const uint8_t> input, std::span<uint8_t> output,
                     const Settings& settings) {
    return CheckedSettings(settings).TransformInto(input, output);
}

uint64_t OutputSize(uint64_t input_bytes, const Settings& settings, PartialGroup partial) {
    return CheckedSettings(settings).OutputSize(input_bytes, partial);
}

size_t TransformInto(std::span<const uint8_t> input, std::span<uint8_t> output,
                     const Settings& settings, PartialGroup partial) {
    return CheckedSettings(settings).TransformInto(input, output, partial);
}

size_t PackWordsInto(std::span<const uint8_t> words, int bits, BitOrder bit_order,
                     UnitOrder word_order, std::span<uint8_t> output) {
    // The transform of words of the bit order's byte order: groups of the
    // words' bits, whole units in the words' own byte order.
    const int word_bytes = HoldingBytes(bits);
    const bool whole = bits == 8 || bits == 16 || bits == 32;
    Settings words_read;
    words_read.read_bits = 8 * word_bytes;
    words_read.write_bits = bits;
    words_read.bit_order = bit_order;
    words_read.unit_order = whole && bits > 8 ? word_order : UnitOrder::Big;
    const RunSetup setup = Check(words_read);
    if (word_order != UnitOrder::Big && word_order != UnitOrder::Little)
        throw SettingsError("word order: " + std::to_string(static_cast<int>(word_order)) +
                            " is not a byte order; allowed: big, little");
    CheckSpans("PackWordsInto", words, output);
    const auto unit = static_cast<size_t>(word_bytes);
    if (words.size() % unit != 0)
        throw std::invalid_argument("PackWordsInto: " + std::to_string(words.size()) +
                                    " bytes are no whole number of " + std::to_string(word_bytes) +
                                    "-byte words");
    if (whole) return TransformSetupInto("PackWordsInto", setup, words, output);
    const uint64_t needed = TransformOutputBytes(words.size(), setup.settings, setup.format);
    if (output.size() < needed)
        throw std::invalid_argument(RoomText("PackWordsInto", output.size(), needed, "packing"));
    const bool lsb_first = bit_order == BitOrder::Lsb;
    return PackAllUnits(words.data(), words.size() / unit, bits, lsb_first,
                        (word_order == UnitOrder::Little) != lsb_first, output.data());
}

std::vector<uint8_t> Transform(std::span<const uint8_t> input, const Settings& settings) {
    return Transform(input, settings, PartialGroup::ZeroFilled);
}

std::vector<uint8_t> Transform(std::span<const uint8_t> input, const Settings& settings,
                               PartialGroup partial) {
    const RunSetup setup = Check(settings, partial);
    CheckPointer("Transform", "input", input.data(), input.size());
    const auto size =
        static_cast<size_t>(TransformOutputBytes(input.size(), setup.settings, setup.format));
    std::vector<uint8_t> output;
    output.reserve(size);
    AdviseHugePages(output.data(), size);
    PushTransform push(setup.settings, setup.format);
    AppendFeed(push, input, output);
    AppendFinish(push, output);
    return output;
}

class Transformer::Impl {
public:
    explicit Impl(const RunSetup& setup) : push_(setup.settings, setup.format) {}
    // Of records: the record stream does the work, the push transform none.
    explicit Impl(const CheckedRecords& records)
        : push_(TransformSettings{}, StreamFormat{}),
          records_(std::make_unique<RecordStream>(records)) {}

    std::vector<uint8_t> Feed(std::span<const uint8_t> input) {
        CheckPointer("Transformer::Feed", "input", input.data(), input.size());
        if (records_) {
            std::vector<uint8_t> out(static_cast<size_t>(records_->FeedSize(input.size())));
            out.resize(records_->FeedInto(input, out));
            return out;
        }
        const auto size = static_cast<size_t>(push_.FeedBound(input.size()));
        std::vector<uint8_t> out;
        out.reserve(size);
        AdviseHugePages(out.data(), size);
        AppendFeed(push_, input, out);
        return out;
    }

    std::vector<uint8_t> Finish() {
        std::vector<uint8_t> out(static_cast<size_t>(FinishSize()));
        out.resize(records_ ? records_->FinishInto(out) : push_.Finish(out));
        return out;
    }

    uint64_t FeedSize(size_t input_bytes) const {
        return records_ ? records_->FeedSize(input_bytes) : push_.FeedBound(input_bytes);
    }
    uint64_t FinishSize() const { return records_ ? records_->FinishSize() : push_.FinishBound(); }

    size_t FeedInto(std::span<const uint8_t> input, std::span<uint8_t> output) {
        CheckSpans("Transformer::FeedInto", input, output);
        CheckRoom("FeedInto", output.size(), FeedSize(input.size()));
        if (records_) return records_->FeedInto(input, output);
        return push_.Feed(input, output);
    }

    size_t FinishInto(std::span<uint8_t> output) {
        CheckPointer("Transformer::FinishInto", "output", output.data(), output.size());
        CheckRoom("FinishInto", output.size(), FinishSize());
        if (records_) return records_->FinishInto(output);
        return push_.Finish(output);
    }

private:
    // Room is measured against the bound, not against the count the engine later returns.
    static void CheckRoom(const char* call, size_t room, uint64_t needed) {
        if (room < needed)
            throw std::invalid_argument(std::string("Transformer::") + call +
                                        ": the output holds " + std::to_string(room) +
                                        " bytes; the call gives " + std::to_string(needed));
    }

    PushTransform push_;
    std::unique_ptr<RecordStream> records_;
};

Transformer::Transformer(const Settings& settings)
    : impl_(std::make_unique<Impl>(Check(settings))) {}

Transformer::Transformer(const Settings& settings, PartialGroup partial)
    : impl_(std::make_unique<Impl>(Check(settings, partial))) {}

Transformer::Transformer(const CheckedSettings& settings)
    : impl_(std::make_unique<Impl>(CompleteRunOptions(RunOptionsOf(settings.settings())))) {}

Transformer::Transformer(const Settings& settings, const RecordSettings& records)
    : Transformer(CheckedRecords(settings, records)) {}

Transformer::Transformer(const CheckedRecords& records)
    : impl_(records.has_records()
                ? std::make_unique<Impl>(records)
                : std::make_unique<Impl>(CompleteRunOptions(RunOptionsOf(records.settings())))) {}

// Defaulted here, below Impl's definition, because destroying an Impl needs the complete type.
Transformer::~Transformer() = default;
// The source is left without an Impl; its methods then throw std::logic_error, while destroying it
// or assigning to it still works.
Transformer::Transformer(Transformer&& other) noexcept = default;
Transformer& Transformer::operator=(Transformer&& other) noexcept = default;

std::vector<uint8_t> Transformer::Feed(std::span<const uint8_t> input) {
    if (!impl_) throw std::logic_error("Transformer::Feed on a moved-from Transformer");
    return impl_->Feed(input);
}

std::vector<uint8_t> Transformer::Finish() {
    if (!impl_) throw std::logic_error("Transformer::Finish on a moved-from Transformer");
    return impl_->Finish();
}

// Const, yet gives a mutable Impl, so the size queries and the calls that advance the stream can
// share this one test. The name passed in only serves the message.
Transformer::Impl& Transformer::Live(const char* call) const {
    if (!impl_)
        throw std::logic_error(std::string("Transformer::") + call +
                               " on a moved-from Transformer");
    return *impl_;
}

uint64_t Transformer::FeedSize(size_t input_bytes) const {
    return Live("FeedSize").FeedSize(input_bytes);
}

uint64_t Transformer::FinishSize() const { return Live("FinishSize").FinishSize(); }

size_t Transformer::FeedInto(std::span<const uint8_t> input, std::span<uint8_t> output) {
    return Live("FeedInto").FeedInto(input, output);
}

size_t Transformer::FinishInto(std::span<uint8_t> output) {
    return Live("FinishInto").FinishInto(output);
}

void TransformFile(const std::string& input_path, const std::string& output_path,
                   const Settings& settings, const Progress& progress) {
    TransformFile(input_path, output_path, settings, PartialGroup::ZeroFilled, progress);
}

void TransformFile(const std::string& input_path, const std::string& output_path,
                   const Settings& settings, PartialGroup partial, const Progress& progress) {
    const RunSetup setup = Check(settings, partial);
    CheckPathText(input_path, FailureKind::CannotOpenInput, FailedFile::Input);
    CheckPathText(output_path, FailureKind::CannotOpenOutput, FailedFile::Output);
    SystemFileAccess files;
    CallbackProgress watcher(progress);
    const FileRunResult r =
        RunFileTransform(input_path, output_path, setup.settings, setup.format, files, watcher);
    // What the callback threw reaches the caller as it is.
    if (watcher.error()) std::rethrow_exception(watcher.error());
    if (r.failure.ok) return;
    std::string report = FailureReport(r, input_path, output_path);
    if (!report.empty() && report.back() == '\n') report.pop_back();
    std::string path;
    if (r.failure.file == FailedFile::Input) path = input_path;
    if (r.failure.file == FailedFile::Output || r.failure.file == FailedFile::Replacement)
        path = output_path;
    throw RunError(report, r.failure.error_title, r.failure.error_detail, r.failure.system_error,
                   path, KindOf(r.failure.kind), FileOf(r.failure.file));
}

std::string Layout(const Settings& settings) { return CheckedSettings(settings).Layout(); }

uint32_t ParseMask(std::string_view text, int read_bits) {
    return Checked([&] {
        CheckWidths(read_bits, 16);
        return ParseMaskText(text, read_bits);
    });
}

Op ParseOp(std::string_view text) {
    return static_cast<Op>(static_cast<int>(Checked([&] { return ParseMaskOpName(text); })));
}

int ParsePad(std::string_view text) {
    return Checked([&] { return ParsePadValue(text); });
}

BitOrder ParseBitOrder(std::string_view text) {
    return Checked([&] { return ParseBitOrderName(text); }) == StreamBitOrder::LsbFirst
               ? BitOrder::Lsb
               : BitOrder::Msb;
}

UnitOrder ParseUnitOrder(std::string_view text) {
    return Checked([&] { return ParseUnitOrderName(text); }) == StreamUnitOrder::LittleEndian
               ? UnitOrder::Little
               : UnitOrder::Big;
}

}  // namespace skelvane
