// SPDX-License-Identifier: MIT
// The one place of the page's module that catches an exception: the
// engine's checks throw OptionError for a fault, which TakePageSettings and
// SetupOfText turn into data. This file and the engine's run_options.cpp
// are built with Emscripten's exception catching (ui/web/CMakeLists.txt),
// so that the frames between the throw and the catch free what they hold.
#include "ui/web/page_settings.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>

#include "engine/compute/decimal_text.h"
#include "form/control_ids.h"
#include "form/form_settings.h"
#include "form/transform_run.h"
#include "ui/web/web_run.h"

namespace skelvane::web {

namespace {

// Gathers the form's and the panel's settings into checked run options, and writes and reads them
// as text. ReadForm takes the form's side, and TakePageSettings merges it with the panel through a
// callback that TakeRunOptions calls, ending in either a setup or a fault. One table of the
// panel's text settings drives setting them by name, the address fragment and the command-line
// options. OptionsText and SetupOfText are a pair: the first writes options as lines, and the
// second parses such lines and checks the result again, so their names and codes must change
// together.
uint32_t Ones(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << bits) - 1; }

bool IsRecord(const PanelSettings& panel) { return !panel.format.empty() || !panel.fields.empty(); }

// The panel's settings held as text: the address's name, the command
// line's option and the member, in the address's order.
struct PanelText {
    const char* name;
    const char* option;
    // A pointer to member lets one loop read or write whichever string a row names, so a new text
    // setting needs a row and not new branches.
    std::string PanelSettings::*member;
};
// The order of the rows is the order in the address, and kOptionOrder refers to rows by index. A
// row added or moved here needs that list brought in line, or PanelOptions leaves an option out or
// puts it elsewhere.
constexpr PanelText kPanelTexts[] = {
    {"format", "--format", &PanelSettings::format},
    {"fields", "--fields", &PanelSettings::fields},
    {"bit-order", "--bit-order", &PanelSettings::bit_order},
    {"input-order", "--input-order", &PanelSettings::input_order},
    {"unit-order", "--unit-order", &PanelSettings::unit_order},
    {"skip", "--skip", &PanelSettings::skip},
    {"count", "--count", &PanelSettings::count},
};
// The command line names the input order before the bit order.
constexpr size_t kOptionOrder[] = {0, 1, 3, 2, 4, 5, 6};

}  // namespace

// True when the panel asks for nothing: no sign padding and every text setting of the table empty.
bool PanelSettings::Plain() const {
    return !sign && std::all_of(std::begin(kPanelTexts), std::end(kPanelTexts),
                                [this](const PanelText& t) { return (this->*t.member).empty(); });
}

// Stores the value as it is given and checks nothing; a bad value shows up later, when
// TakePageSettings parses it. Returns false for a name the panel does not have, leaving the panel
// unchanged.
bool PanelSettings::Set(const std::string& name, const std::string& value) {
    if (name == "sign") {
        sign = value == "1";
        return true;
    }
    for (const PanelText& t : kPanelTexts) {
        if (name == t.name) {
            this->*t.member = value;
            return true;
        }
    }
    return false;
}

FormSettings ReadForm(FormOperations& form) {
    PageFiles files;
    TransformRun run(form, files);
    FormSettings f;
    f.settings = run.TakeSettings();
    // The operation is put in before Normalised runs, so that the normalised settings are made
    // from the form's own choice.
    f.settings.op = ChooseMaskOp(form);
    f.settings = f.settings.Normalised();
    // The pre padding is kept apart from the settings as the edit's own number, and a negative one
    // counts as 0.
    f.pre = std::max(0, ParseDecimal(form.GetText(IDC_PRE_PADDING)));
    f.pad_ones = form.IsChecked(IDC_PAD_ONES);
    return f;
}

