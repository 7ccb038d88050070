// SPDX-License-Identifier: MIT
// A dialog on a template of the program's resources, run modally by the
// dialog manager, with a message map of its own: a table of entries that
// bind a message (and for WM_COMMAND and WM_NOTIFY a notification code and
// a control id) to a handler. What no entry handles goes to the defaults:
// WM_INITDIALOG to OnInitDialog, IDOK and IDCANCEL to OnOK and OnCancel,
// everything else to the dialog manager.
#pragma once

#include <windows.h>

#include <climits>
#include <span>

#include "ui/win32/window.h"

namespace skelvane::win32 {

class ModalDialog : public Window {
public:
    // `parent` may be null: the application's main window then owns the dialog.
    ModalDialog(int template_id, const Window* parent);
    virtual ~ModalDialog();
    ModalDialog(const ModalDialog&) = delete;
    ModalDialog& operator=(const ModalDialog&) = delete;

    // Runs the dialog until EndDialog; returns its result, or -1 when the
    // dialog could not be made.
    INT_PTR DoModal();
    // Makes the dialog without a loop of its own, for a caller that runs one
    // (IsDialogMessage); EndDialog then destroys it. Returns the window.
    HWND Create();
    void EndDialog(INT_PTR result);

    // True from EndDialog on; the result it was given.
    bool ended() const { return ended_; }
    INT_PTR result() const { return result_; }

    // Every message of the dialog passes here first. Returns true when it was
    // handled, with the message's answer in `result`; false lets the dialog
    // manager's defaults run.
    virtual bool WindowProc(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // The message map of the derived dialog.
    virtual bool OnMappedMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

    // The window that owns the dialog: the parent, else the main window.
    HWND OwnerHandle() const;

private:
    bool TemplateAtOrigin() const;
    void CentreOverOwner() const;
    static INT_PTR CALLBACK DialogProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

    int template_id_;
    const Window* parent_;
    bool modal_ = false;
    bool ended_ = false;
    INT_PTR result_ = 0;
};

inline constexpr int kAnyControl = INT_MIN;

// One entry of a message map. `code` and `id` count for WM_COMMAND and
// WM_NOTIFY only; kAnyControl matches every control. A handler that returns
// false passes the message on to the next entry.
template <class Dialog>
struct MessageMapEntry {
    UINT message;
    int code;
    int id;
    bool (*handler)(Dialog& dialog, WPARAM wparam, LPARAM lparam, LRESULT& result);
};

// Finds the first entry that takes the message and calls it.
template <class Dialog>
bool DispatchMessageMap(std::span<const MessageMapEntry<Dialog>> map, Dialog& dialog, UINT message,
                        WPARAM wparam, LPARAM lparam, LRESULT& result) {
    int code = 0;
    int id = 0;
    if (message == WM_COMMAND) {
        code = HIWORD(wparam);
        id = static_cast<short>(LOWORD(wparam));
    } else if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lparam);
        code = static_cast<int>(header->code);
        id = static_cast<int>(header->idFrom);
    }
    for (const MessageMapEntry<Dialog>& entry : map) {
        if (entry.message != message) continue;
        if (message == WM_COMMAND || message == WM_NOTIFY) {
            if (entry.code != code) continue;
            if (entry.id != kAnyControl && entry.id != id) continue;
        }
        if (entry.handler(dialog, wparam, lparam, result)) return true;
    }
    return false;
}

// An entry that calls a member without arguments: a button's click, a paint.
template <class Dialog, void (Dialog::*Handler)()>
constexpr MessageMapEntry<Dialog> MapMember(UINT message, int code = 0, int id = 0) {
    return {message, code, id, [](Dialog& dialog, WPARAM, LPARAM, LRESULT& result) {
                (dialog.*Handler)();
                result = 0;
                return true;
            }};
}

}  // namespace skelvane::win32
