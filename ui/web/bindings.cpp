// SPDX-License-Identifier: MIT
// The module's entry points: the page's script calls these with its events,
// its files' slices and its questions; each returns when the rules, the run
// or the peek have done their part.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/compute/decimal_text.h"
#include "engine/compute/kernel_level.h"
#include "engine/compute/transform_settings.h"
#include "engine/run/push_transform.h"
#include "form/control_ids.h"
#include "ui/common/dialog_template.h"
#include "ui/common/help_text.h"
#include "ui/web/page_address.h"
#include "ui/web/page_guess.h"
#include "ui/web/page_plot.h"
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
// clang-format on

struct Program {
    WebPage page{skelvane::ui::MainWindowTemplate()};
    PageFiles files;
    WebRun run{page, files};
    std::string head;
    bool has_input = false;
    std::string returned;
    // The plot's values, and the last guess with the bytes it was made on.
    skelvane::web::UnitValues plot;
    std::vector<uint8_t> guess_bytes;
    skelvane::LayoutGuess guess;
};

Program& program() {
    static Program* p = new Program;
    return *p;
}

// The peek, the address and the command line follow every event: made
// afresh from the form.
void RefreshPeek() {
    Program& p = program();
    if (p.run.running()) return;
    PageSetAddress(skelvane::web::SettingsFragment(p.page).c_str(),
                   skelvane::web::CommandLine(p.page).c_str());
    const std::string lines =
        p.has_input ? skelvane::web::PeekLines(p.page, p.head, kPeekUnits) : std::string();
    PageSetPeek(lines.c_str(), p.has_input ? 1 : 0);
}

// The worker's run, in the worker's instance of the module.
std::unique_ptr<SliceRun>& slice_run() {
    static std::unique_ptr<SliceRun>* run = new std::unique_ptr<SliceRun>;
    return *run;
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
    skelvane::web::ApplyFragment(program().page, fragment);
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
    RefreshPeek();
}

// The plot's values under the form's settings now, up to `most`: their
// count; skv_plot_data holds them (doubles), skv_plot_bits and
// skv_plot_signed say the unit's range. No input: none.
EMSCRIPTEN_KEEPALIVE int skv_plot_values(int most) {
    Program& p = program();
    p.plot = {};
    if (p.has_input) {
        p.plot = skelvane::web::PlotUnitValues(p.page, p.head,
                                               std::clamp(most, 0, skelvane::web::kPlotUnits));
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

EMSCRIPTEN_KEEPALIVE int skv_run_open() { return program().run.Open() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void skv_run_output_failed(const char* reason) {
    program().run.OutputFailed(reason);
}
// The settings taken and the form busy; the settings go to the worker as
// six words.
EMSCRIPTEN_KEEPALIVE const uint32_t* skv_run_begin() {
    static std::array<uint32_t, 6> words;
    words = skelvane::web::SettingsWords(program().run.Begin());
    return words.data();
}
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
EMSCRIPTEN_KEEPALIVE int skv_worker_begin(const uint32_t* words, int most_slice, int most_output) {
    slice_run() = std::make_unique<SliceRun>(skelvane::web::SettingsFromWords(words));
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
    RefreshPeek();
}

}  // extern "C"
