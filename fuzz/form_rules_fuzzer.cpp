// SPDX-License-Identifier: MIT
// The form rules under any sequence of the main window's events, with any
// text typed or pasted into the edits: after each event, the values that a
// run will take must lie inside the ranges the transform relies on, the
// preview must show them, the mask boxes must keep their check states, and
// no control outside the window's ids may ever be addressed.
//
// Input: one mode byte, then events of one opcode byte and their arguments.
// In the window's own mode a button click first takes the focus from the
// edit that holds it, as the dialog manager does; in the raw mode handlers
// are called in any order, and only the properties that hold for any order
// are checked.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/compute/decimal_text.h"
#include "form/control_ids.h"
#include "form/transform_form.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/recording_form.h"

namespace {

using namespace skelvane;
using skelvane::testing::RecordingForm;

const std::set<int>& WindowIds() {
    static const std::set<int> ids = [] {
        std::set<int> s = {
            IDC_INPUT_PATH,      IDC_OUTPUT_PATH,       IDC_OP_AND,
            IDC_MASK_ONES,       IDC_BROWSE_INPUT,      IDC_OP_OR,
            IDC_OP_XOR,          IDC_READ_BITS,         IDC_READ_8,
            IDC_READ_16,         IDC_PRE_PADDING,       IDC_POST_PADDING,
            IDC_PAD_ZEROS,       IDC_PAD_ONES,          IDC_PAD_SLIDER,
            IDC_BROWSE_OUTPUT,   IDC_WRITE_BITS,        IDC_WRITE_8,
            IDC_WRITE_16,        IDC_READ_32,           IDC_WRITE_32,
            IDC_PROGRESS,        IDC_MANIPULATE,        IDC_ABOUT,
            IDC_HELP_BUTTON,     IDC_PROGRESS_LABEL,    IDC_LAYOUT_PREVIEW,
            IDC_INPUT_GROUP,     IDC_READ_BITS_SUFFIX,  IDC_TRANSFORM_GROUP,
            IDC_MASK_LABEL,      IDC_MASK_ZEROS,        IDC_OP_LABEL,
            IDC_PADDING_LABEL,   IDC_PRE_PADDING_LABEL, IDC_POST_PADDING_LABEL,
            IDC_PRE_BITS_LABEL,  IDC_POST_BITS_LABEL,   IDC_PAD_WITH_LABEL,
            IDC_OUTPUT_GROUP,    IDC_WRITE_BITS_LABEL,  IDC_WRITE_BITS_SUFFIX,
            IDC_READ_BITS_LABEL,
        };
        for (int i = 0; i < kMaskBoxCount; ++i) s.insert(MaskBoxId(i));
        return s;
    }();
    return ids;
}

const int kEdits[] = {IDC_READ_BITS, IDC_PRE_PADDING, IDC_POST_PADDING};
const int kReadPresets[] = {IDC_READ_8, IDC_READ_16, IDC_READ_32};
const int kWritePresets[] = {IDC_WRITE_8, IDC_WRITE_16, IDC_WRITE_32};

// The preview as the window's help describes it, built independently of the
// rules: pre-padding, lost bits, kept bits, post-padding, one symbol a bit.
std::string ExpectedPreview(int n, int m, int pre, int post, bool zeros) {
    const int lost = n > m ? n - m : 0;
    const int kept = n < m ? n : m;
    std::string symbols = std::string(pre, zeros ? '0' : '1') + std::string(lost, 'x') +
                          std::string(kept, 'X') + std::string(post, zeros ? '0' : '1');
    std::string text;
    for (char c : symbols) {
        if (!text.empty()) text += ' ';
        text += c;
    }
    return text;
}

class Harness {
public:
    explicit Harness(bool raw) : raw_(raw), rules_(form_) {
        // The template's state, which the initialisation leaves in place.
        form_.texts[IDC_LAYOUT_PREVIEW] = ExpectedPreview(16, 16, 0, 0, true);
        for (int i = 16; i < kMaskBoxCount; ++i) form_.enabled[MaskBoxId(i)] = false;
        rules_.InitialiseSettings();
        for (int i = 0; i < kMaskBoxCount; ++i) box_checks_[i] = 1;
        Check("start");
    }

