// SPDX-License-Identifier: MIT
#include "ui/win32/transform_dialog.h"

#include <commctrl.h>

#include "form/control_ids.h"
#include "ui/win32/application.h"
#include "ui/win32/help_dialog.h"
#include "ui/win32/splash_dialog.h"

namespace skelvane::win32 {

namespace {

// The picker's filter: one entry "All files (*.*)" with the pattern "*.*".
constexpr char kAllFilesFilter[] = "All files (*.*)\0*.*\0";

}  // namespace

// The added 1 rounds an odd positive gap up: a client 37 wide and an icon 32 wide give (37 - 32 +
// 1) / 2 = 3. Division truncates towards zero, so a client 30 wide gives -1 / 2 = 0, and one 29
// wide gives -1.
POINT IconOrigin(const RECT& client, int icon_width, int icon_height) {
    const int x = (client.right - client.left - icon_width + 1) / 2;
    const int y = (client.bottom - client.top - icon_height + 1) / 2;
    return POINT{x, y};
}

// The event table: the window's own handlers, then every click and focus
// loss that the form rules take, routed to them by control id.
const std::array<MessageMapEntry<CTransformDlg>, 10> CTransformDlg::kMessageMap = {{
    {WM_PAINT, 0, 0,
     [](CTransformDlg& dialog, WPARAM, LPARAM, LRESULT& result) {
         result = 0;
         return dialog.OnPaint();
     }},
    {WM_QUERYDRAGICON, 0, 0,
     [](CTransformDlg& dialog, WPARAM, LPARAM, LRESULT& result) {
         result = reinterpret_cast<LRESULT>(dialog.OnQueryDragIcon());
         return true;
     }},
    {WM_HSCROLL, 0, 0,
     [](CTransformDlg& dialog, WPARAM wparam, LPARAM, LRESULT& result) {
         dialog.OnHScroll(LOWORD(wparam), HIWORD(wparam));
         result = 0;
         return true;
     }},
    MapMember<CTransformDlg, &CTransformDlg::OnBrowseInput>(WM_COMMAND, BN_CLICKED,
                                                            IDC_BROWSE_INPUT),
    MapMember<CTransformDlg, &CTransformDlg::OnBrowseOutput>(WM_COMMAND, BN_CLICKED,
                                                             IDC_BROWSE_OUTPUT),
    MapMember<CTransformDlg, &CTransformDlg::OnHelpButton>(WM_COMMAND, BN_CLICKED, IDC_HELP_BUTTON),
    MapMember<CTransformDlg, &CTransformDlg::OnAboutButton>(WM_COMMAND, BN_CLICKED, IDC_ABOUT),
    MapMember<CTransformDlg, &CTransformDlg::OnManipulate>(WM_COMMAND, BN_CLICKED, IDC_MANIPULATE),
    {WM_COMMAND, EN_KILLFOCUS, kAnyControl,
     [](CTransformDlg& dialog, WPARAM wparam, LPARAM, LRESULT& result) {
         result = 0;
         // The form rules decide by id whether they take the focus loss; their false lets the
         // dialog manager's defaults run.
         return dialog.OnFormCommand(LOWORD(wparam), Notification::KillFocus);
     }},
    {WM_COMMAND, BN_CLICKED, kAnyControl,
     [](CTransformDlg& dialog, WPARAM wparam, LPARAM, LRESULT& result) {
         result = 0;
         // This entry must stay behind the five button entries, which would otherwise be offered
         // to the form rules first. Clicks on IDOK and IDCANCEL also pass here, and reach OnOK and
         // OnCancel only when the form rules return false.
         return dialog.OnFormCommand(LOWORD(wparam), Notification::Clicked);
     }},
}};

// The form rules and the run both receive this object as their form operations before its window
// exists; the controls can be used only from WM_INITDIALOG on. Members are built in the order of
// their declaration, so files_ is ready when run_ takes it.
CTransformDlg::CTransformDlg(const Window* parent)
    : ModalDialog(IDD_MAIN, parent), form_(*this), run_(*this, files_) {
    // The system's shared icon of the resource: not released by the window.
    icon_ = ::LoadIconA(Application::ResourceModule(), MAKEINTRESOURCEA(IDI_MAIN));
}

bool CTransformDlg::OnMappedMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    return DispatchMessageMap<CTransformDlg>(kMessageMap, *this, message, wparam, lparam, result);
}

