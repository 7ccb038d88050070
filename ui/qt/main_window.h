// SPDX-License-Identifier: MIT
// The folder ui/qt/: the desktop program's windows on Qt 6 Widgets, built
// from the shared control tables. Its files include Qt, ui/qt/, ui/common/,
// form/ and the engine: nothing of app/.
//
// The main window: the control table of the form built into widgets, the
// form operations on those widgets, and its events routed to the form rules
// (TransformForm) and the run (TransformRun). It adds no rule of its own.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "form/form_operations.h"
#include "form/transform_form.h"
#include "ui/qt/dialog_window.h"
#include "ui/qt/file_pickers.h"

namespace skelvane::ui {

class MainWindow : public DialogWindow, public FormOperations {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window's modal run: initialisation with the splash, then the
    // user's work until the window closes.
    int Run();
    // The starting settings, the window shown, then the splash window.
    void InitialiseWindow();

    // The windows the form opens. Each may be replaced, e.g. by a test.
    struct Openers {
        std::function<std::optional<std::string>(PickerKind)> pick_file;
        std::function<void(const std::string& text, const std::string& caption)> show_warning;
        std::function<void(bool show_help)> show_help;
        std::function<void()> show_splash;
    };
    Openers openers;

    // Called after every progress position has been shown, with the
    // position the run sent.
    std::function<void(int position)> on_progress;
    // Called with every click and focus loss, before it is routed.
    std::function<void(int id, Notification notification)> on_command;
    // Events handed to a rule or a handler so far (clicks, focus losses
    // with a rule, scroll codes).
    int routed_events() const { return routed_events_; }

    TransformForm& form() { return form_; }

    // FormOperations on the real controls.
    std::string GetText(int id) override;
    void SetText(int id, const std::string& text) override;
    int GetCheck(int id) override;
    void SetCheck(int id, int state) override;
    void EnableControl(int id, bool enable) override;
    void SetSliderRange(int minimum, int maximum) override;
    void SetSliderPos(int position) override;
    int GetSliderPos() override;
    void SetProgressRange(int minimum, int maximum) override;
    void SetProgressPos(int position) override;
    void EnableControls(bool enable) override;
    void ShowWarning(const std::string& text, const std::string& caption) override;

    // The window's own handlers of the event table.
    void OnBrowseInput();
    void OnBrowseOutput();
    void OnHelpButton();
    void OnAboutButton();
    void OnManipulate();

protected:
    void OnCommand(int id, Notification notification) override;
    void OnHScroll(unsigned code, unsigned thumb_position) override;

private:
    void Browse(PickerKind kind, int target_edit);
    void NameMaskBoxes();
    void DescribeLayoutPreview();

    TransformForm form_;
    int routed_events_ = 0;
};

}  // namespace skelvane::ui
