// SPDX-License-Identifier: MIT
#include "ui/common/dialog_template.h"

#include <array>
#include <cctype>

#include "form/control_ids.h"

namespace skelvane::ui {

namespace {

// Builds the main window's control table and reads the ampersand markup in captions.
// MainWindowTemplate hands out one shared table, which BuildMainWindowTemplate fills on the first
// call. The order of the rows carries meaning: Tab follows it, a group runs from one kGroup row to
// the next, and a label's access key leads to the tab stop after it. CaptionText and AccessKey
// scan the same markup, one for display and one for the key, so their ampersand rules must stay in
// step.
constexpr std::array<int, kMaskBoxCount> kMaskBoxX = {
    40,  52,  63,  75,  87,  98,  109, 121, 133, 145, 156, 167, 179, 190, 201, 213,
    225, 237, 249, 261, 272, 283, 295, 307, 318, 329, 341, 353, 364, 375, 387, 399,
};

DialogTemplate BuildMainWindowTemplate() {
    using K = ControlKind;
    constexpr unsigned T = kTabStop, G = kGroup, D = kDisabled, B = kBorder, N = kNumber,
                       C = kCentre, R = kReadOnly, H = kAutoHScroll, E = kStaticEdge;
    DialogTemplate t{"Skelvane  -  v1.0", 415, 206, {}};
    auto add = [&t](int id, K kind, const char* caption, int x, int y, int w, int h,
                    unsigned styles) {
        t.controls.push_back({id, kind, caption, x, y, w, h, styles});
    };
    add(IDC_INPUT_GROUP, K::GroupBox, "&Input File", 3, 3, 409, 48, 0);
    add(IDC_INPUT_PATH, K::Edit, "", 8, 15, 399, 12, B | T | H);
    add(IDC_BROWSE_INPUT, K::PushButton, "Browse", 368, 29, 39, 11, T);
    add(IDC_READ_BITS_LABEL, K::Label, "&Read file", 8, 36, 31, 8, G);
    add(IDC_READ_BITS, K::Edit, "", 39, 34, 32, 12, B | T | N | C | H);
    add(IDC_READ_BITS_SUFFIX, K::Label, "bit(s) at a time", 75, 36, 48, 8, G);
    add(IDC_READ_8, K::PushButton, "8 (byte)", 129, 34, 30, 12, T);
    add(IDC_READ_16, K::PushButton, "16 (word)", 161, 34, 35, 12, T);
    add(IDC_READ_32, K::PushButton, "32 (dword)", 198, 34, 38, 12, T);
    add(IDC_TRANSFORM_GROUP, K::GroupBox, "Bit Transformation", 3, 52, 409, 81, 0);
    add(IDC_MASK_LABEL, K::Label, "Bit &mask:", 8, 64, 30, 8, G);
    // Boxes 0 to 15 start enabled and 16 to 31 disabled, yet all keep their tab stop: Tab passes
    // over a box only while it is not live.
    for (int i = 0; i < kMaskBoxCount; ++i)
        add(MaskBoxId(i), K::CheckBox, "", kMaskBoxX[i], 64, 8, 8, i < 16 ? T : T | D);
    add(IDC_MASK_ZEROS, K::PushButton, "Reset mask to all &0's", 250, 75, 77, 13, T);
    add(IDC_MASK_ONES, K::PushButton, "Reset mask to all &1's", 331, 75, 76, 13, T);
    add(IDC_OP_LABEL, K::Label, "Mas&k is a logical:", 8, 79, 55, 8, G);
    // The group runs from here to the Padding label, so arrow keys circle AND, OR and XOR; kGroup
    // on OR would cut AND off.
    add(IDC_OP_AND, K::RadioButton, "AND", 70, 79, 31, 8, G | T);
    add(IDC_OP_OR, K::RadioButton, "OR", 103, 79, 28, 8, T);
    add(IDC_OP_XOR, K::RadioButton, "XOR", 134, 79, 30, 8, T);
    add(IDC_PADDING_LABEL, K::Label, "Padding:", 8, 93, 29, 8, G);
    add(IDC_PRE_PADDING_LABEL, K::Label, "&Pre-padding:", 26, 105, 42, 8, G);
    add(IDC_PRE_PADDING, K::Edit, "", 71, 103, 32, 12, B | T | N | C | H);
    add(IDC_PRE_BITS_LABEL, K::Label, "bits", 105, 105, 15, 8, G);
    add(IDC_POST_PADDING_LABEL, K::Label, "P&ost-padding:", 26, 118, 45, 8, G);
    add(IDC_POST_PADDING, K::Edit, "", 71, 116, 32, 12, B | T | N | C | H);
    add(IDC_POST_BITS_LABEL, K::Label, "bits", 105, 118, 15, 8, G);
    add(IDC_PAD_WITH_LABEL, K::Label, "Pa&d with:", 131, 93, 32, 8, G);
    add(IDC_PAD_ZEROS, K::RadioButton, "0's", 149, 105, 27, 8, G | T);
    add(IDC_PAD_ONES, K::RadioButton, "1's", 149, 118, 27, 8, T);
    add(IDC_PAD_SLIDER, K::HorizontalScrollBar, "", 191, 104, 216, 10, G);
    add(IDC_LAYOUT_PREVIEW, K::CentredLabel, "X X X X X X X X X X X X X X X X", 191, 117, 216, 10,
        G | C | E);
    add(IDC_OUTPUT_GROUP, K::GroupBox, "&Output File", 3, 135, 409, 48, 0);
    add(IDC_OUTPUT_PATH, K::Edit, "", 8, 146, 399, 12, B | T | H);
    add(IDC_BROWSE_OUTPUT, K::PushButton, "Browse", 368, 161, 39, 11, T);
    add(IDC_WRITE_BITS_LABEL, K::Label, "&Write file", 8, 168, 31, 8, G);
    // With no tab stop here, access key W passes over this box and lands on the "8 (byte)" button.
    add(IDC_WRITE_BITS, K::Edit, "", 39, 166, 32, 12, B | R | N | C | H);
    add(IDC_WRITE_BITS_SUFFIX, K::Label, "bit(s) at a time", 75, 168, 48, 8, G);
    add(IDC_WRITE_8, K::PushButton, "8 (byte)", 129, 166, 30, 12, T);
    add(IDC_WRITE_16, K::PushButton, "16 (word)", 161, 166, 35, 12, T);
    add(IDC_WRITE_32, K::PushButton, "32 (dword)", 198, 166, 38, 12, T);
    add(IDC_HELP_BUTTON, K::PushButton, "&Help", 3, 187, 51, 16, T);
    add(IDC_ABOUT, K::PushButton, "&About", 58, 187, 51, 16, T);
    add(IDC_PROGRESS_LABEL, K::Label, "Generating output file...", 115, 185, 157, 8, G | D);
    add(IDC_PROGRESS, K::ProgressBar, "Progress1", 115, 194, 226, 9, B | D);
    add(IDC_MANIPULATE, K::PushButton, "&Manipulate", 346, 187, 66, 16, T);
    add(IDC_STATIC, K::EtchedVerticalLine, "", 223, 62, 1, 12, 0);
    add(IDC_STATIC, K::EtchedVerticalLine, "", 131, 62, 1, 12, 0);
    add(IDC_STATIC, K::EtchedVerticalLine, "", 327, 62, 1, 12, 0);
    return t;
}

}  // namespace

const DialogTemplate& MainWindowTemplate() {
    // Built on first use and constant afterwards, so every caller shares the same table by
    // reference.
    static const DialogTemplate table = BuildMainWindowTemplate();
    return table;
}

std::string CaptionText(const std::string& caption) {
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        // Skipping the ampersand copies the next character as it stands, so "A&&B" gives "A&B"; an
        // ampersand at the very end marks nothing and is kept.
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        out += caption[i];
    }
    return out;
}

char AccessKey(const std::string& caption) {
    // Stops before the last character, since a marker needs one after it; i + 1 also avoids size()
    // - 1 wrapping round on an empty caption.
    for (size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&') continue;
        // Both halves of a pair are passed over, or the second would be read as a marker: "A&&B"
        // has no key, not B.
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        // The cast matters because toupper is undefined for negative values other than EOF, and a
        // plain char may be negative.
        return static_cast<char>(std::toupper(static_cast<unsigned char>(caption[i + 1])));
    }
    return 0;
}

}  // namespace skelvane::ui