BOOL CTransformDlg::OnInitDialog() {
    ModalDialog::OnInitDialog();
    Send(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    Send(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    form_.InitialiseSettings();
    // The dialog manager would show the window only after this handler returns, and the splash
    // below holds the handler until it is closed. The window is therefore shown here, after its
    // settings are in place.
    Show(SW_SHOW);
    // Having no parent, the splash is owned by the application's main window if one is named and
    // exists.
    CSplashDlg splash;
    splash.DoModal();
    return TRUE;
}

// BeginPaint is reached only for a minimised window: it validates the update region, which would
// leave the dialog manager nothing to paint in the ordinary case.
bool CTransformDlg::OnPaint() {
    // Not minimised: the dialog manager paints the dialog as usual.
    if (!IsMinimised()) return false;
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(hwnd_, &paint);
    Send(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const POINT at =
        IconOrigin(ClientRect(), ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON));
    ::DrawIcon(dc, at.x, at.y, icon_);
    ::EndPaint(hwnd_, &paint);
    return true;
}

// Windows uses one handle type for icons and cursors. The handle returns as the dialog procedure's
// own result, as WM_QUERYDRAGICON requires.
HCURSOR CTransformDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(icon_); }

// The position means something only for SB_THUMBPOSITION and SB_THUMBTRACK, and carries 16 bits;
// the other codes ask for a relative step or an end.
void CTransformDlg::OnHScroll(UINT code, UINT position) { form_.OnHScroll(code, position); }

bool CTransformDlg::OnFormCommand(int id, Notification notification) {
    return form_.OnCommand(id, notification);
}

void CTransformDlg::OnManipulate() { run_.OnManipulate(); }

void CTransformDlg::OnBrowseInput() {
    // The existence check belongs to the picker; a path typed straight into the edit does not pass
    // through it.
    Browse(false, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, "Select an Input File", IDC_INPUT_PATH);
}

void CTransformDlg::OnBrowseOutput() {
    Browse(true, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, "Select an Output File", IDC_OUTPUT_PATH);
}

void CTransformDlg::Browse(bool save, DWORD flags, const char* title, int target_edit) {
    // The picker reads this buffer as the initial file name, so it has to start as an empty
    // string. A chosen path that does not fit makes the call fail, which then ends like a cancel.
    char path[MAX_PATH] = "";
    OPENFILENAMEA record{};
    record.lStructSize = sizeof(record);
    record.hwndOwner = hwnd_;
    record.lpstrFilter = kAllFilesFilter;
    record.lpstrFile = path;
    record.nMaxFile = MAX_PATH;
    record.lpstrTitle = title;
    record.Flags = flags;
    // A picker set from outside gets the same filled record and hands its path back through
    // lpstrFile, which points to the local buffer.
    const bool chosen = picker_ ? picker_(record, save)
                        : save  ? ::GetSaveFileNameA(&record) != FALSE
                                : ::GetOpenFileNameA(&record) != FALSE;
    // A cancelled or failed picker leaves the edit's path as it was.
    if (chosen) SetText(target_edit, path);
}

void CTransformDlg::OnHelpButton() {
    CHelpDlg help;
    help.show_help = true;
    help.DoModal();
}

void CTransformDlg::OnAboutButton() {
    CHelpDlg help;
    help.show_help = false;
    help.DoModal();
}

std::string CTransformDlg::GetText(int id) { return DialogItem(id).Text(); }

void CTransformDlg::SetText(int id, const std::string& text) { DialogItem(id).SetText(text); }

// BM_GETCHECK gives 0 for unchecked, 1 for checked and 2 for the indeterminate state; SetCheck
// takes the same numbers.
int CTransformDlg::GetCheck(int id) { return static_cast<int>(DialogItem(id).Send(BM_GETCHECK)); }

void CTransformDlg::SetCheck(int id, int state) {
    DialogItem(id).Send(BM_SETCHECK, static_cast<WPARAM>(state));
}

void CTransformDlg::EnableControl(int id, bool enable) { DialogItem(id).Enable(enable); }

// The slider is a scroll bar control, hence SB_CTL with the control's own handle.
void CTransformDlg::SetSliderRange(int minimum, int maximum) {
    ::SetScrollRange(DialogItem(IDC_PAD_SLIDER).handle(), SB_CTL, minimum, maximum, TRUE);
}

// A scroll bar does not keep a new position by itself: after a scroll message the thumb stays only
// where this call puts it.
void CTransformDlg::SetSliderPos(int position) {
    ::SetScrollPos(DialogItem(IDC_PAD_SLIDER).handle(), SB_CTL, position, TRUE);
}

// This is the last position set; while the thumb is being dragged, the moving position comes with
// the scroll message instead.
int CTransformDlg::GetSliderPos() {
    return ::GetScrollPos(DialogItem(IDC_PAD_SLIDER).handle(), SB_CTL);
}

void CTransformDlg::SetProgressRange(int minimum, int maximum) {
    // Both limits share one LPARAM with 16 bits each, so a limit above 65535 would lose its upper
    // bits.
    DialogItem(IDC_PROGRESS).Send(PBM_SETRANGE, 0, MAKELPARAM(minimum, maximum));
}

void CTransformDlg::SetProgressPos(int position) {
    DialogItem(IDC_PROGRESS).Send(PBM_SETPOS, static_cast<WPARAM>(position));
}

void CTransformDlg::EnableControls(bool enable) { form_.EnableControls(enable); }

void CTransformDlg::ShowWarning(const std::string& text, const std::string& caption) {
    // With a replacement set, no system box opens and nothing waits for a click.
    if (warning_box_) {
        warning_box_(text, caption);
        return;
    }
    ShowMessageBox(text, caption, MB_OK | MB_ICONWARNING);
}

}  // namespace skelvane::win32
