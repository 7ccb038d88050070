// SPDX-License-Identifier: MIT
// A main window for tests: shown with its starting settings, with the
// pickers, the warning box, the help window and the splash replaced by
// recorders so that nothing blocks.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QProgressBar>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "form/control_ids.h"
#include "tests/support/form_operations_conformance.h"
#include "ui/qt/main_window.h"

namespace skelvane::testing {

// Gives tests one object that owns a real MainWindow and answers for the windows it would open.
// The openers capture this harness, so what the window reports adds up in the public lists and
// counters for the harness's whole life. Call StartForm before checking settings or focus; the
// lookups then find widgets by control id and read their state at that moment.
class WindowHarness {
public:
    WindowHarness() {
        window.openers.show_warning = [this](const std::string& text, const std::string& caption) {
            warnings.push_back({text, caption});
        };
        window.openers.pick_file = [this](ui::PickerKind kind) {
            picker_calls.push_back(kind);
            // The same answer is given to each request until a test changes next_pick, which
            // starts as an empty optional.
            return next_pick;
        };
        window.openers.show_help = [this](bool show_help) { help_calls.push_back(show_help); };
        window.openers.show_splash = [this] { ++splash_calls; };
    }

    FormOperations& form() { return window; }
    void StartForm() {
        window.InitialiseWindow();
        // Qt gives keyboard focus only within the active window, so without this step FocusId
        // could return 0.
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowActive(&window);
        RunPendingEvents();
    }
    void RunPendingEvents() { QApplication::processEvents(); }
    bool IsEnabled(int id) { return window.Control(id)->isEnabled(); }
    int ShownProgress() { return Bar()->value(); }
    bool ProgressFull() { return Bar()->value() == Bar()->maximum(); }
    std::vector<ShownWarning> Warnings() { return warnings; }
    int RuleEvents() { return window.routed_events(); }

    QWidget* W(int id) { return window.Control(id); }
    // The cast gives null when the id belongs to another kind of widget.
    QAbstractButton* Button(int id) { return qobject_cast<QAbstractButton*>(W(id)); }
    QProgressBar* Bar() { return qobject_cast<QProgressBar*>(W(IDC_PROGRESS)); }
    // Returns 0 both when nothing has the focus and when the focused widget carries no control id.
    int FocusId() {
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr) return 0;
        const QVariant id = focus->property("skelvaneControlId");
        return id.isValid() ? id.toInt() : 0;
    }

    ui::MainWindow window;
    std::vector<ShownWarning> warnings;
    std::vector<ui::PickerKind> picker_calls;
    std::optional<std::string> next_pick;
    std::vector<bool> help_calls;
    int splash_calls = 0;
};

}  // namespace skelvane::testing
