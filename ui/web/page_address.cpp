// SPDX-License-Identifier: MIT
#include "ui/web/page_address.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "engine/compute/decimal_text.h"
#include "engine/compute/run_options.h"
#include "engine/compute/transform_settings.h"
#include "form/control_ids.h"
#include "form/form_settings.h"
#include "form/transform_run.h"
#include "ui/web/web_run.h"

namespace skelvane::web {

namespace {

// Carries the form's settings to and from two kinds of text, an address fragment and a command
// line. Going out, SettingsFragment and CommandLine both take the settings from ReadForm and add
// the panel's own text. Coming in, ApplyFragment splits the fragment once into name=value pairs,
// rebuilds the panel from them, then drives the page's controls one by one. The order of those
// steps matters, as the mask is read against the width the form shows after the width was typed.
std::string MaskBits(const TransformSettings& s) {
    std::string bits;
    for (int i = s.read_bits - 1; i >= 0; --i) bits += (s.mask >> i) & 1 ? '1' : '0';
    return bits;
}

// The name=value pairs of a fragment, by the option's long name.
std::map<std::string, std::string> FragmentPairs(std::string fragment) {
    // Short names become long ones before they are stored, so both spellings share one key and the
    // later pair wins: r=12&read-bits=10 leaves read-bits at 10.
    static const std::map<std::string, std::string> kLongNames = {
        {"r", "read-bits"}, {"w", "write-bits"}, {"m", "mask"}, {"o", "op"}, {"p", "pad"}};
    if (!fragment.empty() && fragment[0] == '#') fragment.erase(0, 1);
    std::map<std::string, std::string> pairs;
    size_t at = 0;
    while (at <= fragment.size()) {
        // When no & is left, find gives npos and min turns it into the fragment's length, so the
        // last pair ends there and the step to end + 1 ends the loop.
        const size_t end = std::min(fragment.find('&', at), fragment.size());
        const std::string pair = fragment.substr(at, end - at);
        const size_t equals = pair.find('=');
        if (equals != std::string::npos) {
            std::string name = pair.substr(0, equals);
            const auto long_name = kLongNames.find(name);
            if (long_name != kLongNames.end()) name = long_name->second;
            pairs[name] = PercentDecoded(pair.substr(equals + 1));
        }
        at = end + 1;
    }
    return pairs;
}

void Type(WebPage& page, int id, const std::string& text) {
    page.SetText(id, text);
    page.OnKillFocus(id);
}

// A control the rules have disabled takes no click.
void ClickRadio(WebPage& page, int id) {
    if (!page.IsEnabledControl(id)) return;
    page.SetCheck(id, 1);
    page.OnClicked(id);
}

// The panel's settings of a fragment; a choice the panel's lists do not
// have is passed over, the others are taken as they are written.
void ApplyPanel(PanelSettings& panel, const std::map<std::string, std::string>& pairs) {
    static const std::map<std::string, std::vector<std::string>> kChoices = {
        {"bit-order", {"msb", "lsb"}},
        {"input-order", {"none", "big16", "little16", "big32", "little32"}},
        {"unit-order", {"big", "little"}},
    };
    // Starting from a fresh PanelSettings keeps choices of an earlier fragment from lingering when
    // this one does not name them.
    panel = PanelSettings{};
    for (const auto& [name, value] : pairs) {
        if (name == "pad") {
            // The pad option is shared: sign belongs to the panel, while 0 and 1 are left for
            // ApplyFragment to click.
            panel.sign = value == "sign";
            continue;
        }
        if (name == "format" && !value.empty() && !FindNamedFormat(value)) continue;
        const auto choices = kChoices.find(name);
        if (choices != kChoices.end() && !value.empty() &&
            std::find(choices->second.begin(), choices->second.end(), value) ==
                choices->second.end())
            continue;
        // The form's own names, such as mask, get here too; Set finds no member for them and
        // changes nothing.
        panel.Set(name, value);
    }
}

}  // namespace

std::string SettingsFragment(FormOperations& form, const PanelSettings& panel) {
    const FormSettings f = ReadForm(form);
    const TransformSettings& s = f.settings;
    // The panel's sign padding outranks the form's padding bit, which is looked at only when sign
    // is off.
    const std::string pad = panel.sign ? "sign" : f.pad_ones ? "1" : "0";
    return "r=" + FormatDecimal(s.read_bits) + "&w=" + FormatDecimal(s.write_bits) +
           "&m=" + MaskBits(s) + "&o=" + MaskOpName(s.op) + "&p=" + pad +
           "&pre=" + FormatDecimal(f.pre) + "&post=" + FormatDecimal(s.post_padding) +
           PanelFragment(panel);
}

std::string CommandLine(FormOperations& form, const PanelSettings& panel) {
    const FormSettings f = ReadForm(form);
    const TransformSettings& s = f.settings;
    const bool record = !panel.format.empty() || !panel.fields.empty();
    std::string line = "quorril-cli";
    if (s.read_bits != 16 && !record) line += " -r " + FormatDecimal(s.read_bits);
    if (s.write_bits != 16) line += " -w " + FormatDecimal(s.write_bits);
    // A width of 32 is taken apart because shifting a 32-bit value by 32 is undefined in C++; a
    // width of 12 gives 0xFFF.
    const uint32_t ones = s.read_bits >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << s.read_bits) - 1;
    if (s.mask != ones) line += " -m " + MaskBits(s);
    if (s.op != MaskOp::And) line += std::string(" -o ") + MaskOpName(s.op);
    // The padding a unit has room for: 12 bits read into 16 leave 4. A group as wide as its unit
    // or wider leaves 0, and then a plain run gets no -p 1, --pre or --post.
    const int total = std::max(0, s.write_bits - s.read_bits);
    if (panel.sign) line += " -p sign";
    else if (f.pad_ones && (total > 0 || record)) line += " -p 1";
    if (record && s.post_padding > 0) line += " --post " + FormatDecimal(s.post_padding);
    if (!record && total > 0)
        line += " --pre " + FormatDecimal(f.pre) + " --post " + FormatDecimal(s.post_padding);
    line += PanelOptions(panel);
    const auto name = [&](int id, const char* otherwise) {
        const std::string text = form.GetText(id);
        return ShellWord(text.empty() ? otherwise : text);
    };
    return line + " " + name(IDC_INPUT_PATH, "INPUT") + " " + name(IDC_OUTPUT_PATH, "OUTPUT");
}

