// SPDX-License-Identifier: MIT
#include "ui/web/web_page.h"

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "form/control_ids.h"
#include "ui/common/keyboard_navigation.h"

namespace skelvane::web {

namespace {

// The page's side of each operation, in page.js (window.SkelvanePage).
// clang-format off
EM_JS(void, PageAddControl, (int index, int id, int kind, const char* caption, int key_index,
                             int key, int x, int y, int w, int h, unsigned styles,
                             int partner), {
    SkelvanePage.addControl(index, id, kind, UTF8ToString(caption), key_index, key, x, y, w, h,
                            styles, partner);
});
// The script takes the values from here, so the numbers of kinds, styles, ids and keys are not
// written down a second time in JavaScript.
EM_JS(void, PageSetEnumerations, (const char* json), {
    SkelvanePage.setEnumerations(JSON.parse(UTF8ToString(json)));
});
EM_JS(void, PageSetWindow, (const char* caption, int w, int h), {
    SkelvanePage.setWindow(UTF8ToString(caption), w, h);
});
// Returns memory from _malloc that the caller must free, as WebPage::GetText does. The size is
// counted in UTF-8 bytes, not characters, plus one for the ending zero: "é" needs 3.
EM_JS(char*, PageGetText, (int id), {
    const text = SkelvanePage.getText(id);
    const size = lengthBytesUTF8(text) + 1;
    const memory = _malloc(size);
    stringToUTF8(text, memory, size);
    return memory;
});
EM_JS(void, PageSetText, (int id, const char* text), {
    SkelvanePage.setText(id, UTF8ToString(text));
});
EM_JS(int, PageGetCheck, (int id), { return SkelvanePage.getCheck(id); });
EM_JS(void, PageSetCheck, (int id, int state), { SkelvanePage.setCheck(id, state); });
// EM_JS passes the flag as a number, so it is turned into a boolean for the script.
EM_JS(void, PageEnable, (int id, int enable), { SkelvanePage.enable(id, enable !== 0); });
EM_JS(void, PageSetSliderRange, (int minimum, int maximum), {
    SkelvanePage.setSliderRange(minimum, maximum);
});
EM_JS(void, PageSetSliderPos, (int position), { SkelvanePage.setSliderPos(position); });
EM_JS(int, PageGetSliderPos, (), { return SkelvanePage.getSliderPos(); });
EM_JS(void, PageSetProgressRange, (int minimum, int maximum), {
    SkelvanePage.setProgressRange(minimum, maximum);
});
EM_JS(void, PageSetProgressPos, (int position), { SkelvanePage.setProgressPos(position); });
EM_JS(void, PageShowWarning, (const char* text, const char* caption), {
    SkelvanePage.showWarning(UTF8ToString(text), UTF8ToString(caption));
});
// The focus, enabled and click calls name a control by its index in the dialog's records, the text
// and check calls by its id. The index also reaches controls whose id is IDC_STATIC, which the id
// cannot tell apart.
EM_JS(void, PageFocus, (int index), { SkelvanePage.focusControl(index); });
EM_JS(int, PageIsShownEnabled, (int index), { return SkelvanePage.isEnabled(index) ? 1 : 0; });
EM_JS(void, PageClick, (int index), { SkelvanePage.clickControl(index); });
EM_JS(void, PageButton, (int id), { SkelvanePage.frontEndButton(id); });
// clang-format on

// The C++ enumerations that the page's script reads, by the names it uses.
std::string EnumerationsJson() {
    using K = ui::ControlKind;
    // Names are put between quotes without escaping, so they must hold no quote or backslash.
    const auto entry = [](const char* name, long long value) {
        return std::string("\"") + name + "\":" + std::to_string(value);
    };
    const auto object = [](const char* name, std::initializer_list<std::string> entries) {
        std::string text = std::string("\"") + name + "\":{";
        // The text ends in '{' just before the first entry, which is how that entry goes without a
        // comma.
        for (const std::string& e : entries) text += (text.back() == '{' ? "" : ",") + e;
        return text + "}";
    };
    const auto kind = [&](const char* name, K value) {
        return entry(name, static_cast<int>(value));
    };
    // One object for each group of names, such as Kind or Key. A new C++ value has to be added
    // here by hand before the script can use it by name.
    return "{" +
           object("Kind", {kind("GroupBox", K::GroupBox), kind("Edit", K::Edit),
                           kind("PushButton", K::PushButton), kind("Label", K::Label),
                           kind("CentredLabel", K::CentredLabel), kind("CheckBox", K::CheckBox),
                           kind("RadioButton", K::RadioButton),
                           kind("HorizontalScrollBar", K::HorizontalScrollBar),
                           kind("ProgressBar", K::ProgressBar),
                           kind("EtchedVerticalLine", K::EtchedVerticalLine)}) +
           "," +
           object("Style",
                  {entry("TabStop", ui::kTabStop), entry("Group", ui::kGroup),
                   entry("Disabled", ui::kDisabled), entry("Border", ui::kBorder),
                   entry("Number", ui::kNumber), entry("Centre", ui::kCentre),
                   entry("ReadOnly", ui::kReadOnly), entry("AutoHScroll", ui::kAutoHScroll),
                   entry("StaticEdge", ui::kStaticEdge)}) +
           "," +
           object("Id",
                  {entry("InputPath", IDC_INPUT_PATH), entry("OutputPath", IDC_OUTPUT_PATH),
                   entry("BrowseInput", IDC_BROWSE_INPUT), entry("BrowseOutput", IDC_BROWSE_OUTPUT),
                   entry("HelpButton", IDC_HELP_BUTTON), entry("About", IDC_ABOUT),
                   entry("Manipulate", IDC_MANIPULATE)}) +
           "," +
           object("Scroll",
                  {entry("LineLeft", kScrollLineLeft), entry("LineRight", kScrollLineRight),
                   entry("PageLeft", kScrollPageLeft), entry("PageRight", kScrollPageRight),
                   entry("ThumbPosition", kScrollThumbPosition),
                   entry("ThumbTrack", kScrollThumbTrack), entry("EndScroll", kScrollEnd)}) +
           "," +
           object("Key", {entry("Tab", ui::NavigationKey::kTab),
                          entry("BackTab", ui::NavigationKey::kBackTab),
                          entry("Next", ui::NavigationKey::kNext),
                          entry("Previous", ui::NavigationKey::kPrevious),
                          entry("Access", ui::NavigationKey::kAccess)}) +
           "}";
}

}  // namespace

// Adds half of c in the direction of the product's sign and lets the division cut towards zero: 2
// * 7 / 4 is (14 + 2) / 4 = 4, and -14 gives -16 / 4 = -4. The product is taken in 64 bits so that
// it cannot overflow. c must be above zero.
int PageUnits::MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

// CaptionText gives the shown text; the loop finds where the access key's letter stands in it.
ShownCaption ShowCaption(const std::string& caption) {
    ShownCaption shown;
    shown.text = ui::CaptionText(caption);
    // i walks the raw caption and at the shown one, where "&&" counts as one character. In "A &&
    // &B" the letter B is at 6 in the caption and at 4 in "A & B". Testing i + 1 also covers an
    // empty caption and a lone '&' at the end, which names no letter.
    for (size_t i = 0, at = 0; i + 1 < caption.size(); ++i, ++at) {
        if (caption[i] != '&') continue;
        ++i;
        if (caption[i] == '&') continue;
        shown.key_index = static_cast<int>(at);
        break;
    }
    return shown;
}

// The template is held by reference, so it must outlive the page. The form is handed this object
// as its FormOperations; the page has no elements until Build has run.
WebPage::WebPage(const ui::DialogTemplate& dialog) : dialog_(dialog), form_(*this) {}

// The order matters: the enumerations go first because addControl receives kinds and styles as
// numbers, and InitialiseSettings goes last because it works on elements that must exist by then.
void WebPage::Build(const PageUnits& units) {
    units_ = units;
    PageSetEnumerations(EnumerationsJson().c_str());
    PageSetWindow(dialog_.caption.c_str(), units_.X(dialog_.w), units_.Y(dialog_.h));
    const int count = static_cast<int>(dialog_.controls.size());
    for (int i = 0; i < count; ++i) {
        const ui::ControlRecord& r = dialog_.controls[i];
        const ShownCaption shown = ShowCaption(r.caption);
        const char key = ui::AccessKey(r.caption);
        // A label with an access key hands the focus to the control after it.
        const int partner =
            ui::IsStatic(r.kind) && key != 0
                ? ui::NextTabStop(dialog_.controls, ui::LiveAtCreation(dialog_.controls), i, true)
                : -1;
        // Both edges are rounded and the size is their difference, so that neighbours meet without
        // a gap or overlap. With base_x 7, a control at x = 2 of width 1 runs from 4 to 5;
        // rounding its width by itself would give 2 and cover the pixel where a control at x = 3
        // begins.
        const int px = units_.X(r.x), py = units_.Y(r.y);
        // The control goes over by index and id, its partner by id alone, with IDC_STATIC for no
        // partner.
        PageAddControl(i, r.id, static_cast<int>(r.kind), shown.text.c_str(), shown.key_index, key,
                       px, py, units_.X(r.x + r.w) - px, units_.Y(r.y + r.h) - py, r.styles,
                       partner >= 0 ? dialog_.controls[partner].id : IDC_STATIC);
    }
    form_.InitialiseSettings();
}

// IDC_STATIC names no single control, so it is refused before the search, which would otherwise
// stop at the first label. An unknown id gives -1 too.
int WebPage::IndexOf(int id) const {
    if (id == IDC_STATIC) return -1;
    for (size_t i = 0; i < dialog_.controls.size(); ++i)
        if (dialog_.controls[i].id == id) return static_cast<int>(i);
    return -1;
}

// Asks the page and not the record, whose Disabled style holds just the state at creation. An id
// without a control counts as disabled, so ApplyFragment passes over it.
bool WebPage::IsEnabledControl(int id) const {
    const int index = IndexOf(id);
    return index >= 0 && PageIsShownEnabled(index) != 0;
}

// Read afresh for each key, since the rules enable and disable controls as the form changes. The
// order is that of the dialog's records, which NavigateKey relies on.
std::vector<bool> WebPage::Live() const {
    std::vector<bool> live;
    live.reserve(dialog_.controls.size());
    for (size_t i = 0; i < dialog_.controls.size(); ++i)
        live.push_back(PageIsShownEnabled(static_cast<int>(i)) != 0);
    return live;
}

// Unchecks the other radio buttons between the group's start and its end, which is exclusive. The
// button at index is left as it is: its check must already be set.
void WebPage::CheckRadio(int index) {
    const int first = ui::GroupStart(dialog_.controls, index);
    const int end = ui::GroupEnd(dialog_.controls, index);
    for (int i = first; i < end; ++i) {
        if (i != index && dialog_.controls[i].kind == ui::ControlKind::RadioButton)
            SetCheck(dialog_.controls[i].id, 0);
    }
}

// A negative index means that the key moves no focus, and the focus stays where it is.
void WebPage::Focus(int index) {
    if (index >= 0) PageFocus(index);
}

void WebPage::OnClicked(int id) {
    const int index = IndexOf(id);
    if (index < 0) return;
    // An automatic radio button is checked by the click; the others of its
    // group are unchecked before a rule sees the click.
    if (dialog_.controls[index].kind == ui::ControlKind::RadioButton) CheckRadio(index);
    // The form's rules have the first say; a click they do not take goes on to the front end's own
    // buttons.
    if (form_.OnCommand(id, Notification::Clicked)) return;
    OnFrontEndButton(id);
}

// The result is dropped, since leaving an edit has no handler in the front end to fall back on.
void WebPage::OnKillFocus(int id) { form_.OnCommand(id, Notification::KillFocus); }

// The code must be one of the kScroll values, which the script gets under "Scroll" in the
// enumerations.
void WebPage::OnHScroll(unsigned code, unsigned thumb_position) {
    form_.OnHScroll(code, thumb_position);
}

// The ids here are also sent to the script under "Id", so that it can tell which button it is
// asked to serve. A button added here needs an entry there.
bool WebPage::OnFrontEndButton(int id) {
    switch (id) {
    case IDC_BROWSE_INPUT:
    case IDC_BROWSE_OUTPUT:
    case IDC_HELP_BUTTON:
    case IDC_ABOUT:
    case IDC_MANIPULATE: PageButton(id); return true;
    default: return false;
    }
}

bool WebPage::OnKey(int focus_id, ui::NavigationKey key) {
    // IndexOf turns IDC_STATIC into -1, which tells NavigateKey that no control holds the focus.
    const ui::KeyOutcome outcome =
        ui::NavigateKey(dialog_.controls, Live(), IndexOf(focus_id), key);
    // The focus moves before the click, so that a rule run by the click finds it on the new
    // control. The click goes to the page's element and not straight to OnClicked.
    Focus(outcome.focus);
    if (outcome.click >= 0) PageClick(outcome.click);
    return outcome.handled;
}

std::string WebPage::GetText(int id) {
    char* text = PageGetText(id);
    // The text is copied before its memory, allocated in PageGetText, is freed.
    std::string value(text);
    std::free(text);
    return value;
}

void WebPage::SetText(int id, const std::string& text) { PageSetText(id, text.c_str()); }

int WebPage::GetCheck(int id) { return PageGetCheck(id); }

void WebPage::SetCheck(int id, int state) { PageSetCheck(id, state); }

void WebPage::EnableControl(int id, bool enable) { PageEnable(id, enable ? 1 : 0); }

// The slider and progress calls carry no id: the form has one of each.
void WebPage::SetSliderRange(int minimum, int maximum) { PageSetSliderRange(minimum, maximum); }

void WebPage::SetSliderPos(int position) { PageSetSliderPos(position); }

int WebPage::GetSliderPos() { return PageGetSliderPos(); }

void WebPage::SetProgressRange(int minimum, int maximum) { PageSetProgressRange(minimum, maximum); }

void WebPage::SetProgressPos(int position) { PageSetProgressPos(position); }

// Unlike its neighbours, this goes back to the form and not to the page, so that the form's rules
// settle the state of each control.
void WebPage::EnableControls(bool enable) { form_.EnableControls(enable); }

void WebPage::ShowWarning(const std::string& text, const std::string& caption) {
    PageShowWarning(text.c_str(), caption.c_str());
}

}  // namespace skelvane::web
