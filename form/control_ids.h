// SPDX-License-Identifier: MIT
// Control ids of the main window. The form rules and every front end address
// the window's controls by these numbers alone; the engine knows no window.
#pragma once

namespace skelvane {

enum ControlId : int {
    IDC_STATIC = -1,

    IDC_INPUT_PATH = 1000,
    IDC_OUTPUT_PATH = 1001,
    IDC_OP_AND = 1007,
    IDC_MASK_ONES = 1008,
    IDC_BROWSE_INPUT = 1009,
    IDC_OP_OR = 1010,
    IDC_OP_XOR = 1011,
    IDC_READ_BITS = 1012,
    IDC_READ_8 = 1013,
    IDC_READ_16 = 1014,
    IDC_PRE_PADDING = 1015,
    IDC_POST_PADDING = 1016,
    IDC_PAD_ZEROS = 1017,
    IDC_PAD_ONES = 1018,
    IDC_PAD_SLIDER = 1019,
    IDC_BROWSE_OUTPUT = 1021,
    IDC_WRITE_BITS = 1022,
    IDC_WRITE_8 = 1023,
    IDC_WRITE_16 = 1024,
    IDC_READ_32 = 1025,
    IDC_WRITE_32 = 1026,
    IDC_PROGRESS = 1027,
    IDC_MANIPULATE = 1028,
    IDC_ABOUT = 1029,
    IDC_HELP_BUTTON = 1030,
    IDC_PROGRESS_LABEL = 1031,
    IDC_LAYOUT_PREVIEW = 1032,
    IDC_HELP_TEXT = 1034,
    IDC_HELP_TABS = 1035,
    IDC_INPUT_GROUP = 1036,
    IDC_MASK_BOX_FIRST = 1037,
    IDC_MASK_BOX_LAST = 1068,
    IDC_READ_BITS_SUFFIX = 1069,
    IDC_TRANSFORM_GROUP = 1070,
    IDC_MASK_LABEL = 1071,
    IDC_MASK_ZEROS = 1072,
    IDC_OP_LABEL = 1073,
    IDC_PADDING_LABEL = 1074,
    IDC_PRE_PADDING_LABEL = 1075,
    IDC_POST_PADDING_LABEL = 1076,
    IDC_PRE_BITS_LABEL = 1077,
    IDC_POST_BITS_LABEL = 1078,
    IDC_PAD_WITH_LABEL = 1079,
    IDC_OUTPUT_GROUP = 1080,
    IDC_WRITE_BITS_LABEL = 1081,
    IDC_WRITE_BITS_SUFFIX = 1082,
    IDC_READ_BITS_LABEL = 1083,
};

inline constexpr int kMaskBoxCount = 32;

// Resource ids of the windows, the picture and the icon.
enum ResourceId : int {
    IDI_MAIN = 128,
    IDD_SPLASH = 130,
    IDB_SPLASH = 133,
    IDD_HELP = 134,
    IDD_MAIN = 102,
};

constexpr int MaskBoxId(int index) { return IDC_MASK_BOX_FIRST + index; }

}  // namespace skelvane