    void Step(skelvane::fuzz::FuzzInput& in) {
        const uint8_t opcode = in.Byte();
        switch (opcode % 10) {
        case 0: Type(in); break;
        case 1: LeaveEdit(in); break;
        case 2: Click(kReadPresets[in.Byte() % 3]); break;
        case 3: Click(kWritePresets[in.Byte() % 3]); break;
        case 4: Scroll(in); break;
        case 5: Click(in.Byte() % 2 ? IDC_MASK_ONES : IDC_MASK_ZEROS); break;
        case 6: PadFill(in); break;
        case 7: Run(in); break;
        case 8: AnyCommand(in); break;
        case 9: ToggleBox(in); break;
        }
        Check("opcode " + std::to_string(opcode % 10));
        // A busy form is checked once: the raw mode may call rules on it next.
        busy_ = false;
    }

private:
    // Text typed or pasted into an edit: replaced whole or appended to.
    void Type(skelvane::fuzz::FuzzInput& in) {
        const uint8_t how = in.Byte();
        const int edit = kEdits[how % 3];
        if (!raw_ && focus_ != edit) MoveFocus(edit);
        const std::string text = in.Text(40);
        if (how & 4) form_.texts[edit] += text;
        else form_.texts[edit] = text;
        if (edit == IDC_READ_BITS) read_checked_ = false;
        else padding_split_ = false;
        preview_current_ = false;
    }

    void LeaveEdit(skelvane::fuzz::FuzzInput& in) {
        if (raw_) {
            const int edit = kEdits[in.Byte() % 3];
            rules_.OnCommand(edit, Notification::KillFocus);
            AfterRuleOf(edit);
        } else {
            MoveFocus(0);
        }
    }

    // The focus moves to `to` (0: a control without a rule): the edit that
    // loses it runs its rule.
    void MoveFocus(int to) {
        const int from = focus_;
        focus_ = to;
        if (from == 0 || from == to) return;
        rules_.OnCommand(from, Notification::KillFocus);
        AfterRuleOf(from);
    }

    void AfterRuleOf(int edit) {
        if (edit == IDC_READ_BITS) read_checked_ = true;
        padding_split_ = true;
        preview_current_ = true;
    }

    // What a handled click leaves behind: the mask buttons set every box;
    // the other buttons recalculate or redraw the padding and the preview.
    void AfterClickOf(int id) {
        if (id == IDC_MASK_ONES || id == IDC_MASK_ZEROS) {
            for (int& c : box_checks_) c = id == IDC_MASK_ONES ? 1 : 0;
            return;
        }
        if (id == IDC_READ_8 || id == IDC_READ_16 || id == IDC_READ_32) read_checked_ = true;
        padding_split_ = true;
        preview_current_ = true;
    }

    // A button click: the button takes the focus first, then its rule runs.
    void Click(int id) {
        if (!raw_) MoveFocus(0);
        const bool handled = rules_.OnCommand(id, Notification::Clicked);
        FUZZ_CHECK(handled, "a rule's button was not handled: " + std::to_string(id));
        AfterClickOf(id);
    }

    // The slider takes no focus: an edit may still hold unchecked text.
    void Scroll(skelvane::fuzz::FuzzInput& in) {
        const uint8_t form = in.Byte();
        const unsigned code = (form & 1) ? in.U32() : form % 10;
        const unsigned thumb = (form & 2) ? in.U32() : in.Byte() % 40;
        rules_.OnHScroll(code, thumb);
        padding_split_ = true;
        preview_current_ = true;
    }

    // The radio group has moved its check before the click arrives; in the
    // raw mode the two radios may hold any states.
    void PadFill(skelvane::fuzz::FuzzInput& in) {
        const uint8_t which = in.Byte();
        if (raw_) {
            form_.checks[IDC_PAD_ZEROS] = in.SignedByte();
            form_.checks[IDC_PAD_ONES] = in.SignedByte();
        } else {
            form_.checks[IDC_PAD_ZEROS] = which % 2 == 0;
            form_.checks[IDC_PAD_ONES] = which % 2 == 1;
        }
        Click(which % 2 ? IDC_PAD_ONES : IDC_PAD_ZEROS);
    }

    // The busy state of a run around "&Manipulate": everything disabled,
    // then enabled again, which rebuilds the preview.
    void Run(skelvane::fuzz::FuzzInput& in) {
        const uint8_t how = in.Byte();
        if (!raw_) MoveFocus(0);
        if (raw_ && (how & 1)) {
            rules_.EnableControls((how & 2) != 0);
            busy_ = (how & 2) == 0;
            return;
        }
        rules_.EnableControls(false);
        busy_ = true;
        Check("busy");
        rules_.EnableControls(true);
        busy_ = false;
        preview_current_ = true;
    }

    // Any notification of any id: controls without a rule are refused.
    void AnyCommand(skelvane::fuzz::FuzzInput& in) {
        const int id = 990 + static_cast<int>(in.Byte());
        const bool kill_focus = raw_ && (in.Byte() & 1);
        if (!raw_) MoveFocus(0);
        const bool handled =
            rules_.OnCommand(id, kill_focus ? Notification::KillFocus : Notification::Clicked);
        if (!handled) return;
        if (kill_focus) {
            AfterRuleOf(id);
            return;
        }
        AfterClickOf(id);
    }

