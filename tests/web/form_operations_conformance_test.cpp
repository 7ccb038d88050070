// SPDX-License-Identifier: MIT
// The form-operations suite run against the web page's elements, in the
// browser: the page's modules (page.js) hold the controls that the records
// build, as in the program's page.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "form/control_ids.h"
#include "tests/support/form_operations_conformance.h"
#include "ui/common/dialog_template.h"
#include "ui/web/web_page.h"

namespace {

// The events the page's elements hand to the program: here they are only
// counted, as rules that a form operation must never start.
int g_rule_events = 0;

}  // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE void skv_clicked(int) { ++g_rule_events; }
EMSCRIPTEN_KEEPALIVE void skv_kill_focus(int) { ++g_rule_events; }
EMSCRIPTEN_KEEPALIVE void skv_edited() { ++g_rule_events; }
EMSCRIPTEN_KEEPALIVE void skv_hscroll(unsigned, unsigned) { ++g_rule_events; }
}

namespace skelvane::testing {
namespace {

// clang-format off
EM_JS(void, PageClear, (), { SkelvanePage.clear(); });
EM_JS(int, PageIsEnabled, (int id), { return SkelvanePage.isEnabledId(id) ? 1 : 0; });
EM_JS(int, PageProgressPos, (), { return SkelvanePage.progressShown().pos; });
EM_JS(int, PageProgressFull, (), {
    const p = SkelvanePage.progressShown();
    return p.pos >= p.max ? 1 : 0;
});
EM_JS(int, PageWarningCount, (), { return SkelvanePage.warnings().length; });
EM_JS(char*, PageWarning, (int index, int caption), {
    const box = SkelvanePage.warnings()[index];
    const text = caption ? box.caption : box.text;
    const size = lengthBytesUTF8(text) + 1;
    const memory = _malloc(size);
    stringToUTF8(text, memory, size);
    return memory;
});
// clang-format on

std::string TakeString(char* text) {
    std::string value(text);
    std::free(text);
    return value;
}

class WebPageHarness {
public:
    WebPageHarness() {
        PageClear();
        page_.Build({7, 16});
        g_rule_events = 0;
    }

    FormOperations& form() { return page_; }
    void StartForm() { page_.form().InitialiseSettings(); }
    void RunPendingEvents() {}
    bool IsEnabled(int id) { return PageIsEnabled(id) != 0; }
    int ShownProgress() { return PageProgressPos(); }
    bool ProgressFull() { return PageProgressFull() != 0; }
    std::vector<ShownWarning> Warnings() {
        const int count = PageWarningCount();
        std::vector<ShownWarning> out;
        out.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            out.push_back({TakeString(PageWarning(i, 0)), TakeString(PageWarning(i, 1))});
        return out;
    }
    int RuleEvents() { return g_rule_events; }

private:
    web::WebPage page_{ui::MainWindowTemplate()};
};

using Harnesses = ::testing::Types<WebPageHarness>;
INSTANTIATE_TYPED_TEST_SUITE_P(WebPage, FormOperationsConformance, Harnesses);

}  // namespace
}  // namespace skelvane::testing
