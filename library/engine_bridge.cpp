// SPDX-License-Identifier: MIT
#include "engine_bridge.h"

#include <algorithm>
#include <exception>

#include "engine/compute/bit_packer.h"
#include "engine/compute/run_options.h"
#include "engine/files/file_run.h"
#include "engine/files/system_files.h"
#include "engine/run/push_transform.h"
#include "form/transform_form.h"

namespace skelvane::bridge {

namespace {

// Carries calls that use only plain values over to the engine. Entry points that take Options turn
// them into a RunSetup with Check before doing anything else, so bad settings throw before an
// output byte is written or a file is opened. The setup then drives a one-shot transform in
// memory, a Push that the caller feeds and finishes, or a file run watched by CallbackProgress.
// Engine enumerations and failures leave as numbers and strings, which is why the numbers chosen
// here must stay in step with the public header.
RunSetup Check(const Options& o) {
    RunOptions r;
    r.read_bits = o.read_bits;
    r.write_bits = o.write_bits;
    r.mask = o.mask;
    r.op = static_cast<MaskOp>(o.op);
    r.pad = o.pad;
    r.pre = o.pre;
    r.post = o.post;
    // Values outside the enumerations are refused by the checks.
    r.bit_order = static_cast<BitOrder>(o.bit_order);
    r.unit_order = static_cast<UnitOrder>(o.unit_order);
    r.skip = o.skip;
    r.count = o.count;
    return CheckRunOptions(r);
}

// Hands the fraction of the range read to the caller's callback, and its
// answer back as a stop. What the callback throws stops the run too, and is
// thrown again once the files are closed.
// The numbers of RunError::Kind and RunError::File in the public header,
// which the engine's rooms do not see.
int KindNumber(FailureKind kind) {
    // Spelled out rather than cast, so reordering the engine's enumeration cannot change the
    // public numbers: 0 is Unknown, 1 CannotOpenInput, and so on to 7, Stopped.
    switch (kind) {
    case FailureKind::None: return 0;
    case FailureKind::CannotOpenInput: return 1;
    case FailureKind::CannotOpenOutput: return 2;
    case FailureKind::OutputIsInput: return 3;
    case FailureKind::NotRewritable: return 4;
    case FailureKind::ReadFailed: return 5;
    case FailureKind::WriteFailed: return 6;
    case FailureKind::Stopped: return 7;
    }
    return 0;
}

int FileNumber(FailedFile file) {
    switch (file) {
    case FailedFile::None: return 0;
    case FailedFile::Input: return 1;
    case FailedFile::Output: return 2;
    case FailedFile::Replacement: return 3;
    }
    return 0;
}

// Keeps a reference to the callback, not a copy, so the std::function must outlive this object;
// RunFile's parameter does.
class CallbackProgress : public FileRunProgress {
public:
    explicit CallbackProgress(const std::function<bool(double)>& callback) : callback_(callback) {}

