// SPDX-License-Identifier: MIT
#include "form/transform_form.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/compute/decimal_text.h"
#include "form/control_ids.h"

namespace skelvane {

namespace {

// Turns events of the main window's controls into corrected field texts, a padding split and a
// preview line of bit symbols. Events enter through OnCommand and OnHScroll. The controls
// themselves hold the settings, so the handlers read the texts again instead of caching them. The
// one value shared between handlers is pad_total_, the spare output bits that pre- and
// post-padding divide; RecalcPadding sets it from the two widths, and the padding and slider rules
// rely on it being current.
constexpr int kMaxSymbols = 32;

// A value above the total gives 0: 8 and 16 give 0, not -8. The 64-bit subtraction cannot
// overflow, even for extreme numbers typed into a field.
int ClampedDifference(int total, int value) {
    return static_cast<int>(std::max<int64_t>(0, int64_t{total} - value));
}

// Counts in the order the line shows them: padding above, input bits cut off because the write
// width is too small, input bits written, padding below.
struct PreviewCounts {
    int pre, lost, kept, post;
};

// The symbol counts of the preview. With the form's invariants they are the
// plain ones; outside them, n is taken as 1 to 32 and the padding is cut so
// that the line never holds more than 32 symbols.
PreviewCounts CountPreviewSymbols(int read_bits, int write_bits, int pre, int post) {
    const int n = PreviewReadBits(read_bits);
    // The top bits are the ones lost: n = 16 with a write width of 8 gives 8 lost and 8 kept. A
    // negative write width loses all n, so lost + kept is n in every case and the room below is
    // never negative.
    const int lost =
        write_bits < n ? static_cast<int>(std::min<int64_t>(n, int64_t{n} - write_bits)) : 0;
    const int kept = std::max(0, std::min(n, write_bits));
    const int room = kMaxSymbols - lost - kept;
    // Pre-padding takes the room first and post-padding gets what remains: with n = 16 the room is
    // 16, so 10 and 10 become 10 and 6.
    const int shown_pre = std::clamp(pre, 0, room);
    const int shown_post = std::clamp(post, 0, room - shown_pre);
    return {shown_pre, lost, kept, shown_post};
}

void AppendSymbols(std::string& text, const char* symbol, int count) {
    for (int i = 0; i < count; ++i) text += symbol;
}

std::string PreviewText(const PreviewCounts& c, LayoutPad pad) {
    // Sign padding changes only the symbols above the value; below it the padding then shows
    // zeros.
    const char* above = pad == LayoutPad::kOnes ? "1 " : pad == LayoutPad::kSign ? "s " : "0 ";
    const char* below = pad == LayoutPad::kOnes ? "1 " : "0 ";
    std::string text;
    AppendSymbols(text, above, c.pre);
    AppendSymbols(text, "x ", c.lost);
    AppendSymbols(text, "X ", c.kept);
    AppendSymbols(text, below, c.post);
    // Each symbol brings a trailing space, so the last one is dropped. The test is needed because
    // pop_back on an empty string is undefined.
    if (!text.empty()) text.pop_back();
    return text;
}

}  // namespace

int PreviewReadBits(int read_bits) { return std::clamp(read_bits, 1, 32); }

std::string LayoutPreviewText(int read_bits, int write_bits, int pre_padding, int post_padding,
                              bool pad_with_zeros) {
    return LayoutPreviewText(read_bits, write_bits, pre_padding, post_padding,
                             pad_with_zeros ? LayoutPad::kZeros : LayoutPad::kOnes);
}

std::string LayoutPreviewText(int read_bits, int write_bits, int pre_padding, int post_padding,
                              LayoutPad pad) {
    return PreviewText(CountPreviewSymbols(read_bits, write_bits, pre_padding, post_padding), pad);
}

void TransformForm::InitialiseSettings() {
    // Equal widths of 16 leave nothing to pad, so the total, both padding texts and the slider
    // range are all 0 and agree without a call to RecalcPadding.
    pad_total_ = 0;
    form_.SetText(IDC_READ_BITS, "16");
    form_.SetText(IDC_WRITE_BITS, "16");
    form_.SetText(IDC_PRE_PADDING, "0");
    form_.SetText(IDC_POST_PADDING, "0");
    form_.SetCheck(IDC_OP_AND, 1);
    form_.SetCheck(IDC_PAD_ZEROS, 1);
    form_.SetSliderRange(0, 0);
    form_.SetSliderPos(0);
    SetAllMaskBoxes(1);
}

// Returns whether a rule handled the event. Every notification other than KillFocus is matched
// against the button ids.
bool TransformForm::OnCommand(int id, Notification notification) {
    if (notification == Notification::KillFocus) {
        switch (id) {
        case IDC_READ_BITS: OnKillFocusReadBits(); return true;
        case IDC_PRE_PADDING: OnKillFocusPrePadding(); return true;
        case IDC_POST_PADDING: OnKillFocusPostPadding(); return true;
        default: return false;
        }
    }
    switch (id) {
    case IDC_READ_8: OnReadBits8(); return true;
    case IDC_READ_16: OnReadBits16(); return true;
    case IDC_READ_32: OnReadBits32(); return true;
    case IDC_WRITE_8: OnWriteBits8(); return true;
    case IDC_WRITE_16: OnWriteBits16(); return true;
    case IDC_WRITE_32: OnWriteBits32(); return true;
    case IDC_MASK_ZEROS: OnMaskAllZeros(); return true;
    case IDC_MASK_ONES: OnMaskAllOnes(); return true;
    case IDC_PAD_ZEROS:
    case IDC_PAD_ONES: OnPadFillChanged(); return true;
    default: return false;
    }
}

// Corrects the width to 1 to 32, so 0 becomes 1 and 40 becomes 32, while a number in range keeps
// its text as typed. The correction must precede RecalcPadding, which reads the field again and
// replaces any split the user had chosen.
void TransformForm::OnKillFocusReadBits() {
    std::string text = form_.GetText(IDC_READ_BITS);
    const int value = ParseDecimal(text);
    if (value < 1) text = "1";
    else if (value > 32) text = "32";
    form_.SetText(IDC_READ_BITS, text);
    RecalcPadding();
}

// SetText raises no event, so the rule for leaving the field has to be called here.
void TransformForm::ApplyReadPreset(const char* text) {
    form_.SetText(IDC_READ_BITS, text);
    OnKillFocusReadBits();
}

void TransformForm::ApplyWritePreset(const char* text) {
    form_.SetText(IDC_WRITE_BITS, text);
    RecalcPadding();
}

void TransformForm::OnReadBits8() { ApplyReadPreset("8"); }
void TransformForm::OnReadBits16() { ApplyReadPreset("16"); }
void TransformForm::OnReadBits32() { ApplyReadPreset("32"); }
void TransformForm::OnWriteBits8() { ApplyWritePreset("8"); }
void TransformForm::OnWriteBits16() { ApplyWritePreset("16"); }
void TransformForm::OnWriteBits32() { ApplyWritePreset("32"); }

// Gives all spare bits to the pre-padding: reading 12 and writing 16 sets the total, the
// pre-padding and the slider to 4 and the post-padding to 0. A write width no larger than the read
// width gives 0 throughout.
void TransformForm::RecalcPadding() {
    // A read width the read-width rule has not seen yet (a write preset
    // clicked while it holds a pasted text) is taken as 1 to 32 here too, so
    // the total stays 0 to 31.
    const int n = PreviewReadBits(ParseDecimal(form_.GetText(IDC_READ_BITS)));
    const int m = ParseDecimal(form_.GetText(IDC_WRITE_BITS));
    const int total = std::min(ClampedDifference(m, n), 31);
    pad_total_ = total;
    form_.SetText(IDC_PRE_PADDING, FormatDecimal(total));
    form_.SetText(IDC_POST_PADDING, "0");
    // The range goes first, because a position is kept inside the range in force when it is set.
    form_.SetSliderRange(0, total);
    form_.SetSliderPos(total);
    UpdateLayoutPreview();
}

// One rule for both padding edits: the partner gets the rest of the total,
// then the edited field is corrected when it lies outside 0 to the total.
static void ApplyPaddingRule(FormOperations& form, int total, int edited, int partner) {
    const std::string text = form.GetText(edited);
    const int typed = ParseDecimal(text);
    // With a total of 4, typing 3 gives the partner 1; typing 9 gives it 0 and corrects the field
    // to 4; typing -2 gives it 4 and corrects the field to 0. The two then add up to the total.
    const int value = std::max(typed, 0);
    form.SetText(partner, FormatDecimal(ClampedDifference(total, value)));
    if (value > total) form.SetText(edited, FormatDecimal(total));
    else if (typed < 0) form.SetText(edited, "0");
}

void TransformForm::OnKillFocusPrePadding() {
    ApplyPaddingRule(form_, pad_total_, IDC_PRE_PADDING, IDC_POST_PADDING);
    UpdateLayoutPreview();
}

void TransformForm::OnKillFocusPostPadding() {
    ApplyPaddingRule(form_, pad_total_, IDC_POST_PADDING, IDC_PRE_PADDING);
    UpdateLayoutPreview();
}

// The slider's position is the pre-padding, and the post-padding is the rest of the total.
void TransformForm::OnHScroll(unsigned code, unsigned thumb_position) {
    const int p = form_.GetSliderPos();
    switch (code) {
    case kScrollLineLeft:
        if (p > 0) form_.SetSliderPos(p - 1);
        break;
    case kScrollLineRight:
        if (p < pad_total_) form_.SetSliderPos(p + 1);
        break;
    case kScrollPageLeft: form_.SetSliderPos(std::max(p - 4, 0)); break;
    case kScrollPageRight: form_.SetSliderPos(std::min(p + 4, pad_total_)); break;
    case kScrollThumbPosition:
    case kScrollThumbTrack:
        // The platform keeps a position inside the range; so does the rule.
        form_.SetSliderPos(static_cast<int>(
            std::min<unsigned>(thumb_position, static_cast<unsigned>(pad_total_))));
        break;
    default: break;
    }
    // The position is read back after the move, so a scroll code not handled above still brings
    // the texts in line with the slider. With a total of 8, position 3 gives 3 and 5.
    const int q = std::clamp(form_.GetSliderPos(), 0, pad_total_);
    form_.SetText(IDC_PRE_PADDING, FormatDecimal(q));
    form_.SetText(IDC_POST_PADDING, FormatDecimal(pad_total_ - q));
    UpdateLayoutPreview();
}

void TransformForm::UpdateLayoutPreview() {
    const bool pad_with_zeros = form_.IsChecked(IDC_PAD_ZEROS);
    const int pre = ParseDecimal(form_.GetText(IDC_PRE_PADDING));
    const int n = ParseDecimal(form_.GetText(IDC_READ_BITS));
    const int m = ParseDecimal(form_.GetText(IDC_WRITE_BITS));
    // The number of lost bits depends on the widths alone, so a post-padding of 0 is enough to set
    // the mask boxes; the full count follows for the text.
    PreviewCounts counts = CountPreviewSymbols(n, m, pre, 0);
    EnableMaskBoxes(PreviewReadBits(n), counts.lost);
    const int post = ParseDecimal(form_.GetText(IDC_POST_PADDING));
    counts = CountPreviewSymbols(n, m, pre, post);
    form_.SetText(IDC_LAYOUT_PREVIEW,
                  PreviewText(counts, pad_with_zeros ? LayoutPad::kZeros : LayoutPad::kOnes));
}

// Enables only the boxes whose bits reach the output. Box 0 is the most significant bit, so lost
// bits are the first boxes: n = 16 with 8 lost enables boxes 8 to 15. Check states stay as they
// are.
void TransformForm::EnableMaskBoxes(int read_bits, int lost_bits) {
    const int n = PreviewReadBits(read_bits);
    const int lost = std::clamp(lost_bits, 0, n);
    for (int i = 0; i < kMaskBoxCount; ++i) form_.EnableControl(MaskBoxId(i), i >= lost && i < n);
}

// Sets disabled boxes too, so those that a wider read width enables later already have the chosen
// state.
void TransformForm::SetAllMaskBoxes(int state) {
    for (int i = 0; i < kMaskBoxCount; ++i) form_.SetCheck(MaskBoxId(i), state);
}

void TransformForm::OnMaskAllZeros() { SetAllMaskBoxes(0); }
void TransformForm::OnMaskAllOnes() { SetAllMaskBoxes(1); }
void TransformForm::OnPadFillChanged() { UpdateLayoutPreview(); }

// Enabling must end with UpdateLayoutPreview, which works out from the widths which mask boxes may
// be used again; disabling simply turns off all 32.
void TransformForm::EnableControls(bool enable) {
    for (int id : kBusyControlIds) form_.EnableControl(id, enable);
    if (enable) {
        UpdateLayoutPreview();
    } else {
        for (int i = 0; i < kMaskBoxCount; ++i) form_.EnableControl(MaskBoxId(i), false);
    }
}

}  // namespace skelvane
