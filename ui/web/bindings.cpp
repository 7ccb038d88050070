// SPDX-License-Identifier: MIT
// The module's entry points: the page's script calls these with its events,
// its files' slices and its questions; each returns when the rules, the run
// or the peek have done their part.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/compute/decimal_text.h"
#include "engine/compute/kernel_level.h"
#include "engine/compute/peek_lines.h"
#include "engine/compute/record_layout.h"
#include "engine/compute/transform_settings.h"
#include "engine/run/messages.h"
#include "engine/run/peek_run.h"
#include "engine/run/push_transform.h"
#include "form/control_ids.h"
#include "ui/common/dialog_template.h"
#include "ui/common/help_text.h"
#include "ui/web/page_address.h"
#include "ui/web/page_guess.h"
#include "ui/web/page_plot.h"
#include "ui/web/page_settings.h"
#include "ui/web/web_page.h"
#include "ui/web/web_run.h"

namespace {

using skelvane::web::PageFiles;
using skelvane::web::SliceRun;
using skelvane::web::WebPage;
using skelvane::web::WebRun;

constexpr int kPeekUnits = 8;

// clang-format off
EM_JS(void, PageSetPeek, (const char* lines, int has_input), {
    SkelvanePage.setPeek(UTF8ToString(lines), has_input !== 0);
});
EM_JS(void, PageSetAddress, (const char* fragment, const char* command), {
    SkelvanePage.setAddress(UTF8ToString(fragment), UTF8ToString(command));
});
EM_JS(void, PageSetPanel, (const char* format, const char* fields, const char* bit_order,
                           const char* input_order, const char* unit_order, int sign,
                           const char* skip, const char* count, const char* fault,
                           const char* fault_setting), {
    SkelvanePage.setPanel({
        format: UTF8ToString(format), fields: UTF8ToString(fields),
        bitOrder: UTF8ToString(bit_order), inputOrder: UTF8ToString(input_order),
        unitOrder: UTF8ToString(unit_order), sign: sign !== 0, skip: UTF8ToString(skip),
        count: UTF8ToString(count), fault: UTF8ToString(fault),
        faultSetting: UTF8ToString(fault_setting),
    });
});
EM_JS(void, PageReadHead, (double offset, double bytes), {
    SkelvanePage.readHead(offset, bytes);
});
EM_JS(void, PageSetPanelBusy, (int busy), { SkelvanePage.setPanelBusy(busy !== 0); });
// clang-format on

struct Program {
    WebPage page{skelvane::ui::MainWindowTemplate()};
    PageFiles files;
    WebRun run{page, files};
    std::string head;
    uint64_t head_offset = 0;  // the input byte `head` starts at
    bool has_input = false;
    std::string returned;
    // The plot's values, and the last guess with the bytes it was made on.
    skelvane::web::UnitValues plot;
    std::vector<uint8_t> guess_bytes;
    skelvane::LayoutGuess guess;
    skelvane::web::PanelSettings panel;
    // The head asked of the page and not yet given: offset and bytes.
    std::pair<uint64_t, uint64_t> head_asked{0, 0};
    std::string run_options;  // of the run begun, for the worker; empty: plain
};

Program& program() {
    static Program* p = new Program;
    return *p;
}

// The panel's settings and their first fault, shown in the panel.
void ShowPanel(const skelvane::web::PageSetup& setup) {
    const skelvane::web::PanelSettings& panel = program().panel;
    const std::string fault = setup.fault ? skelvane::web::FaultText(*setup.fault) : std::string();
    const char* setting = setup.fault ? skelvane::SettingName(setup.fault->setting,
                                                              skelvane::SettingSpelling::Keyword)
                                      : "";
    PageSetPanel(panel.format.c_str(), panel.fields.c_str(), panel.bit_order.c_str(),
                 panel.input_order.c_str(), panel.unit_order.c_str(), panel.sign ? 1 : 0,
                 panel.skip.c_str(), panel.count.c_str(), fault.c_str(), setting);
}

// The peek of the panel's setup: the bytes of its range's head, asked of
// the page where the head held does not cover them.
std::string PanelPeekLines(const skelvane::web::PageSetup& setup) {
    Program& p = program();
    if (setup.fault) return "The settings cannot be run: " + skelvane::web::FaultText(*setup.fault);
    const skelvane::RunSetup& run = *setup.setup;
    const uint64_t skip = run.format.skip_bytes;
    const uint64_t size = p.files.chosen_size();
    const uint64_t range =
        skip >= size ? 0 : std::min(size - skip, run.format.count_bytes.value_or(size));
    const auto bytes_for = [&](int units) {
        return std::min(range, run.records
                                   ? run.records->BytesForUnits(static_cast<uint64_t>(units))
                                   : skelvane::PeekInputBytes(units, run.settings.read_bits));
    };
    // The head read holds the plot's units too; the peek takes its own.
    const uint64_t peeked = bytes_for(kPeekUnits);
    const uint64_t needed = std::max(peeked, bytes_for(skelvane::web::kPlotUnits));
    const bool held =
        p.head_offset == skip && (p.head.size() >= needed || p.head_offset + p.head.size() >= size);
    if (!held) {
        if (p.head_asked != std::make_pair(skip, needed)) {
            p.head_asked = {skip, needed};
            PageReadHead(static_cast<double>(skip), static_cast<double>(needed));
        }
        return "Reading the input from byte " + std::to_string(skip) + "...";
    }
    const std::string head = p.head.substr(0, static_cast<size_t>(peeked));
    if (run.records) return skelvane::web::RecordPeekLines(*run.records, skip, head, kPeekUnits);
    return skelvane::PeekRunLines(run.settings, run.format, skip, head, kPeekUnits);
}

// The peek, the address and the command line follow every event: made
// afresh from the form and the panel.
void RefreshPeek() {
    Program& p = program();
    if (p.run.running()) return;
    PageSetAddress(skelvane::web::SettingsFragment(p.page, p.panel).c_str(),
                   skelvane::web::CommandLine(p.page, p.panel).c_str());
    std::string lines;
    if (p.panel.Plain()) {
        ShowPanel({});
        if (p.has_input) lines = skelvane::web::PeekLines(p.page, p.head, kPeekUnits);
    } else {
        const skelvane::web::PageSetup setup = skelvane::web::TakePageSettings(p.page, p.panel);
        ShowPanel(setup);
        if (p.has_input) lines = PanelPeekLines(setup);
    }
    PageSetPeek(lines.c_str(), p.has_input ? 1 : 0);
}

// The worker's run, in the worker's instance of the module.
std::unique_ptr<SliceRun>& slice_run() {
    static std::unique_ptr<SliceRun>* run = new std::unique_ptr<SliceRun>;
    return *run;
}

// The panel's settings of the next run (skv_run_settings), before its begin.
std::string& worker_settings() {
    static std::string* text = new std::string;
    return *text;
}

// The whole transform of `input`, with the kernels of the active level.
std::vector<uint8_t> TransformWhole(const skelvane::TransformSettings& settings,
                                    const skelvane::StreamFormat& format,
                                    const std::vector<uint8_t>& input) {
    skelvane::PushTransform transform(settings, format);
    std::vector<uint8_t> out;
    skelvane::AppendFeed(transform, input, out);
    skelvane::AppendFinish(transform, out);
    return out;
}

const char* Return(std::string text) {
    program().returned = std::move(text);
    return program().returned.c_str();
}

}  // namespace

