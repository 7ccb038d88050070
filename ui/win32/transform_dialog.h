// SPDX-License-Identifier: MIT
// The folder ui/win32/: the 32-bit Windows program's windows on the system's
// dialog manager, built from the shared control tables. Its files include
// the system's headers, ui/win32/, ui/common/, form/ and the engine:
// nothing of app/.
//
// The main window: the dialog on the main template, its event table, and the
// form operations on its real controls. The form rules and the run are the
// shared ones; this class only routes the window's messages to them.
#pragma once

#include <windows.h>

#include <commdlg.h>

#include <array>
#include <functional>
#include <string>

#include "engine/files/system_files.h"
#include "form/form_operations.h"
#include "form/transform_form.h"
#include "form/transform_run.h"
#include "ui/win32/modal_dialog.h"

namespace skelvane::win32 {

// The picker's record, filled in; the picker's answer: true when a file was chosen.
using FilePicker = std::function<bool(OPENFILENAMEA& record, bool save)>;
// The warning box: text and caption.
using WarningBox = std::function<void(const std::string& text, const std::string& caption)>;

// Where the icon goes in a minimised window's client area: centred, with
// the rounding of signed integer division.
POINT IconOrigin(const RECT& client, int icon_width, int icon_height);

class CTransformDlg : public ModalDialog, public FormOperations {
public:
    explicit CTransformDlg(const Window* parent = nullptr);

    // The form operations, by control id.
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

    HICON icon() const { return icon_; }
    TransformForm& form_rules() { return form_; }

    // For a test: the pickers and the warning box in place of the system's.
    void set_file_picker(FilePicker picker) { picker_ = std::move(picker); }
    void set_warning_box(WarningBox box) { warning_box_ = std::move(box); }

protected:
    BOOL OnInitDialog() override;
    bool OnMappedMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

private:
    bool OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnHScroll(UINT code, UINT position);
    void OnBrowseInput();
    void OnBrowseOutput();
    void OnHelpButton();
    void OnAboutButton();
    void OnManipulate();
    bool OnFormCommand(int id, Notification notification);
    void Browse(bool save, DWORD flags, const char* title, int target_edit);

    HICON icon_ = nullptr;
    TransformForm form_;
    SystemFileAccess files_;
    TransformRun run_;
    FilePicker picker_;
    WarningBox warning_box_;

    static const std::array<MessageMapEntry<CTransformDlg>, 10> kMessageMap;
};

}  // namespace skelvane::win32
