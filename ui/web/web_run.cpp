// SPDX-License-Identifier: MIT
#include "ui/web/web_run.h"

#include <algorithm>
#include <cstdio>

#include "engine/compute/peek_lines.h"
#include "engine/compute/unit_bytes.h"
#include "engine/run/messages.h"
#include "engine/run/peek_run.h"
#include "engine/run/progress_tracker.h"
#include "engine/run/push_transform.h"
#include "form/control_ids.h"
#include "form/transform_run.h"

namespace skelvane::web {

// Runs the page's side of a transform, does the worker's slicing and writes the peek's text lines.
// On the page, WebRun goes through Open, Begin, UseSetup when there is a panel setup, Progress as
// totals arrive, and End; failure_ and reason_ collect what went wrong until the next Open clears
// them. PageFiles answers the engine's open and size questions from the chosen name and size
// alone. In the worker, SliceRun repeats Buffer and Feed for each slice, then calls Finish, with
// the output replaced each time. RecordPeekLines recomputes each unit's source bits from the head
// so that they can be read beside the output.
void PageFiles::ChooseInput(const std::string& name, uint64_t size) {
    chosen_name_ = name;
    chosen_size_ = size;
}

// The input opens when its edit names the file the user chose.
int PageFiles::OpenInput(const std::string& path) {
    // The comparison is exact, and with nothing chosen yet no path can match.
    if (chosen_name_ && path == *chosen_name_) {
        SetFailure(OpenFailure::None, 0);
        return kInput;
    }
    SetFailure(OpenFailure::System, 0);
    return -1;
}

// The output opens under any name a download may have.
int PageFiles::OpenOutput(const std::string& path, const std::optional<FileIdentity>& input) {
    (void)input;
    // A plain name such as "out.bin" passes; "dir/out.bin", an empty text, "." and ".." do not.
    const bool usable = !path.empty() && path.find_first_of("/\\") == std::string::npos &&
                        path != "." && path != "..";
    SetFailure(usable ? OpenFailure::None : OpenFailure::System, 0);
    return usable ? kOutput : -1;
}

long long PageFiles::Read(int fd, void* buffer, size_t size) {
    (void)fd;
    (void)buffer;
    (void)size;
    return -1;
}

long long PageFiles::Write(int fd, const void* buffer, size_t size) {
    (void)fd;
    (void)buffer;
    (void)size;
    return -1;
}

// Only the input has a size, the one given to ChooseInput; the output's is reported as unknown.
std::optional<uint64_t> PageFiles::MeasureSize(int fd) {
    if (fd == kInput) return chosen_size_;
    return std::nullopt;
}

std::optional<FileIdentity> PageFiles::Identify(int fd) {
    (void)fd;
    return std::nullopt;
}

void PageFiles::Close(int fd) { (void)fd; }

// Sends each new position to the form's progress bar.
class RunProgress : public ProgressSink {
public:
    RunProgress(FormOperations& form, uint64_t size) : form_(form), tracker_(size, *this) {}
    void OnProgressPosition(int position) override { form_.SetProgressPos(position); }
    void Update(uint64_t bits) { tracker_.Update(bits); }

private:
    // Members are initialised in declaration order, so form_ is bound before tracker_ is given
    // this object as its sink.
    FormOperations& form_;
    ProgressTracker tracker_;
};

WebRun::WebRun(FormOperations& form, PageFiles& files) : form_(form), files_(files) {}

// Defined here, where RunProgress is a complete type, because the unique_ptr must be able to
// delete it; the header only declares the class.
WebRun::~WebRun() = default;

// The input is tried first and the output only if it opened, so a single reason is set. The
// engine's helpers record the failure in failure_, and reason_ adds what the user can do on the
// page.
bool WebRun::Open() {
    failure_.Reset();
    reason_.clear();
    const int input_fd = OpenRunInput(files_, form_.GetText(IDC_INPUT_PATH), failure_);
    if (input_fd < 0) {
        reason_ = files_.chosen_name()
                      ? "The edit does not name the chosen file (" + *files_.chosen_name() + ")."
                      : std::string(
                            "No input file has been chosen: pick one with Browse or "
                            "drop it onto the page.");
    } else if (OpenRunOutput(files_, form_.GetText(IDC_OUTPUT_PATH), input_fd, failure_) < 0) {
        reason_ = "The output needs a file name, without a folder.";
    }
    if (failure_.ok) return true;
    Warn();
    return false;
}

// The warning is shown at once rather than left to End. As failure_ stays set until the next Open,
// calling End as well would show it again.
void WebRun::OutputFailed(const std::string& reason) {
    failure_.Fail(FailureKind::CannotOpenOutput, FailedFile::Output, 0);
    reason_ = reason;
    Warn();
}

// Begin and End each build their own TransformRun over the same form and files, so that object
// carries no state from one to the other.
TransformSettings WebRun::Begin() {
    TransformRun run(form_, files_);
    const TransformSettings settings = run.BeginRun().Normalised();
    // A non-null progress_ is also what running() reports and what UseSetup, Progress and End test
    // for a run in progress.
    progress_ = std::make_unique<RunProgress>(form_, files_.chosen_size());
    read_bits_ = settings.read_bits;
    // Clears the mark of an earlier record run, which is why UseSetup has to come after Begin.
    record_bits_ = 0;
    return settings;
}

void WebRun::UseSetup(const RunSetup& setup) {
    if (!progress_) return;
    // The whole chosen size stands in when RangeBytes gives no value.
    const uint64_t range =
        RangeBytes(files_.chosen_size(), setup.format).value_or(files_.chosen_size());
    progress_ = std::make_unique<RunProgress>(form_, range);
    if (setup.records) {
        record_bits_ = static_cast<uint64_t>(setup.records->period_bits());
        record_units_ = static_cast<uint64_t>(setup.records->kept_fields());
    }
}

void WebRun::Progress(uint64_t units) {
    if (!progress_ || !failure_.ok) return;
    // Dividing first counts whole records only: with 40 bits and 3 units a record, 7 units give 7
    // / 3 = 2 records, so 80 bits. `units` is the running total, not the last slice's share.
    progress_->Update(record_bits_ > 0 ? units / record_units_ * record_bits_ : units * read_bits_);
}

void WebRun::ReadFailed(const std::string& reason) {
    IoFailed(FailureKind::ReadFailed, FailedFile::Input, reason);
}

void WebRun::WriteFailed(const std::string& reason) {
    IoFailed(FailureKind::WriteFailed, FailedFile::Output, reason);
}

// The first failure of a run is the one reported, with its reason.
void WebRun::IoFailed(FailureKind kind, FailedFile file, const std::string& reason) {
    // Tested before Fail, which would otherwise already have cleared ok and lost the first reason.
    if (failure_.ok) reason_ = reason;
    failure_.Fail(kind, file, 0);
}

// The form is released and running() turns false before any warning is shown. Without a Begin
// there is no busy form to release, but a recorded failure is still shown.
void WebRun::End() {
    if (progress_) {
        TransformRun run(form_, files_);
        run.EndRun();
    }
    progress_.reset();
    if (!failure_.ok) Warn();
}

void WebRun::Warn() {
    std::string text = failure_.WarningText();
    if (!reason_.empty()) text += "\n" + reason_;
    form_.ShowWarning(text, messages::kWarningCaption);
}

// The order of the words is shared with SettingsFromWords; a change to one needs the same change
// in the other.
std::array<uint32_t, 6> SettingsWords(const TransformSettings& s) {
    return {static_cast<uint32_t>(s.read_bits),
            static_cast<uint32_t>(s.write_bits),
            static_cast<uint32_t>(s.post_padding),
            s.mask,
            s.fill,
            static_cast<uint32_t>(s.op)};
}

TransformSettings SettingsFromWords(const uint32_t* words) {
    TransformSettings s;
    s.read_bits = static_cast<int32_t>(words[0]);
    s.write_bits = static_cast<int32_t>(words[1]);
    s.post_padding = static_cast<int32_t>(words[2]);
    s.mask = words[3];
    s.fill = words[4];
    // The words 1 and 2 must match MaskOp's own numbering of Or and Xor, since SettingsWords casts
    // the enum directly. Another value is read as And.
    s.op = words[5] == 1 ? MaskOp::Or : words[5] == 2 ? MaskOp::Xor : MaskOp::And;
    return s;
}

SliceRun::SliceRun(const TransformSettings& settings) : transform_(settings, StreamFormat{}) {}

// transform_ is built for a record run too, but stays idle: whether records_ holds a value picks
// the path in each method below.
SliceRun::SliceRun(const RunSetup& setup) : transform_(setup.settings, setup.format) {
    if (setup.records)
        records_.emplace(*setup.records, setup.format.skip_bytes, setup.format.count_bytes);
}

uint64_t SliceRun::FeedBound(size_t bytes) const {
    return records_ ? records_->FeedBound(bytes) : transform_.FeedBound(bytes);
}

uint64_t SliceRun::FinishBound() const {
    return records_ ? records_->FinishBound() : transform_.FinishBound();
}

size_t SliceRun::SliceBytes(size_t most, size_t most_output) const {
    // Halving stops once the slice is at 4096 bytes or less, even if the bound is still above the
    // limit, so that a run keeps moving. With output four times the input, a `most` of 65536 and a
    // limit of 100000, two halvings give 16384.
    size_t bytes = most;
    while (bytes > 4096 && FeedBound(bytes) > most_output) bytes /= 2;
    return bytes;
}

// The pointer holds until the next call, as the resize may move the storage.
uint8_t* SliceRun::Buffer(size_t size) {
    slice_.resize(size);
    return slice_.data();
}

// The output buffer only grows, so that no slice pays for clearing it.
void SliceRun::Feed(size_t size) {
    // A short read may pass fewer bytes than Buffer was asked for; more than the buffer holds is
    // cut to its size.
    size = std::min(size, slice_.size());
    const size_t bound = FeedBound(size);
    // Bytes past output_size_ may be left from an earlier slice, so a reader must go by
    // output_size(), and take the output before the next Feed or Finish overwrites it from the
    // start.
    if (output_.size() < bound) output_.resize(bound);
    output_size_ = records_ ? records_->Feed({slice_.data(), size}, {output_.data(), bound})
                            : transform_.Feed({slice_.data(), size}, {output_.data(), bound});
}

void SliceRun::Finish() {
    const size_t bound = FinishBound();
    if (output_.size() < bound) output_.resize(bound);
    output_size_ = records_ ? records_->Finish({output_.data(), bound})
                            : transform_.Finish({output_.data(), bound});
}

// Uses a fixed 32 instead of the form's settings, so the head's size does not change as the user
// edits them.
uint64_t PeekHeadBytes(int units) { return PeekInputBytes(units, 32); }

// The local PageFiles has no chosen file; it is there for TransformRun's constructor, and the
// bytes come from `head`.
std::string PeekLines(FormOperations& form, const std::string& head, int units) {
    PageFiles files;
    TransformRun run(form, files);
    return PeekRunLines(run.TakeSettings(), StreamFormat{}, 0, head, units);
}

}  // namespace skelvane::web

