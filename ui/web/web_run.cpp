// SPDX-License-Identifier: MIT
#include "ui/web/web_run.h"

#include <algorithm>

#include "engine/compute/peek_lines.h"
#include "engine/run/messages.h"
#include "engine/run/peek_run.h"
#include "engine/run/progress_tracker.h"
#include "engine/run/push_transform.h"
#include "form/control_ids.h"
#include "form/transform_run.h"

namespace skelvane::web {

// A new choice replaces the name and size together. The name is what OpenInput compares with the
// edit, and the size is what MeasureSize and the progress bar use.
void PageFiles::ChooseInput(const std::string& name, uint64_t size) {
    chosen_name_ = name;
    chosen_size_ = size;
}

// The input opens when its edit names the file the user chose.
int PageFiles::OpenInput(const std::string& path) {
    // The comparison is exact, so editing the name after choosing the file makes the open fail.
    // kInput is a mark for the later calls, not a descriptor of the system.
    if (chosen_name_ && path == *chosen_name_) {
        SetFailure(OpenFailure::None, 0);
        return kInput;
    }
    // There is no system error number to give, hence the 0; WebRun::Open adds the reason in words.
    SetFailure(OpenFailure::System, 0);
    return -1;
}

// The output opens under any name a download may have.
int PageFiles::OpenOutput(const std::string& path, const std::optional<FileIdentity>& input) {
    (void)input;
    // Both kinds of slash are refused, so "out/a.bin" fails while "a.bin" opens.
    const bool usable = !path.empty() && path.find_first_of("/\\") == std::string::npos &&
                        path != "." && path != "..";
    SetFailure(usable ? OpenFailure::None : OpenFailure::System, 0);
    return usable ? kOutput : -1;
}

// This class answers for names and sizes alone. The bytes go through SliceRun, so a read here
// reports failure, and so does Write.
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

// The output has no size to measure, so it gives nothing.
std::optional<uint64_t> PageFiles::MeasureSize(int fd) {
    if (fd == kInput) return chosen_size_;
    return std::nullopt;
}

// The page has no identity for a file, so the input and output cannot be compared by it.
std::optional<FileIdentity> PageFiles::Identify(int fd) {
    (void)fd;
    return std::nullopt;
}

void PageFiles::Close(int fd) { (void)fd; }

// Sends each new position to the form's progress bar.
class RunProgress : public ProgressSink {
public:
    // The tracker is handed this object while it is still being built. form_ is declared before
    // tracker_, so it is already bound should a position arrive that early.
    RunProgress(FormOperations& form, uint64_t size) : form_(form), tracker_(size, *this) {}
    void OnProgressPosition(int position) override { form_.SetProgressPos(position); }
    void Update(uint64_t bits) { tracker_.Update(bits); }

private:
    FormOperations& form_;
    ProgressTracker tracker_;
};

WebRun::WebRun(FormOperations& form, PageFiles& files) : form_(form), files_(files) {}

// Defined here because progress_ is a unique_ptr to RunProgress, which is a complete type in this
// file.
WebRun::~WebRun() = default;

// Clears what an earlier run left, then opens the input before the output, since OpenRunOutput
// takes the input's descriptor. A failed input skips the output, so one reason is shown.
bool WebRun::Open() {
    failure_.Reset();
    reason_.clear();
    const int input_fd = OpenRunInput(files_, form_.GetText(IDC_INPUT_PATH), failure_);
    if (input_fd < 0) {
        // Tells a name that no longer matches the chosen file from no choice at all, as the user
        // has to do something different in each case.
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

// Warns at once and does not wait for End. The failure stays set until the next Open resets it.
void WebRun::OutputFailed(const std::string& reason) {
    failure_.Fail(FailureKind::CannotOpenOutput, FailedFile::Output, 0);
    reason_ = reason;
    Warn();
}

TransformSettings WebRun::Begin() {
    TransformRun run(form_, files_);
    const TransformSettings settings = run.BeginRun().Normalised();
    // The tracker is made for the chosen file's size, so the choice must be in place before Begin.
    progress_ = std::make_unique<RunProgress>(form_, files_.chosen_size());
    // Kept because Progress counts in units and the tracker in bits.
    read_bits_ = settings.read_bits;
    return settings;
}

void WebRun::Progress(uint64_t units) {
    // 1000 units of 12 bits are passed on as 12000 bits. Calls before Begin, after End or after a
    // failure do nothing.
    if (progress_ && failure_.ok) progress_->Update(units * read_bits_);
}

void WebRun::ReadFailed(const std::string& reason) {
    IoFailed(FailureKind::ReadFailed, FailedFile::Input, reason);
}

void WebRun::WriteFailed(const std::string& reason) {
    IoFailed(FailureKind::WriteFailed, FailedFile::Output, reason);
}

// The first failure of a run is the one reported, with its reason.
void WebRun::IoFailed(FailureKind kind, FailedFile file, const std::string& reason) {
    // ok is tested before Fail is called, because Fail is what clears it; the other way round the
    // reason would be lost.
    if (failure_.ok) reason_ = reason;
    failure_.Fail(kind, file, 0);
}

void WebRun::End() {
    // progress_ is set from Begin to End, so EndRun is called once for each run that began. The
    // form is brought out of the run before the warning is shown.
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

// The places of the words are a contract with SettingsFromWords: a field added or moved here must
// be added or moved there too.
std::array<uint32_t, 6> SettingsWords(const TransformSettings& s) {
    return {static_cast<uint32_t>(s.read_bits),
            static_cast<uint32_t>(s.write_bits),
            static_cast<uint32_t>(s.post_padding),
            s.mask,
            s.fill,
            static_cast<uint32_t>(s.op)};
}

// Needs six words. An operation word other than 1 or 2 is taken as And.
TransformSettings SettingsFromWords(const uint32_t* words) {
    TransformSettings s;
    s.read_bits = static_cast<int32_t>(words[0]);
    s.write_bits = static_cast<int32_t>(words[1]);
    s.post_padding = static_cast<int32_t>(words[2]);
    s.mask = words[3];
    s.fill = words[4];
    s.op = words[5] == 1 ? MaskOp::Or : words[5] == 2 ? MaskOp::Xor : MaskOp::And;
    return s;
}

SliceRun::SliceRun(const TransformSettings& settings) : transform_(settings, StreamFormat{}) {}

size_t SliceRun::SliceBytes(size_t most, size_t most_output) const {
    // Halves the slice until its output is sure to fit, but stops at 4096 bytes or below, so a
    // small slice may still go over most_output. From 6000 one halving gives 3000, and a start of
    // 4096 or less is returned unchanged.
    size_t bytes = most;
    while (bytes > 4096 && transform_.FeedBound(bytes) > most_output) bytes /= 2;
    return bytes;
}

// The caller fills this memory and then calls Feed. The pointer holds until the next call of
// Buffer, which may move the slice.
uint8_t* SliceRun::Buffer(size_t size) {
    slice_.resize(size);
    return slice_.data();
}

// The output buffer only grows, so that no slice pays for clearing it.
void SliceRun::Feed(size_t size) {
    // A size beyond the last Buffer is cut down, so Feed does not read past the slice.
    size = std::min(size, slice_.size());
    const size_t bound = transform_.FeedBound(size);
    if (output_.size() < bound) output_.resize(bound);
    // output_size_ says how much of the output belongs to this slice; the buffer itself may be
    // longer.
    output_size_ = transform_.Feed({slice_.data(), size}, {output_.data(), bound});
}

// Writes from the start of the same output buffer, so the output of the last Feed must be taken
// before this call.
void SliceRun::Finish() {
    const size_t bound = transform_.FinishBound();
    if (output_.size() < bound) output_.resize(bound);
    output_size_ = transform_.Finish({output_.data(), bound});
}

// Asks for the widest group, 32 bits, so that the bytes read suffice for any width the form may
// hold.
uint64_t PeekHeadBytes(int units) { return PeekInputBytes(units, 32); }

// The settings come from the form as it stands and the bytes from head, so a peek needs no chosen
// file.
std::string PeekLines(FormOperations& form, const std::string& head, int units) {
    PageFiles files;
    TransformRun run(form, files);
    return PeekRunLines(run.TakeSettings(), StreamFormat{}, 0, head, units);
}

}  // namespace skelvane::web