PageSetup TakePageSettings(FormOperations& form, const PanelSettings& panel) {
    const FormSettings f = ReadForm(form);
    const TransformSettings& s = f.settings;
    const bool record = IsRecord(panel);
    PageSetup page;
    // Fills in one setting per call, from the panel where it holds text and else from the form. An
    // empty panel text leaves the option at its default.
    const auto take = [&](RunSetting setting, RunOptions& o) {
        switch (setting) {
        case RunSetting::Format: o.format = panel.format; break;
        case RunSetting::Fields: o.fields = panel.fields; break;
        case RunSetting::InputOrder:
            if (!panel.input_order.empty()) o.input_order = ParseInputOrderName(panel.input_order);
            break;
        case RunSetting::ReadBits:
            // A record brings its own field widths, so the form's read width is neither passed nor
            // marked as given.
            if (!record) {
                o.read_bits = s.read_bits;
                o.given.read_bits = true;
            }
            break;
        case RunSetting::WriteBits: o.write_bits = s.write_bits; break;
        case RunSetting::Op: o.op = s.op; break;
        // Sign padding from the panel comes before the form's choice of 1 or 0, the same
        // precedence SettingsFragment uses.
        case RunSetting::Pad: o.pad = panel.sign ? kSignPad : f.pad_ones ? 1 : 0; break;
        case RunSetting::Mask:
            // With a record, a mask of all ones says nothing and is left out; for a plain run the
            // mask is passed even then.
            if (!record || s.mask != Ones(s.read_bits)) o.mask = s.mask;
            break;
        case RunSetting::Pre:
            if (!record) o.pre = f.pre;
            break;
        case RunSetting::Post:
            // A record gets a post padding only when it is above 0, while a plain run gets both
            // pre and post, zeros included.
            if (!record || s.post_padding > 0) o.post = s.post_padding;
            break;
        case RunSetting::Padding: break;
        case RunSetting::BitOrder:
            if (!panel.bit_order.empty()) {
                o.bit_order = ParseBitOrderName(panel.bit_order);
                o.given.bit_order = true;
            }
            break;
        case RunSetting::UnitOrder:
            if (!panel.unit_order.empty()) o.unit_order = ParseUnitOrderName(panel.unit_order);
            break;
        case RunSetting::Skip:
            if (!panel.skip.empty()) o.skip = ParseByteCount(setting, panel.skip);
            break;
        case RunSetting::Count:
            if (!panel.count.empty()) o.count = ParseByteCount(setting, panel.count);
            break;
        }
        // Copied after every setting, so that when a later one throws, page.options still holds
        // what was taken up to then.
        page.options = o;
        return true;
    };
    try {
        page.setup = TakeRunOptions(take);
    } catch (const OptionError& error) {
        // The fault is handed back as data next to an empty setup, so callers can tell the two
        // outcomes apart without catching anything.
        page.fault = error.fault();
        page.setup.reset();
    }
    return page;
}

std::string FaultText(const SettingFault& fault) {
    return FaultMessage(fault, SettingSpelling::Keyword);
}

std::string PercentEncoded(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Characters with a meaning in a fragment, such as &, =, % and #, are not in this set, so
        // a value holding them cannot be split wrongly by FragmentPairs.
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                           (u >= '0' && u <= '9') ||
                           std::string_view("-_.~,*:[]()").find(c) != std::string_view::npos;
        if (plain) {
            out += c;
        } else {
            out += '%';
            // The two hex digits come from the unsigned byte, which keeps the index within 0 to
            // 15: a space, 0x20, becomes %20.
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

std::string PercentDecoded(const std::string& text) {
    const auto digit = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A % without two hex digits after it is copied as it stands, so 100% and %zz come through
        // unchanged. A plus sign is not turned into a space.
        if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 &&
            digit(text[i + 2]) >= 0) {
            out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
            // The loop's own step adds the third place, so the whole %XX is passed.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string ShellWord(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == '/';
    });
    if (plain && word[0] != '-') return word;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'. An empty word becomes '', which still
    // counts as an argument.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string PanelFragment(const PanelSettings& panel) {
    std::string fragment;
    for (const PanelText& t : kPanelTexts) {
        const std::string& value = panel.*t.member;
        // Each pair starts with its own &, so the result can be appended straight to the form's
        // part. Sign padding is not among these texts; SettingsFragment writes it as p=sign.
        if (!value.empty()) fragment += std::string("&") + t.name + "=" + PercentEncoded(value);
    }
    return fragment;
}

std::string PanelOptions(const PanelSettings& panel) {
    std::string line;
    for (const size_t i : kOptionOrder) {
        const std::string& value = panel.*kPanelTexts[i].member;
        // Each option starts with a space for the same reason, and its value is quoted by
        // ShellWord where it needs to be.
        if (!value.empty())
            line += std::string(" ") + kPanelTexts[i].option + " " + ShellWord(value);
    }
    return line;
}