namespace skelvane::web {

namespace {

// Stream bit k of `bytes` read in the record's word order and bit order:
// each word's value, its bits from the top (msb) or from bit 0 (lsb); 0
// past the end.
int RecordStreamBit(const std::string& bytes, uint64_t k, const RecordFormat& format) {
    // Example with Little16 and the bytes 34 12: the word is 0x1234. In msb order bit 3 is shifted
    // down by 15 - 3 = 12 and gives 1; in lsb order bit 2 is shifted by 2 and also gives 1.
    const auto word = static_cast<uint64_t>(WordBytes(format.word_order));
    const uint64_t index = k / (word * 8);
    const int bit = static_cast<int>(k % (word * 8));
    const bool little =
        format.word_order == WordOrder::Little16 || format.word_order == WordOrder::Little32;
    uint64_t value = 0;
    for (uint64_t b = 0; b < word; ++b) {
        // Little orders take the word's last byte first, so that it ends up on top. A byte past
        // the end still fills its place with 0, which keeps the other bits of a cut word where
        // they belong.
        const uint64_t at = index * word + (little ? word - 1 - b : b);
        value = value << 8 | (at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u);
    }
    const int shift =
        format.bit_order == RecordBitOrder::MsbFirst ? static_cast<int>(word * 8) - 1 - bit : bit;
    return static_cast<int>((value >> shift) & 1);
}

// Both ends are inclusive: first 12 and count 4 give "12-15", and a count of 1 gives just "12".
std::string SpanText(uint64_t first, int count) {
    if (count == 1) return std::to_string(first);
    return std::to_string(first) + "-" + std::to_string(first + count - 1);
}

}  // namespace

std::string RecordPeekLines(const RecordPlan& plan, uint64_t range_start, const std::string& head,
                            int units) {
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // number.
    const uint64_t needed = plan.BytesForUnits(static_cast<uint64_t>(std::max(units, 0)));
    const std::string input =
        head.substr(0, static_cast<size_t>(std::min<uint64_t>(head.size(), needed)));
    if (input.empty()) return "";
    const std::vector<uint8_t> output =
        UnpackRecords(plan, reinterpret_cast<const uint8_t*>(input.data()), input.size());
    const RecordFormat& format = plan.format();
    const int m = plan.units().write_bits;
    const auto kept = static_cast<uint64_t>(plan.kept_fields());
    const uint64_t shown =
        std::min<uint64_t>(static_cast<uint64_t>(units), plan.UnitsIn(input.size()));
    // The head is shorter than the units asked for need, so fields may reach beyond it.
    const bool cut = input.size() < needed;
    // Printed positions count from the start of the whole input, while `input` starts at the
    // range; first_bit is added only to what is printed or compared with end_bit.
    const uint64_t first_bit = range_start * 8;
    const uint64_t end_bit = first_bit + uint64_t{input.size()} * 8;
    // The digits of the last index, so that the columns line up: 12 lines end at index 11 and use
    // 2.
    const int index_width = static_cast<int>(std::to_string(shown - 1).size());
    // 0 marks a packed output, whose units need not start on a byte.
    const int whole_bytes = plan.packed() ? 0 : UnitBytes(m);
    std::string text;
    for (uint64_t i = 0; i < shown; ++i) {
        // The unit as a number whose hex digits are its bytes as written,
        // or a packed unit's value.
        uint32_t value = 0;
        if (whole_bytes > 0) {
            for (int b = 0; b < whole_bytes; ++b) value = value << 8 | output[i * whole_bytes + b];
        } else {
            for (int j = 0; j < m; ++j) {
                // Packed unit i starts at bit i * m. With m = 12 and the bytes AB CD EF, unit 1
                // covers bits 12 to 23 and reads as DEF in msb order, or EFC in lsb order.
                const uint64_t k = i * m + j;
                const int bit = format.bit_order == RecordBitOrder::MsbFirst
                                    ? (output[k / 8] >> (7 - k % 8)) & 1
                                    : (output[k / 8] >> (k % 8)) & 1;
                if (format.bit_order == RecordBitOrder::MsbFirst) value = value << 1 | bit;
                else value |= static_cast<uint32_t>(bit) << j;
            }
        }
        // Units run through the kept fields of one record before the next: with 3 kept fields,
        // unit 7 is field 1 of record 2.
        const uint64_t record = i / kept;
        const RecordField& field = format.layout.fields[i % kept];
        const uint64_t record_bit = record * static_cast<uint64_t>(plan.period_bits());
        // The field's bits, most significant first, and where they lie.
        std::string bits(static_cast<size_t>(field.width), '0');
        std::string spans;
        bool past = false;
        for (const FieldPart& part : field.parts) {
            const uint64_t from = record_bit + static_cast<uint64_t>(part.offset);
            spans += (spans.empty() ? "" : ",") + SpanText(first_bit + from, part.width);
            // One part beyond the end marks the whole unit, as its missing bits were taken as 0.
            past = past || (cut && first_bit + from + static_cast<uint64_t>(part.width) > end_bit);
            for (int j = 0; j < part.width; ++j) {
                // A part's first stream bit is its most significant in msb
                // order, its least significant in lsb order.
                const int value_bit = format.bit_order == RecordBitOrder::MsbFirst
                                          ? part.shift + part.width - 1 - j
                                          : part.shift + j;
                // The text runs from the top bit down, so value bit v goes to index width - 1 - v.
                // In a 12-bit field in msb order, a part of width 8 and shift 4 fills indexes 0 to
                // 7, and one of width 4 and shift 0 fills 8 to 11.
                bits[static_cast<size_t>(field.width - 1 - value_bit)] =
                    static_cast<char>('0' + RecordStreamBit(input, from + j, format));
            }
        }
        char head_text[64];
        // The value gets one hex digit for each 4 bits, rounded up, so a 10-bit unit is padded to
        // 3 digits.
        std::snprintf(head_text, sizeof head_text, "%*llu  %0*lx  ", index_width,
                      static_cast<unsigned long long>(i), (m + 3) / 4,
                      static_cast<unsigned long>(value));
        text += head_text;
        text += "record " + std::to_string(record) + " field " + std::to_string(i % kept) +
                "  bits " + spans + "  " + bits;
        if (past) text += "  past the end from bit " + std::to_string(end_bit);
        text += '\n';
    }
    return text;
}

}  // namespace skelvane::web
