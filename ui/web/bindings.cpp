// SPDX-License-Identifier: MIT
// The module's entry points: the page's script calls these with its events,
// its files' slices and its questions; each returns when the rules, the run
// or the peek have done their part.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/compute/transform_settings.h"
#include "engine/run/push_transform.h"
#include "form/control_ids.h"
#include "ui/common/dialog_template.h"
#include "ui/common/help_text.h"
#include "ui/web/web_page.h"
#include "ui/web/web_run.h"

namespace {

using skelvane::web::PageFiles;
using skelvane::web::WebPage;
using skelvane::web::WebRun;

constexpr int kPeekUnits = 8;

// clang-format off
EM_JS(void, PageSetPeek, (const char* lines, int has_input), {
    SkelvanePage.setPeek(UTF8ToString(lines), has_input !== 0);
});
// clang-format on

struct Program {
    WebPage page{skelvane::ui::MainWindowTemplate()};
    PageFiles files;
    WebRun run{page, files};
    std::string head;
    bool has_input = false;
    std::string returned;
};

Program& program() {
    static Program* p = new Program;
    return *p;
}

// The peek follows every event: its lines are made afresh from the form.
void RefreshPeek() {
    Program& p = program();
    if (p.run.running()) return;
    const std::string lines =
        p.has_input ? skelvane::web::PeekLines(p.page, p.head, kPeekUnits) : std::string();
    PageSetPeek(lines.c_str(), p.has_input ? 1 : 0);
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

EMSCRIPTEN_KEEPALIVE int skv_tab(int focus_id, int forward) {
    return program().page.OnTab(focus_id, forward != 0) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int skv_arrow(int focus_id, int forward) {
    const bool handled = program().page.OnArrow(focus_id, forward != 0);
    RefreshPeek();
    return handled ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int skv_access_key(int focus_id, int key) {
    const bool handled = program().page.OnAccessKey(focus_id, static_cast<char>(key));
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

EMSCRIPTEN_KEEPALIVE int skv_head_bytes() {
    return static_cast<int>(skelvane::web::PeekHeadBytes(kPeekUnits));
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

EMSCRIPTEN_KEEPALIVE int skv_run_open() { return program().run.Open() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void skv_run_output_failed(const char* reason) {
    program().run.OutputFailed(reason);
}
EMSCRIPTEN_KEEPALIVE void skv_run_begin() { program().run.Begin(); }
EMSCRIPTEN_KEEPALIVE uint8_t* skv_run_buffer(int size) {
    return program().run.SliceBuffer(static_cast<size_t>(size));
}
EMSCRIPTEN_KEEPALIVE int skv_run_feed(int size) {
    program().run.Feed(static_cast<size_t>(size));
    return static_cast<int>(program().run.output().size());
}
EMSCRIPTEN_KEEPALIVE int skv_run_finish() {
    program().run.Finish();
    return static_cast<int>(program().run.output().size());
}
EMSCRIPTEN_KEEPALIVE const uint8_t* skv_run_output() { return program().run.output().data(); }
EMSCRIPTEN_KEEPALIVE void skv_run_read_failed(const char* reason) {
    program().run.ReadFailed(reason);
}
EMSCRIPTEN_KEEPALIVE void skv_run_write_failed(const char* reason) {
    program().run.WriteFailed(reason);
}
EMSCRIPTEN_KEEPALIVE int skv_run_ok() { return program().run.ok() ? 1 : 0; }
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