    // A click on a mask box: the platform flips an enabled box; no rule runs.
    void ToggleBox(skelvane::fuzz::FuzzInput& in) {
        const int i = in.Byte() % kMaskBoxCount;
        if (!raw_ && (busy_ || !form_.IsEnabled(MaskBoxId(i)))) return;
        if (!raw_) MoveFocus(0);
        box_checks_[i] = box_checks_[i] ? 0 : 1;
        form_.checks[MaskBoxId(i)] = box_checks_[i];
    }

    void Check(const std::string& event) {
        const std::string where = " after " + event;
        for (int id : form_.touched_ids)
            FUZZ_CHECK(WindowIds().count(id) == 1,
                       "control outside the window: " + std::to_string(id) + where);
        form_.touched_ids.clear();

        const std::string write_text = form_.texts[IDC_WRITE_BITS];
        FUZZ_CHECK(write_text == "8" || write_text == "16" || write_text == "32",
                   "write width " + write_text + where);
        const int m = ParseDecimal(write_text);
        const int total = rules_.pad_total();
        FUZZ_CHECK(total >= 0, "negative padding total" + where);
        FUZZ_CHECK(form_.slider_min == 0 && form_.slider_max == total, "slider range" + where);
        FUZZ_CHECK(form_.slider_pos >= 0 && form_.slider_pos <= total, "slider position" + where);
        for (int i = 0; i < kMaskBoxCount; ++i)
            FUZZ_CHECK(form_.GetCheck(MaskBoxId(i)) == box_checks_[i],
                       "mask box check changed" + where);
        form_.touched_ids.clear();

        const std::string preview = form_.texts[IDC_LAYOUT_PREVIEW];
        FUZZ_CHECK(preview.size() <= 63, "preview longer than 32 symbols" + where);
        for (size_t i = 0; i < preview.size(); ++i) {
            const char c = preview[i];
            const bool ok = i % 2 ? c == ' ' : (c == '0' || c == '1' || c == 'x' || c == 'X');
            FUZZ_CHECK(ok, "preview symbol '" + preview + "'" + where);
        }
        FUZZ_CHECK(preview.empty() || preview.size() % 2 == 1, "preview ends in a blank" + where);

        if (busy_) {
            for (int i = 0; i < kMaskBoxCount; ++i)
                FUZZ_CHECK(!form_.IsEnabled(MaskBoxId(i)), "mask box enabled while busy" + where);
            FUZZ_CHECK(!form_.IsEnabled(IDC_MANIPULATE) && !form_.IsEnabled(IDC_READ_BITS),
                       "form enabled while busy" + where);
        }
        if (raw_) return;

        const int n = ParseDecimal(form_.texts[IDC_READ_BITS]);
        if (read_checked_) {
            FUZZ_CHECK(n >= 1 && n <= 32, "read width " + std::to_string(n) + where);
            FUZZ_CHECK(total == (m > n ? m - n : 0), "padding total" + where);
        }
        const int pre = ParseDecimal(form_.texts[IDC_PRE_PADDING]);
        const int post = ParseDecimal(form_.texts[IDC_POST_PADDING]);
        if (padding_split_) {
            FUZZ_CHECK(
                pre >= 0 && pre <= total && post >= 0 && post <= total && pre + post == total,
                "padding split " + std::to_string(pre) + "+" + std::to_string(post) + " of " +
                    std::to_string(total) + where);
        }
        if (read_checked_ && padding_split_ && preview_current_ && !busy_) {
            const bool zeros = form_.checks[IDC_PAD_ZEROS] != 0;
            FUZZ_CHECK(preview == ExpectedPreview(n, m, pre, post, zeros),
                       "preview '" + preview + "'" + where);
            FUZZ_CHECK(preview.size() == 2 * static_cast<size_t>(n > m ? n : m) - 1,
                       "preview length" + where);
            const int lost = n > m ? n - m : 0;
            for (int i = 0; i < kMaskBoxCount; ++i)
                FUZZ_CHECK(form_.IsEnabled(MaskBoxId(i)) == (i >= lost && i < n),
                           "mask box " + std::to_string(i) + " enabled state" + where);
        }
    }

    bool raw_;
    RecordingForm form_;
    TransformForm rules_;
    int box_checks_[kMaskBoxCount] = {};
    int focus_ = 0;
    bool read_checked_ = true;
    bool padding_split_ = true;
    bool preview_current_ = true;
    bool busy_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    skelvane::fuzz::FuzzInput in(data, size);
    Harness harness((in.Byte() & 1) != 0);
    // Bounded, so that a long input cannot make one run slow.
    for (int events = 0; !in.empty() && events < 400; ++events) harness.Step(in);
    return 0;
}