extern "C" {

// Builds the page with the dialog units of its font, in pixels.
EMSCRIPTEN_KEEPALIVE void skv_start(int base_x, int base_y) {
    program().page.Build({base_x, base_y});
    RefreshPeek();
}

// An address's fragment, typed into the form.
EMSCRIPTEN_KEEPALIVE void skv_apply_fragment(const char* fragment) {
    skelvane::web::ApplyFragment(program().page, program().panel, fragment);
    RefreshPeek();
}

EMSCRIPTEN_KEEPALIVE void skv_clicked(int id) {
    program().page.OnClicked(id);
    RefreshPeek();
}

EMSCRIPTEN_KEEPALIVE void skv_kill_focus(int id) {
    program().page.OnKillFocus(id);
    RefreshPeek();
}

// A text typed into an edit: no rule runs until the edit is left, but the
// peek shows the settings as a run would take them now.
EMSCRIPTEN_KEEPALIVE void skv_edited() { RefreshPeek(); }

EMSCRIPTEN_KEEPALIVE void skv_hscroll(unsigned code, unsigned thumb_position) {
    program().page.OnHScroll(code, thumb_position);
    RefreshPeek();
}

// A key of the window (kind: a NavigationKey::Kind; `key` the access
// key's character): 1 when it was the window's.
EMSCRIPTEN_KEEPALIVE int skv_key(int focus_id, int kind, int key) {
    const auto navigation = skelvane::ui::NavigationKey{
        static_cast<skelvane::ui::NavigationKey::Kind>(kind), static_cast<char>(key)};
    const bool handled = program().page.OnKey(focus_id, navigation);
    RefreshPeek();
    return handled ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* skv_help_label(int page) { return skelvane::HelpTabLabel(page); }
EMSCRIPTEN_KEEPALIVE const char* skv_help_text(int page) {
    return Return(skelvane::HelpPageText(page));
}
EMSCRIPTEN_KEEPALIVE int skv_help_centred(int page) {
    return skelvane::HelpPageCentred(page) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int skv_help_page_count() { return skelvane::kHelpPageCount; }
EMSCRIPTEN_KEEPALIVE const char* skv_help_caption() { return skelvane::kHelpWindowCaption; }

// The output file picked in the save picker: its name goes into the edit.
EMSCRIPTEN_KEEPALIVE void skv_output_chosen(const char* name) {
    program().page.SetText(skelvane::IDC_OUTPUT_PATH, name);
    RefreshPeek();
}

// The file chosen with the picker or dropped onto the page: its name goes
// into the input edit, as a picker's path would. Its first bytes follow
// through skv_head_buffer and skv_head_ready.
EMSCRIPTEN_KEEPALIVE void skv_input_chosen(const char* name, double size) {
    Program& p = program();
    p.files.ChooseInput(name, static_cast<uint64_t>(size));
    p.page.SetText(skelvane::IDC_INPUT_PATH, name);
    p.has_input = false;
    p.head.clear();
    p.head_offset = 0;
    p.head_asked = {0, 0};
    RefreshPeek();
}

// The head holds the peek's units and the plot's.
EMSCRIPTEN_KEEPALIVE int skv_head_bytes() {
    return static_cast<int>(std::max(skelvane::web::PeekHeadBytes(kPeekUnits),
                                     skelvane::web::PeekHeadBytes(skelvane::web::kPlotUnits)));
}

EMSCRIPTEN_KEEPALIVE char* skv_head_buffer(int size) {
    Program& p = program();
    p.head.assign(static_cast<size_t>(size), '\0');
    return p.head.data();
}

EMSCRIPTEN_KEEPALIVE void skv_head_ready() {
    program().has_input = true;
    program().head_offset = 0;
    RefreshPeek();
}

// The plot's values under the form's settings now, up to `most`: their
// count; skv_plot_data holds them (doubles), skv_plot_bits and
// skv_plot_signed say the unit's range. No input: none.
EMSCRIPTEN_KEEPALIVE int skv_plot_values(int most) {
    Program& p = program();
    p.plot = {};
    const int units = std::clamp(most, 0, skelvane::web::kPlotUnits);
    if (p.has_input && p.panel.Plain()) {
        p.plot = skelvane::web::PlotUnitValues(p.page, p.head, units);
    } else if (p.has_input) {
        // The panel's settings: once the head read holds the range's start.
        const skelvane::web::PageSetup setup = skelvane::web::TakePageSettings(p.page, p.panel);
        if (setup.setup && p.head_offset == setup.setup->format.skip_bytes)
            p.plot = skelvane::web::PlotSetupValues(*setup.setup, p.head, units);
    }
    return static_cast<int>(p.plot.values.size());
}
EMSCRIPTEN_KEEPALIVE const double* skv_plot_data() { return program().plot.values.data(); }
EMSCRIPTEN_KEEPALIVE int skv_plot_bits() { return program().plot.bits; }
EMSCRIPTEN_KEEPALIVE int skv_plot_signed() { return program().plot.is_signed ? 1 : 0; }

// The guess: the buffer for the bytes read (a file's first MiB), then the
// guess of them as JSON (ui/web/page_guess.h), then a candidate set into
// the form through its rules: {"read": N, "write": M, "unset": [keys]}, the
// widths the form holds then and the parts it could not set.
EMSCRIPTEN_KEEPALIVE uint8_t* skv_guess_buffer(int size) {
    Program& p = program();
    p.guess = {};
    p.guess_bytes.assign(static_cast<size_t>(std::max(size, 0)), 0);
    return p.guess_bytes.data();
}
EMSCRIPTEN_KEEPALIVE const char* skv_guess() {
    Program& p = program();
    p.guess = skelvane::GuessLayouts(p.guess_bytes.data(), p.guess_bytes.size(),
                                     skelvane::web::kGuessCandidates);
    return Return(skelvane::web::GuessJson(p.guess, p.guess_bytes.data(), p.guess_bytes.size()));
}
EMSCRIPTEN_KEEPALIVE const char* skv_guess_apply(int index) {
    Program& p = program();
    if (index < 0 || static_cast<size_t>(index) >= p.guess.candidates.size() || p.run.running())
        return Return("null");
    const std::vector<skelvane::web::UnsetPart> unset =
        skelvane::web::ApplyGuessedLayout(p.page, p.guess.candidates[static_cast<size_t>(index)]);
    RefreshPeek();
    const auto number = [&](int id) {
        return std::to_string(skelvane::ParseDecimal(p.page.GetText(id)));
    };
    std::string out = "{\"read\":" + number(skelvane::IDC_READ_BITS) +
                      ",\"write\":" + number(skelvane::IDC_WRITE_BITS) + ",\"unset\":[";
    for (size_t k = 0; k < unset.size(); ++k) out += (k > 0 ? ",\"" : "\"") + unset[k].key + "\"";
    return Return(out + "]}");
}

// The bytes the module asked for (PageReadHead) are in the head's buffer:
// the head now starts at input byte `offset`.
EMSCRIPTEN_KEEPALIVE void skv_range_head_ready(double offset) {
    Program& p = program();
    p.head_offset = static_cast<uint64_t>(offset);
    p.head_asked = {0, 0};
    p.has_input = true;
    RefreshPeek();
}

// A setting of the panel changed (its address name, PanelSettings::Set);
// the page follows unless `refresh` is 0, for the first of several.
// "pad" sets the sign padding ("sign") or clicks the form's 0's or 1's.
EMSCRIPTEN_KEEPALIVE void skv_panel_set(const char* name, const char* value, int refresh) {
    Program& p = program();
    const std::string setting = name;
    const std::string text = value;
    if (setting == "pad") {
        p.panel.sign = text == "sign";
        const int id = text == "0"   ? skelvane::IDC_PAD_ZEROS
                       : text == "1" ? skelvane::IDC_PAD_ONES
                                     : 0;
        if (id != 0 && p.page.IsEnabledControl(id)) {
            p.page.SetCheck(id, 1);
            p.page.OnClicked(id);
        }
    } else {
        p.panel.Set(setting, text);
    }
    if (refresh) RefreshPeek();
}

// The named formats, for the panel's list: count, then each one's texts.
EMSCRIPTEN_KEEPALIVE int skv_format_count() {
    return static_cast<int>(skelvane::NamedFormats().size());
}
// What: 0 the name, 1 the fields, 2 the description, 3 the bit order, 4 the
// input order.
EMSCRIPTEN_KEEPALIVE const char* skv_format_text(int index, int what) {
    const skelvane::NamedFormat& f = skelvane::NamedFormats()[static_cast<size_t>(index)];
    switch (what) {
    case 0: return f.name;
    case 1: return f.fields;
    case 2: return f.description;
    case 3: return f.bit_order == skelvane::RecordBitOrder::LsbFirst ? "lsb" : "msb";
    default: return skelvane::WordOrderName(f.word_order);
    }
}

// Manipulate with the panel's settings at fault: the fault in the warning
// box, and no run.
EMSCRIPTEN_KEEPALIVE int skv_run_open() {
    Program& p = program();
    if (!p.panel.Plain()) {
        const skelvane::web::PageSetup setup = skelvane::web::TakePageSettings(p.page, p.panel);
        if (setup.fault) {
            p.page.ShowWarning(
                "The settings cannot be run:\n" + skelvane::web::FaultText(*setup.fault),
                skelvane::messages::kWarningCaption);
            return 0;
        }
    }
    return p.run.Open() ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE void skv_run_output_failed(const char* reason) {
    program().run.OutputFailed(reason);
}
// The settings taken and the form busy; the settings go to the worker as
// six words.
EMSCRIPTEN_KEEPALIVE const uint32_t* skv_run_begin() {
    static std::array<uint32_t, 6> words;
    Program& p = program();
    words = skelvane::web::SettingsWords(p.run.Begin());
    p.run_options.clear();
    if (!p.panel.Plain()) {
        const skelvane::web::PageSetup setup = skelvane::web::TakePageSettings(p.page, p.panel);
        if (setup.setup) {
            p.run.UseSetup(*setup.setup);
            p.run_options = skelvane::web::OptionsText(setup.options);
        }
    }
    PageSetPanelBusy(1);
    return words.data();
}
// The panel's settings of the run begun, as the worker takes them
// (skv_worker_settings); empty for the form's alone.
EMSCRIPTEN_KEEPALIVE const char* skv_run_settings() { return program().run_options.c_str(); }
EMSCRIPTEN_KEEPALIVE void skv_run_progress(double units) {
    program().run.Progress(static_cast<uint64_t>(units));
}
EMSCRIPTEN_KEEPALIVE void skv_run_read_failed(const char* reason) {
    program().run.ReadFailed(reason);
}
EMSCRIPTEN_KEEPALIVE void skv_run_write_failed(const char* reason) {
    program().run.WriteFailed(reason);
}

// The worker's side: the run's settings, then each slice read into the
// buffer and transformed, then the end. Begin returns the slice size.
EMSCRIPTEN_KEEPALIVE void skv_worker_settings(const char* text) { worker_settings() = text; }

EMSCRIPTEN_KEEPALIVE int skv_worker_begin(const uint32_t* words, int most_slice, int most_output) {
    std::optional<skelvane::RunSetup> setup;
    if (!worker_settings().empty()) setup = skelvane::web::SetupOfText(worker_settings());
    worker_settings().clear();
    if (setup) slice_run() = std::make_unique<SliceRun>(*setup);
    else slice_run() = std::make_unique<SliceRun>(skelvane::web::SettingsFromWords(words));
    return static_cast<int>(
        slice_run()->SliceBytes(static_cast<size_t>(most_slice), static_cast<size_t>(most_output)));
}
EMSCRIPTEN_KEEPALIVE uint32_t* skv_worker_words() {
    static uint32_t words[6];
    return words;
}
EMSCRIPTEN_KEEPALIVE uint8_t* skv_worker_buffer(int size) {
    return slice_run()->Buffer(static_cast<size_t>(size));
}
EMSCRIPTEN_KEEPALIVE int skv_worker_feed(int size) {
    slice_run()->Feed(static_cast<size_t>(size));
    return static_cast<int>(slice_run()->output_size());
}
EMSCRIPTEN_KEEPALIVE int skv_worker_finish() {
    slice_run()->Finish();
    return static_cast<int>(slice_run()->output_size());
}
EMSCRIPTEN_KEEPALIVE const uint8_t* skv_worker_output() { return slice_run()->output(); }
EMSCRIPTEN_KEEPALIVE double skv_worker_units() { return static_cast<double>(slice_run()->units()); }
EMSCRIPTEN_KEEPALIVE void skv_worker_end() { slice_run().reset(); }

// The kernels' name for the page's status line.
EMSCRIPTEN_KEEPALIVE const char* skv_kernel_level() {
    return Return(std::string(skelvane::KernelLevelName(skelvane::ActiveKernelLevel())));
}

// The vector build's check before the page keeps it: its kernels against
// the portable code on a fixed input, for the widths each kernel takes
// (cut groups, whole bytes and words, into 8-, 16- and 32-bit units, and
// packed 12-bit units). 1 when this module runs vector kernels and they
// agree.
EMSCRIPTEN_KEEPALIVE int skv_probe() {
    if (skelvane::ActiveKernelLevel() == skelvane::KernelLevel::Portable) return 0;
    std::vector<uint8_t> input(999);
    uint32_t state = 12345;
    for (auto& byte : input)
        byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 23);
    const int cases[][2] = {{12, 16}, {3, 8}, {8, 8}, {16, 16}, {10, 32}, {16, 12}, {5, 16}};
    bool agree = true;
    for (const auto& c : cases) {
        for (const skelvane::StreamBitOrder bits :
             {skelvane::StreamBitOrder::MsbFirst, skelvane::StreamBitOrder::LsbFirst}) {
            skelvane::TransformSettings settings;
            settings.read_bits = c[0];
            settings.write_bits = c[1];
            settings.post_padding = c[1] > c[0] ? 1 : 0;
            settings.mask = 0x5A5A5A5Au;
            settings.op = skelvane::MaskOp::Xor;
            skelvane::StreamFormat format;
            format.bit_order = bits;
            format.pack_other_widths = true;
            const std::vector<uint8_t> vector = TransformWhole(settings, format, input);
            skelvane::OverrideKernelLevel(skelvane::KernelLevel::Portable);
            const std::vector<uint8_t> portable = TransformWhole(settings, format, input);
            skelvane::OverrideKernelLevel(std::nullopt);
            agree = agree && vector == portable && !vector.empty();
        }
    }
    return agree ? 1 : 0;
}

// The benchmark's transform (bench/web_bench.py): `size` bytes at `data`
// pushed through the engine in slices of `slice` bytes, read width n and
// write width m, mask all ones, no padding; the output is made and dropped.
// Returns the output bytes made.
EMSCRIPTEN_KEEPALIVE double skv_bench_transform(const uint8_t* data, int size, int slice,
                                                int read_bits, int write_bits) {
    skelvane::TransformSettings settings;
    settings.read_bits = read_bits;
    settings.write_bits = write_bits;
    settings.mask = 0xFFFFFFFFu;
    skelvane::PushTransform transform(settings.Normalised(), skelvane::StreamFormat{});
    std::vector<uint8_t> out(transform.FeedBound(static_cast<uint64_t>(slice)));
    double made = 0;
    for (int at = 0; at < size; at += slice) {
        const size_t piece = static_cast<size_t>(std::min(slice, size - at));
        made += static_cast<double>(transform.Feed({data + at, piece}, out));
    }
    out.resize(transform.FinishBound());
    made += static_cast<double>(transform.Finish(out));
    return made;
}

EMSCRIPTEN_KEEPALIVE void skv_run_end() {
    program().run.End();
    PageSetPanelBusy(0);
    RefreshPeek();
}

}  // extern "C"
