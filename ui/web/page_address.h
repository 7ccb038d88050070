// SPDX-License-Identifier: MIT
// The page's settings in its address and as a command line: the fragment
// (#r=12&w=16&...) names each setting by the command-line program's option,
// an address's fragment is typed into the form through its rules, and the
// command line that does what a run of the form does is shown beside it.
#pragma once

#include <string>

#include "ui/web/web_page.h"

namespace skelvane::web {

// The fragment of the form's settings as a run would take them now, without
// the '#': r, w, m (the mask's n bits, the first the group's most
// significant), o, p, pre and post.
std::string SettingsFragment(FormOperations& form);

// The command line of `quorril-cli` that writes what a run of the form
// writes: the options that differ from the program's defaults, then the
// input's and the output's names as the edits hold them, quoted for a shell
// where they need it.
std::string CommandLine(FormOperations& form);

// Sets the form from a fragment (with or without its '#') as a user would:
// each setting typed into its edit and the edit left, or its radio button or
// mask box clicked, in the order the form's layout reads them (the widths,
// then the padding, the mask, the operation and the padding bit). A setting
// the rules refuse ends as the rules leave it; names the form does not have
// are passed over. Options are taken by their short or long names.
void ApplyFragment(WebPage& page, const std::string& fragment);

}  // namespace skelvane::web
