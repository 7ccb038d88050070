// SPDX-License-Identifier: MIT
// The help window's three pages of fixed text and their tab labels, in one
// platform-free place that every front end shows unchanged.
#pragma once

#include <string>

namespace skelvane {

// The help window's title.
inline constexpr const char* kHelpWindowCaption = "The Incredible-Homemade-Help System...";

inline constexpr int kHelpPageCount = 3;
inline constexpr int kHelpPageInputOutput = 0;
inline constexpr int kHelpPageMaskingPadding = 1;
inline constexpr int kHelpPageAbout = 2;

// The label of a page's tab; empty for a number that names no page.
inline const char* HelpTabLabel(int page) {
    switch (page) {
    case kHelpPageInputOutput: return "Input/Output";
    case kHelpPageMaskingPadding: return "Masking and Padding";
    case kHelpPageAbout: return "About";
    default: return "";
    }
}

// The About page shows each line centred; the other pages are left-aligned.
inline bool HelpPageCentred(int page) { return page == kHelpPageAbout; }

// A page's text, "\n" breaking lines; empty for a number that names no page.
inline std::string HelpPageText(int page) {
    std::string text;
    switch (page) {
    case kHelpPageInputOutput:
        text =
            "Input File:\n\tThe input file is read 'n' bits at a time (you can specify 'n'). "
            "These bits are sent on to the Bit Mask (see Masking). ";
        text +=
            "Note that the number of bits you read from the file will determine the "
            "length of the bit mask.\n\n";
        text +=
            "Output File:\n\tThe output file is written 'm' bits at a time (you can "
            "specify 'm' as 8-, 16- and 32-bit). Note that the 'n' bits from the input "
            "file are masked and padded (see Masking and Padding) before being written "
            "out to the output file.";
        break;
    case kHelpPageMaskingPadding:
        text =
            "Masking:\n\tThe bit mask allows you to apply a logical AND, OR or XOR mask to "
            "the bits from the input file. The length of the bit mask is determined by "
            "the number of bits you are reading from the input file. ";
        text +=
            "If no masking is desired, simply set the mask to all 1's and choose an AND "
            "mask since this has no effect.\n";
        text +=
            "\nPadding:\n\tIf you are reading in fewer bits that you are writting, the "
            "input bits must be padded out. This can be done with either 0's or 1's and "
            "you can choose how many padding bits come before/after the input bits. ";
        text +=
            "Note that the number of padding bits is determined by the difference "
            "between the number of input bits and the number of output bits.\n";
        text +=
            "\tIf there are fewer output bits that there are input bits, the input bit "
            "patten loses it's most significant (left-hand) bits until it is the right "
            "length.";
        break;
    case kHelpPageAbout:
        text =
            "\n\n----------------------------------------------------\n"
            "-------=[        Skelvane  (v1.0)        ]=-------\n"
            "----------------------------------------------------\n\n";
        text +=
            "Copyright (c) 1999 the Skelvane developers\n"
            "Written at home in 1999, in C++ with a compiler and a resource editor\n\n";
        text +=
            "E-mail:  skelvane@example.org\n"
            "Web:  https://www.example.org/skelvane/\n\n\n\n\n\n";
        text +=
            "This program is free to use and may be passed on to others as long as it "
            "is passed on whole and unchanged, free of charge, with this text; it comes "
            "with no warranty of any kind.";
        break;
    default: break;
    }
    return text;
}

}  // namespace skelvane