    void OnStart(std::optional<uint64_t> range_bytes) override { range_ = range_bytes; }
    void OnBytesRead(uint64_t bytes) override {
        // After a stop the callback is not called again, even if the engine reports more bytes
        // before it asks StopRequested. An empty callback never stops the run.
        if (!callback_ || stop_) return;
        // Stays negative when OnStart gave no size. With a range of 200 bytes, 50 bytes read give
        // 0.25; an empty range counts as complete, which avoids 0 / 0.
        double fraction = -1.0;
        if (range_) {
            fraction =
                *range_ == 0 ? 1.0 : static_cast<double>(bytes) / static_cast<double>(*range_);
        }
        try {
            stop_ = !callback_(fraction);
        } catch (...) {
            // Held here so that the exception does not unwind through the engine in the middle of
            // a run; RunFile throws it again.
            error_ = std::current_exception();
            stop_ = true;
        }
    }
    bool StopRequested() override { return stop_; }
    const std::exception_ptr& error() const { return error_; }

private:
    const std::function<bool(double)>& callback_;
    std::optional<uint64_t> range_;
    bool stop_ = false;
    std::exception_ptr error_;
};

}  // namespace

// Outside the unnamed namespace because the header declares this same type as its opaque handle.
struct Push {
    explicit Push(const RunSetup& setup) : transform(setup.settings, setup.format) {}
    PushTransform transform;
};

uint64_t OutputBytes(const Options& options, uint64_t input_bytes) {
    const RunSetup setup = Check(options);
    return TransformOutputBytes(input_bytes, setup.settings, setup.format);
}

size_t TransformInto(const Options& options, const uint8_t* input, size_t input_size,
                     uint8_t* output, size_t output_size, uint64_t& needed) {
    const RunSetup setup = Check(options);
    // Set before the size test, so a caller that gets 0 can tell an output that is too small from
    // a transform that yields no bytes.
    needed = TransformOutputBytes(input_size, setup.settings, setup.format);
    if (output_size < needed) return 0;
    // The bytes past the output's size stay untouched.
    const auto size = static_cast<size_t>(needed);
    PushTransform push(setup.settings, setup.format);
    // Finish continues where Feed ended: if 5 bytes are needed and Feed writes 4, Finish gets the
    // one byte left at output + 4.
    const size_t fed = push.Feed({input, input_size}, {output, size});
    return fed + push.Finish({output + fed, size - fed});
}

size_t PackWords(const uint8_t* words, size_t size, int bits, int bit_order, int word_order,
                 uint8_t* output, size_t output_size, int& word_bytes, uint64_t& needed) {
    // The transform of words of the bit order's byte order: groups of the
    // words' bits, whole units in the words' own byte order.
    word_bytes = HoldingBytes(bits);
    const bool whole = bits == 8 || bits == 16 || bits == 32;
    Options words_read;
    words_read.read_bits = 8 * word_bytes;
    words_read.write_bits = bits;
    words_read.bit_order = bit_order;
    // Whole words are read in the bit order's byte order and written in their own, which swaps
    // them only when the two differ. The little-endian word 34 12 under msb is read as 0x3412 and
    // written little-endian as 12 34, the big-endian form msb calls for. Other widths keep 0 here,
    // as a little unit order is only for 16- and 32-bit units.
    words_read.unit_order = whole && bits > 8 ? word_order : 0;
    const RunSetup setup = Check(words_read);
    // Tested separately because Check sees word_order only for 16 and 32 bits. Coming after Check,
    // it lets a bad width or bit order be reported first.
    if (word_order != 0 && word_order != 1)
        throw OptionError("word order: " + std::to_string(word_order) +
                          " is not a byte order; allowed: big, little");
    const auto unit = static_cast<size_t>(word_bytes);
    if (size % unit != 0) return 0;
    if (whole) return TransformInto(words_read, words, size, output, output_size, needed);
    needed = TransformOutputBytes(size, setup.settings, setup.format);
    if (output_size < needed) return 0;
    const bool lsb_first = bit_order == 1;
    // The last flag is true when the words' byte order is not the bit order's: little with msb, or
    // big with lsb. Two 12-bit values in 4 bytes of words pack into 3 bytes.
    return PackAllUnits(words, size / unit, bits, lsb_first, (word_order == 1) != lsb_first,
                        output);
}

std::string LayoutText(const Options& options) {
    const RunSetup setup = Check(options);
    const TransformSettings& s = setup.settings;
    // Sign padding is tested first, so it wins over pad_with_ones.
    const LayoutPad pad = setup.sign_padding    ? LayoutPad::kSign
                          : setup.pad_with_ones ? LayoutPad::kOnes
                                                : LayoutPad::kZeros;
    return LayoutPreviewText(s.read_bits, s.write_bits, setup.pre_padding, s.post_padding, pad);
}

uint32_t ParseMaskText(std::string_view text, int read_bits) {
    // Only read_bits is in question; 16 is a valid write width that lets the check of both pass.
    CheckWidths(read_bits, 16);
    // The qualifier is needed: without it the call would find this function again and recurse.
    return skelvane::ParseMaskText(text, read_bits);
}

// Relies on the engine numbering its operations 0 and, 1 or, 2 xor, as Options::op does; Check
// casts the number back.
int ParseOpName(std::string_view text) { return static_cast<int>(ParseMaskOpName(text)); }

bool ParseLsbFirst(std::string_view text) { return ParseBitOrderName(text) == BitOrder::LsbFirst; }

bool ParseLittleUnits(std::string_view text) {
    return ParseUnitOrderName(text) == UnitOrder::LittleEndian;
}

// The caller owns the result and releases it with DeletePush. If Check throws, nothing is leaked.
Push* NewPush(const Options& options) { return new Push(Check(options)); }

void DeletePush(Push* push) { delete push; }

uint64_t FeedBound(const Push& push, size_t input_size) {
    return push.transform.FeedBound(input_size);
}

size_t Feed(Push& push, const uint8_t* input, size_t input_size, uint8_t* output,
            size_t output_size) {
    return push.transform.Feed({input, input_size}, {output, output_size});
}

uint64_t FinishBound(const Push& push) { return push.transform.FinishBound(); }

size_t Finish(Push& push, uint8_t* output, size_t output_size) {
    return push.transform.Finish({output, output_size});
}

void AppendFeed(Push& push, const uint8_t* input, size_t input_size, std::vector<uint8_t>& out) {
    skelvane::AppendFeed(push.transform, {input, input_size}, out);
}

void AppendFinish(Push& push, std::vector<uint8_t>& out) {
    skelvane::AppendFinish(push.transform, out);
}

FileOutcome RunFile(const Options& options, const std::string& input_path,
                    const std::string& output_path, const std::function<bool(double)>& progress) {
    const RunSetup setup = Check(options);
    SystemFileAccess files;
    CallbackProgress watcher(progress);
    const FileRunResult r =
        RunFileTransform(input_path, output_path, setup.settings, setup.format, files, watcher);
    // Comes before the result is looked at: a callback that threw also requested a stop, and its
    // own exception must reach the caller instead of a stop report.
    if (watcher.error()) std::rethrow_exception(watcher.error());
    FileOutcome outcome;
    if (r.failure.ok) return outcome;
    outcome.ok = false;
    outcome.report = FailureReport(r, input_path, output_path);
    if (!outcome.report.empty() && outcome.report.back() == '\n') outcome.report.pop_back();
    outcome.title = r.failure.error_title;
    outcome.detail = r.failure.error_detail;
    outcome.system_error = r.failure.system_error;
    outcome.kind = KindNumber(r.failure.kind);
    outcome.file = FileNumber(r.failure.file);
    if (r.failure.file == FailedFile::Input) outcome.path = input_path;
    // A failed replacement is reported under the output's path, the one the caller knows. A
    // failure that concerns neither file leaves the path empty.
    if (r.failure.file == FailedFile::Output || r.failure.file == FailedFile::Replacement)
        outcome.path = output_path;
    return outcome;
}

}  // namespace skelvane::bridge
