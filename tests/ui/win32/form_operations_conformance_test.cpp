// SPDX-License-Identifier: MIT
// The form-operations suite that the recording fake and the Qt window pass,
// run against the real main window made from its template.
#include "tests/support/form_operations_conformance.h"

#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "tests/ui/win32/dialog_driver.h"
#include "ui/win32/transform_dialog.h"

namespace skelvane::win32::testing {
namespace {

// The main window, counting the messages its event table hands to the rules.
class CountingDialog : public CTransformDlg {
public:
    // Counts first and then passes the message on unchanged, so the dialog behaves as it would
    // without the counter. BN_CLICKED is 0, so a menu command, whose high word is also 0, would
    // count too.
    bool WindowProc(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
        if (message == WM_HSCROLL || (message == WM_COMMAND && (HIWORD(wparam) == BN_CLICKED ||
                                                                HIWORD(wparam) == EN_KILLFOCUS))) {
            ++rule_events;
        }
        return CTransformDlg::WindowProc(message, wparam, lparam, result);
    }
    int rule_events = 0;
};

class Win32DialogHarness {
public:
    Win32DialogHarness() {
        dialog_.set_warning_box([this](const std::string& text, const std::string& caption) {
            warnings_.push_back({text, caption});
        });
        // The script must be live before Create, so that a splash shown in a modal loop there gets
        // the button release that ends it. Otherwise the constructor would wait for a user. It is
        // gone when the constructor returns.
        ModalScript splash(IsSplashWindow, {[](HWND w) { ::PostMessageA(w, WM_LBUTTONUP, 0, 0); }});
        hwnd_ = dialog_.Create();
        PumpMessages(hwnd_);
    }

    FormOperations& form() { return dialog_; }
    void StartForm() {
        // The window already exists by now, so only the settings are put in place. The event count
        // is not reset here.
        dialog_.form_rules().InitialiseSettings();
        PumpMessages(hwnd_);
    }
    void RunPendingEvents() { PumpMessages(hwnd_); }
    bool IsEnabled(int id) { return ControlEnabled(hwnd_, id); }
    int ShownProgress() {
        return static_cast<int>(
            ::SendMessageA(::GetDlgItem(hwnd_, IDC_PROGRESS), PBM_GETPOS, 0, 0));
    }
    bool ProgressFull() {
        // With FALSE the message returns the upper limit of the range; TRUE would return the lower
        // one.
        const auto high = ::SendMessageA(::GetDlgItem(hwnd_, IDC_PROGRESS), PBM_GETRANGE, FALSE, 0);
        return ShownProgress() >= high;
    }
    std::vector<skelvane::testing::ShownWarning> Warnings() { return warnings_; }
    int RuleEvents() { return dialog_.rule_events; }

private:
    CountingDialog dialog_;
    HWND hwnd_ = nullptr;
    std::vector<skelvane::testing::ShownWarning> warnings_;
};

}  // namespace
}  // namespace skelvane::win32::testing

namespace skelvane::testing {
namespace {
using Harnesses = ::testing::Types<win32::testing::Win32DialogHarness>;
// Runs each test of the shared suite once with this harness, whose public methods are what the
// suite works through.
INSTANTIATE_TYPED_TEST_SUITE_P(Win32Dialog, FormOperationsConformance, Harnesses);
}  // namespace
}  // namespace skelvane::testing