// The text: name=value pairs, one a line (a fields string has no newline
// that its checks pass).
std::string OptionsText(const RunOptions& o) {
    std::string text;
    const auto add = [&](const char* name, const std::string& value) {
        text += std::string(name) + "=" + value + "\n";
    };
    add("r", FormatDecimal(static_cast<int>(o.read_bits)));
    add("w", FormatDecimal(static_cast<int>(o.write_bits)));
    // A setting that is optional and unset gets no line at all, which SetupOfText reads back as
    // unset and not as 0.
    if (o.mask) add("m", std::to_string(*o.mask));
    // The operation travels as its enum number, and SetupOfText takes 1 as Or, 2 as Xor and
    // anything else as And; reordering MaskOp would break that match.
    add("o", std::to_string(static_cast<int>(o.op)));
    add("p", std::to_string(o.pad));
    if (o.pre) add("pre", std::to_string(*o.pre));
    if (o.post) add("post", std::to_string(*o.post));
    add("bit", o.bit_order == StreamBitOrder::LsbFirst ? "lsb" : "msb");
    add("unit", o.unit_order == StreamUnitOrder::LittleEndian ? "little" : "big");
    add("skip", std::to_string(o.skip));
    if (o.count) add("count", std::to_string(*o.count));
    if (!o.format.empty()) add("format", o.format);
    if (!o.fields.empty()) add("fields", o.fields);
    if (o.input_order) add("input", WordOrderName(*o.input_order));
    // Marks which settings were given outright, as letters: r for the read width, b for the bit
    // order, rb for both, and nothing when neither was.
    add("given", std::string(o.given.read_bits ? "r" : "") + (o.given.bit_order ? "b" : ""));
    return text;
}

std::optional<RunSetup> SetupOfText(const std::string& text) {
    std::map<std::string, std::string> pairs;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        const size_t equals = line.find('=');
        // Only the first = splits a line, so a value may hold further ones. A line without = is
        // skipped, and a repeated name keeps its last value.
        if (equals != std::string::npos) pairs[line.substr(0, equals)] = line.substr(equals + 1);
        at = end + 1;
    }
    const auto number = [&](const char* name) -> std::optional<int64_t> {
        const auto found = pairs.find(name);
        if (found == pairs.end()) return std::nullopt;
        return ParseDigits(found->second);
    };
    const auto has = [&](const char* name) { return pairs.count(name) > 0; };
    // The numbers this file wrote, whole up to 2^64 - 1.
    const auto unsigned_number = [&](const char* name) -> std::optional<uint64_t> {
        if (!number(name)) return std::nullopt;
        return std::strtoull(pairs[name].c_str(), nullptr, 10);
    };
    RunOptions o;
    // Missing widths become 16, and the other missing numbers below become 0 or stay unset.
    o.read_bits = number("r").value_or(16);
    o.write_bits = number("w").value_or(16);
    if (const auto mask = unsigned_number("m")) o.mask = static_cast<uint32_t>(*mask);
    const int64_t op = number("o").value_or(0);
    o.op = op == 1 ? MaskOp::Or : op == 2 ? MaskOp::Xor : MaskOp::And;
    o.pad = number("p").value_or(0);
    o.pre = number("pre");
    o.post = number("post");
    // Indexing the map adds an empty entry for a missing name, which here simply means msb. That
    // is why format, fields and input are tested with has before they are indexed.
    o.bit_order = pairs["bit"] == "lsb" ? StreamBitOrder::LsbFirst : StreamBitOrder::MsbFirst;
    o.unit_order =
        pairs["unit"] == "little" ? StreamUnitOrder::LittleEndian : StreamUnitOrder::BigEndian;
    o.skip = unsigned_number("skip").value_or(0);
    o.count = unsigned_number("count");
    if (has("format")) o.format = pairs["format"];
    if (has("fields")) o.fields = pairs["fields"];
    if (has("input")) o.input_order = WordOrderOfName(pairs["input"]);
    o.given.read_bits = pairs["given"].find('r') != std::string::npos;
    o.given.bit_order = pairs["given"].find('b') != std::string::npos;
    try {
        // The text is not taken on trust: the rebuilt options go through the engine's check again,
        // and a fault gives nullopt.
        return CheckRunOptions(o);
    } catch (const OptionError&) {
        return std::nullopt;
    }
}

}  // namespace skelvane::web
