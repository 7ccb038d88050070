// SPDX-License-Identifier: MIT
// The page's settings in its address and as a command line: the fragment
// (#r=12&w=16&...) names each setting by the command-line program's option,
// an address's fragment is typed into the form through its rules, and the
// command line that does what a run of the form does is shown beside it.
#pragma once

#include <string>

#include "ui/web/page_settings.h"
#include "ui/web/web_page.h"

namespace skelvane::web {

// The fragment of the form's settings as a run would take them now, without
// the '#': r, w, m (the mask's n bits, the first the group's most
// significant), o, p, pre and post; then the panel's settings that are
// given (format, fields, bit-order, input-order, unit-order, skip, count),
// and p=sign for its sign padding.
std::string SettingsFragment(FormOperations& form, const PanelSettings& panel);

// The command line of `quorril-cli` that writes what a run of the form
// writes: the options that differ from the program's defaults, then the
// input's and the output's names as the edits hold them, quoted for a shell
// where they need it. With a record the read width is the record's, the
// mask is given where it is not all ones and the padding by --post alone.
std::string CommandLine(FormOperations& form, const PanelSettings& panel);

// Sets the form from a fragment (with or without its '#') as a user would:
// each setting typed into its edit and the edit left, or its radio button or
// mask box clicked, in the order the form's layout reads them (the widths,
// then the padding, the mask, the operation and the padding bit). A setting
// the rules refuse ends as the rules leave it; names the form does not have
// are passed over. Options are taken by their short or long names. The
// panel takes the fragment's panel settings as they are given (a choice
// of a list the panel does not have is passed over) and p=sign; it is
// back at its defaults for a fragment that has none of them.
void ApplyFragment(WebPage& page, PanelSettings& panel, const std::string& fragment);

}  // namespace skelvane::web
