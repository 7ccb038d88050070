// SPDX-License-Identifier: MIT
#include "ui/win32/modal_dialog.h"

#include <algorithm>
#include <cstring>

#include "ui/win32/application.h"

namespace skelvane::win32 {

// Ties a C++ object to a system dialog. DoModal and Create pass the object as the creation
// parameter; DialogProcedure stores it in the window at WM_INITDIALOG and finds it there for later
// messages. Each message then goes to WindowProc, which tries the derived dialog's map before the
// OK and Cancel defaults. The modal_ flag, set before the window exists, decides how EndDialog and
// the destructor take the window down.
ModalDialog::ModalDialog(int template_id, const Window* parent)
    : template_id_(template_id), parent_(parent) {}

ModalDialog::~ModalDialog() {
    // Only a window made by Create is destroyed here. Its last messages arrive while the object is
    // being destroyed, so they reach ModalDialog's own virtual methods and no derived override.
    if (hwnd_ != nullptr && !modal_) ::DestroyWindow(hwnd_);
}

HWND ModalDialog::OwnerHandle() const {
    if (parent_ != nullptr) return parent_->handle();
    const Window* main = Application::MainWindow();
    // The main window may itself be a dialog, which cannot own itself, and it may be named before
    // its window is created; in both cases the dialog opens without an owner.
    if (main != nullptr && main != this && ::IsWindow(main->handle())) return main->handle();
    return nullptr;
}

INT_PTR ModalDialog::DoModal() {
    modal_ = true;
    ended_ = false;
    return ::DialogBoxParamA(Application::ResourceModule(), MAKEINTRESOURCEA(template_id_),
                             OwnerHandle(), &ModalDialog::DialogProcedure,
                             reinterpret_cast<LPARAM>(this));
}

HWND ModalDialog::Create() {
    modal_ = false;
    ended_ = false;
    return ::CreateDialogParamA(Application::ResourceModule(), MAKEINTRESOURCEA(template_id_),
                                OwnerHandle(), &ModalDialog::DialogProcedure,
                                reinterpret_cast<LPARAM>(this));
}

void ModalDialog::EndDialog(INT_PTR result) {
    // The state is stored first, because DestroyWindow sends messages before it returns and their
    // handlers may ask for ended() and result().
    ended_ = true;
    result_ = result;
    if (modal_) {
        ::EndDialog(hwnd_, result);
    } else if (hwnd_ != nullptr) {
        ::DestroyWindow(hwnd_);
    }
}

bool ModalDialog::TemplateAtOrigin() const {
    HINSTANCE module = Application::ResourceModule();
    HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(template_id_), MAKEINTRESOURCEA(5));
    if (found == nullptr) return false;
    const auto* data = static_cast<const BYTE*>(::LockResource(::LoadResource(module, found)));
    if (data == nullptr) return false;
    // The extended template starts with version 1 and 0xFFFF; its position
    // follows help id, styles and the item count.
    const bool extended = data[0] == 1 && data[1] == 0 && data[2] == 0xFF && data[3] == 0xFF;
    // Extended: 2 + 2 + 4 + 4 + 4 + 2 = 18 bytes come before the position. Otherwise two 4-byte
    // styles and the 2-byte item count make 10.
    const BYTE* position = data + (extended ? 18 : 10);
    short x = 0, y = 0;
    std::memcpy(&x, position, 2);
    std::memcpy(&y, position + 2, 2);
    return x == 0 && y == 0;
}

void ModalDialog::CentreOverOwner() const {
    RECT window{};
    ::GetWindowRect(hwnd_, &window);
    RECT area{};
    HWND owner = ::GetWindow(hwnd_, GW_OWNER);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoA(::MonitorFromWindow(owner ? owner : hwnd_, MONITOR_DEFAULTTONEAREST),
                      &monitor);
    if (owner != nullptr && ::IsWindowVisible(owner) && !::IsIconic(owner)) {
        ::GetWindowRect(owner, &area);
    } else {
        area = monitor.rcWork;
    }
    const LONG width = window.right - window.left;
    const LONG height = window.bottom - window.top;
    // For an owner from 100 to 900 and a dialog 300 wide, (100 + 900 - 300) / 2 = 350, which
    // leaves 250 on each side.
    LONG x = (area.left + area.right - width) / 2;
    LONG y = (area.top + area.bottom - height) / 2;
    // Kept on the screen's work area.
    x = std::max(monitor.rcWork.left, std::min(x, monitor.rcWork.right - width));
    // The outer max wins, so a dialog larger than the work area keeps its top left corner visible
    // and overhangs at the right and bottom.
    y = std::max(monitor.rcWork.top, std::min(y, monitor.rcWork.bottom - height));
    ::SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool ModalDialog::WindowProc(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    if (message == WM_INITDIALOG) {
        // A template at 0,0 with no placement style of its own opens centred
        // over its owner.
        if ((Style() & (DS_CENTER | DS_CENTERMOUSE | DS_ABSALIGN)) == 0 && TemplateAtOrigin()) {
            CentreOverOwner();
        }
        result = OnInitDialog();
        return true;
    }
    // The map comes first, so an entry for IDOK or IDCANCEL replaces OnOK or OnCancel, unless its
    // handler returns false.
    if (OnMappedMessage(message, wparam, lparam, result)) return true;
    if (message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
        if (LOWORD(wparam) == IDOK) {
            OnOK();
            result = 0;
            return true;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            OnCancel();
            result = 0;
            return true;
        }
    }
    return false;
}

INT_PTR CALLBACK ModalDialog::DialogProcedure(HWND hwnd, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
    ModalDialog* dialog = nullptr;
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<ModalDialog*>(lparam);
        // Set before WindowProc runs, since the centring and OnInitDialog already need the handle.
        dialog->hwnd_ = hwnd;
        ::SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(dialog));
    } else {
        dialog = reinterpret_cast<ModalDialog*>(::GetWindowLongPtrA(hwnd, DWLP_USER));
    }
    // Messages before WM_INITDIALOG (the font, the frame) go to the defaults.
    if (dialog == nullptr) return FALSE;

    LRESULT result = 0;
    const bool handled = dialog->WindowProc(message, wparam, lparam, result);
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrA(hwnd, DWLP_USER, 0);
        // The object is used here after WindowProc has returned, so no handler may delete it. The
        // null handle also tells the destructor that no window is left.
        dialog->hwnd_ = nullptr;
    }
    if (!handled) return FALSE;
    switch (message) {
    // These answer through the procedure's own result.
    case WM_INITDIALOG:
    case WM_QUERYDRAGICON:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM: return static_cast<INT_PTR>(result);
    // Here the return value only says that the message was handled; the answer travels in
    // DWLP_MSGRESULT. It is written last, so that messages handled in between cannot replace it.
    default: ::SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result); return TRUE;
    }
}

}  // namespace skelvane::win32
