// SPDX-License-Identifier: MIT
// The folder ui/common/: what the front ends share and nothing else: the
// dialog templates (here), the help window's texts and the names the
// controls give assistive technology. Its files include the standard
// library, form/ and the engine: no window system's header, and nothing of
// the front ends.
//
// Dialog templates as data: the window's attributes and its control table in
// creation order, with places and sizes in dialog units. The desktop windows
// are built from these tables by DialogWindow.
#pragma once

#include <string>
#include <vector>

namespace skelvane::ui {

enum class ControlKind {
    GroupBox,
    Edit,
    PushButton,
    Label,
    CentredLabel,
    CheckBox,
    RadioButton,
    HorizontalScrollBar,
    ProgressBar,
    EtchedVerticalLine,
};

// The kinds that show a caption and take no input: a label hands the focus
// to the control after it.
constexpr bool IsStatic(ControlKind kind) {
    return kind == ControlKind::Label || kind == ControlKind::CentredLabel ||
           kind == ControlKind::GroupBox;
}

// The kinds that can hold the keyboard focus.
constexpr bool CanFocus(ControlKind kind) {
    return kind == ControlKind::Edit || kind == ControlKind::PushButton ||
           kind == ControlKind::CheckBox || kind == ControlKind::RadioButton;
}

// Style letters of the control table.
enum Style : unsigned {
    kTabStop = 1u << 0,      // T: reached by the Tab key
    kGroup = 1u << 1,        // G: starts a new group
    kDisabled = 1u << 2,     // D: disabled when created
    kBorder = 1u << 3,       // B: thin border
    kNumber = 1u << 4,       // N: typed digits only
    kCentre = 1u << 5,       // C: text centred
    kReadOnly = 1u << 6,     // R: read-only
    kAutoHScroll = 1u << 7,  // H: text scrolls sideways
    kStaticEdge = 1u << 8,   // E: sunken static edge
};

struct ControlRecord {
    int id;
    ControlKind kind;
    std::string caption;
    int x, y, w, h;  // dialog units
    unsigned styles;

    bool Has(Style style) const { return (styles & style) != 0; }
};

struct DialogTemplate {
    std::string caption;
    int w, h;  // dialog units
    std::vector<ControlRecord> controls;
};

// The main window: "Skelvane  -  v1.0", 415 x 206 units, 78 controls.
const DialogTemplate& MainWindowTemplate();

// The caption without its access-key ampersand, and the access key itself
// (upper case), or 0 when the caption has none. "&&" stands for one "&".
std::string CaptionText(const std::string& caption);
char AccessKey(const std::string& caption);

}  // namespace skelvane::ui