void ApplyFragment(WebPage& page, PanelSettings& panel, const std::string& fragment) {
    const std::map<std::string, std::string> pairs = FragmentPairs(fragment);
    ApplyPanel(panel, pairs);
    const auto value = [&](const char* name) -> std::optional<std::string> {
        const auto found = pairs.find(name);
        if (found == pairs.end()) return std::nullopt;
        return found->second;
    };
    if (const auto r = value("read-bits")) Type(page, IDC_READ_BITS, *r);
    if (const auto w = value("write-bits")) {
        // The form writes whole units only: another width is passed over.
        const int bits = ParseDecimal(*w);
        if (bits == 8) ClickRadio(page, IDC_WRITE_8);
        if (bits == 16) ClickRadio(page, IDC_WRITE_16);
        if (bits == 32) ClickRadio(page, IDC_WRITE_32);
    }
    if (const auto pre = value("pre")) Type(page, IDC_PRE_PADDING, *pre);
    if (const auto post = value("post")) Type(page, IDC_POST_PADDING, *post);
    if (const auto m = value("mask")) {
        // The width comes from the edit and not from the fragment, since the rules may have
        // changed what was typed. The clamp keeps it within 1 to 32, which the shifts below need.
        const int n = std::clamp(ParseDecimal(page.GetText(IDC_READ_BITS)), 1, 32);
        if (const std::optional<uint32_t> mask = MaskFromText(*m, n)) {
            for (int i = 0; i < n; ++i) {
                const int box = MaskBoxId(i);
                // Box 0 stands for the most significant bit: with n = 12 it takes bit 11 of the
                // mask, and box 11 takes bit 0.
                const int wanted = (*mask >> (n - 1 - i)) & 1 ? 1 : 0;
                // A box that already shows the wanted state is not clicked, so OnClicked runs for
                // real changes only.
                if (page.GetCheck(box) == wanted || !page.IsEnabledControl(box)) continue;
                page.SetCheck(box, wanted);
                page.OnClicked(box);
            }
        }
    }
    if (const auto o = value("op")) {
        if (*o == "and") ClickRadio(page, IDC_OP_AND);
        if (*o == "or") ClickRadio(page, IDC_OP_OR);
        if (*o == "xor") ClickRadio(page, IDC_OP_XOR);
    }
    // p=sign clicks nothing here, as ApplyPanel has already put it into the panel.
    if (const auto p = value("pad")) {
        if (*p == "0") ClickRadio(page, IDC_PAD_ZEROS);
        if (*p == "1") ClickRadio(page, IDC_PAD_ONES);
    }
}

}  // namespace skelvane::web
