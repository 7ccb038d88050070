// SPDX-License-Identifier: MIT
// The page's panel of the command line's other settings, beside the form: a
// record (a named format or a fields string), the bit, input and unit
// orders, sign padding and the input's byte range. The form's settings and
// the panel's are taken together through the engine's TakeRunOptions, so
// that the engine decides what a run may take and words each fault; the
// run, the peek, the address and the command line follow that setup.
#pragma once

#include <optional>
#include <string>

#include "engine/compute/run_options.h"
#include "form/form_operations.h"

namespace skelvane::web {

// The panel's settings as the user set them: texts as typed or chosen,
// empty for a setting not given (its default). `sign` pads with copies of
// the sign bit in place of the form's 0's or 1's.
struct PanelSettings {
    std::string format;
    std::string fields;
    std::string bit_order;
    std::string input_order;
    std::string unit_order;
    bool sign = false;
    std::string skip;
    std::string count;

    // Nothing given: the form's settings alone.
    bool Plain() const;
    // Sets one by its address name ("format", "fields", "bit-order",
    // "input-order", "unit-order", "skip", "count"; "sign" 1 or 0); false for
    // another name.
    bool Set(const std::string& name, const std::string& value);
};

// The form's settings as a run would take them now, with the padding above
// the group.
struct FormSettings {
    TransformSettings settings;
    int pre = 0;
    bool pad_ones = false;
};
FormSettings ReadForm(FormOperations& form);

// The settings taken and checked: the setup, or the first fault.
struct PageSetup {
    RunOptions options;
    std::optional<RunSetup> setup;
    std::optional<SettingFault> fault;
    bool record() const { return setup && setup->records.has_value(); }
};

// The form's and the panel's settings through TakeRunOptions. With a record
// the form's read width is not given (the record's fields set it), its
// mask only where it is not all ones, and its post-padding only where it
// is not 0 (the rest of the padding total goes above the field).
PageSetup TakePageSettings(FormOperations& form, const PanelSettings& panel);

// A fault as the page shows it: "fields: '12,40s' has '40s' at 3: ...".
std::string FaultText(const SettingFault& fault);

// The panel's part of the address's fragment ("&format=...&skip=4K"), its
// values percent-encoded; empty for a plain panel.
std::string PanelFragment(const PanelSettings& panel);
// The panel's options of the command line (" --format mipi-raw12 ...").
std::string PanelOptions(const PanelSettings& panel);

// Checked options as the text that goes to the run's worker, and the setup
// of that text in the worker (nothing for a text that does not check).
std::string OptionsText(const RunOptions& options);
std::optional<RunSetup> SetupOfText(const std::string& text);

// A value of a fragment, its %XX decoded; and a text encoded for one.
std::string PercentDecoded(const std::string& text);
std::string PercentEncoded(const std::string& text);

// A name as one word of a POSIX shell.
std::string ShellWord(const std::string& word);

}  // namespace skelvane::web
