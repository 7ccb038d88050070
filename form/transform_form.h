// SPDX-License-Identifier: MIT
// The folder form/: the window's side of the engine, shared by every front
// end. It holds the form-operations interface (FormOperations), the control
// ids, the form rules here, the settings read from the window and the
// window's run (TransformRun: the progress on the form, the warning box). Its
// files include the standard library, the engine and form/: no window
// system's header, and nothing of ui/ or app/.
//
// The main window's form rules: the read-width check, the width presets, the
// padding total and its split by typing or by the slider, the layout preview,
// the mask boxes and the busy state. Every front end routes its events here;
// the rules reach the controls only through FormOperations.
#pragma once

#include <array>
#include <string>

#include "form/control_ids.h"
#include "form/form_operations.h"

namespace skelvane {

// Scroll codes of a slider event.
enum ScrollCode : unsigned {
    kScrollLineLeft = 0,
    kScrollLineRight = 1,
    kScrollPageLeft = 2,
    kScrollPageRight = 3,
    kScrollThumbPosition = 4,
    kScrollThumbTrack = 5,
    kScrollLeft = 6,
    kScrollRight = 7,
    kScrollEnd = 8,
};

// The controls of the busy state, in the order they are switched.
inline constexpr std::array<int, 40> kBusyControlIds = {
    IDC_INPUT_PATH,
    IDC_OUTPUT_PATH,
    IDC_READ_BITS,
    IDC_PRE_PADDING,
    IDC_POST_PADDING,
    IDC_BROWSE_INPUT,
    IDC_BROWSE_OUTPUT,
    IDC_MASK_ZEROS,
    IDC_MASK_ONES,
    IDC_READ_8,
    IDC_READ_16,
    IDC_READ_32,
    IDC_WRITE_8,
    IDC_WRITE_16,
    IDC_WRITE_32,
    IDC_HELP_BUTTON,
    IDC_ABOUT,
    IDC_MANIPULATE,
    IDC_OP_AND,
    IDC_OP_OR,
    IDC_OP_XOR,
    IDC_PAD_ZEROS,
    IDC_PAD_ONES,
    IDC_PAD_SLIDER,
    IDC_INPUT_GROUP,
    IDC_READ_BITS_LABEL,
    IDC_READ_BITS_SUFFIX,
    IDC_TRANSFORM_GROUP,
    IDC_MASK_LABEL,
    IDC_OP_LABEL,
    IDC_PADDING_LABEL,
    IDC_PRE_PADDING_LABEL,
    IDC_POST_PADDING_LABEL,
    IDC_PRE_BITS_LABEL,
    IDC_POST_BITS_LABEL,
    IDC_PAD_WITH_LABEL,
    IDC_OUTPUT_GROUP,
    IDC_WRITE_BITS_LABEL,
    IDC_WRITE_BITS_SUFFIX,
    IDC_LAYOUT_PREVIEW,
};

// Notifications of a control that the event table binds.
enum class Notification { Clicked, KillFocus };

class TransformForm {
public:
    explicit TransformForm(FormOperations& form) : form_(form) {}

    // The starting settings, in their order: padding total, the four texts,
    // AND, 0's, the slider's range and position, all mask boxes checked.
    void InitialiseSettings();

    // The event table's entries for the rules: routes a notification of a
    // control to its handler. Returns false when no rule handles it.
    bool OnCommand(int id, Notification notification);

    void OnKillFocusReadBits();
    void OnReadBits8();
    void OnReadBits16();
    void OnReadBits32();
    void OnWriteBits8();
    void OnWriteBits16();
    void OnWriteBits32();
    void OnKillFocusPrePadding();
    void OnKillFocusPostPadding();
    void OnHScroll(unsigned code, unsigned thumb_position);
    void RecalcPadding();

    void UpdateLayoutPreview();
    void EnableMaskBoxes(int read_bits, int lost_bits);
    void SetAllMaskBoxes(int state);
    void OnMaskAllZeros();
    void OnMaskAllOnes();
    void OnPadFillChanged();

    // The busy state of a run: the form's 40 controls, then the mask boxes.
    void EnableControls(bool enable);

    int pad_total() const { return pad_total_; }

private:
    void ApplyReadPreset(const char* text);
    void ApplyWritePreset(const char* text);

    FormOperations& form_;
    int pad_total_ = 0;
};

// The layout preview line: "0 "/"1 " per padding bit, "x " per lost bit,
// "X " per kept bit, without the last blank. The read width is taken as
// 1 to 32 for it.
std::string LayoutPreviewText(int read_bits, int write_bits, int pre_padding, int post_padding,
                              bool pad_with_zeros);

// The padding kinds of a layout line. Sign padding (the command line's and
// the library's, not the form's) shows "s " per pre-padding bit, a copy of
// the group's top bit, and "0 " per post-padding bit.
enum class LayoutPad { kZeros, kOnes, kSign };
std::string LayoutPreviewText(int read_bits, int write_bits, int pre_padding, int post_padding,
                              LayoutPad pad);

// The read width that the preview and the mask boxes use: n brought into 1..32.
int PreviewReadBits(int read_bits);

}  // namespace skelvane
