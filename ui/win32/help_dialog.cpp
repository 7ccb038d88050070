// SPDX-License-Identifier: MIT
#include "ui/win32/help_dialog.h"

#include <commctrl.h>

#include "form/control_ids.h"
#include "ui/common/help_text.h"

namespace skelvane::win32 {

// Fills a tab control with the page labels and shows the selected page's text in one shared text
// control. A tab change arrives as WM_NOTIFY with TCN_SELCHANGE; its handler reads the selection
// back from the tab control and hands it to ShowHelpPage. show_help has to be set before DoModal,
// since OnInitDialog reads it to choose the opening page.
const std::array<MessageMapEntry<CHelpDlg>, 1> CHelpDlg::kMessageMap = {{
    {WM_NOTIFY, static_cast<int>(TCN_SELCHANGE), IDC_HELP_TABS,
     [](CHelpDlg& dialog, WPARAM, LPARAM lparam, LRESULT& result) {
         dialog.OnSelChangeTabs(reinterpret_cast<NMHDR*>(lparam), &result);
         return true;
     }},
}};

CHelpDlg::CHelpDlg(const Window* parent) : ModalDialog(IDD_HELP, parent) {}

bool CHelpDlg::OnMappedMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    return DispatchMessageMap<CHelpDlg>(kMessageMap, *this, message, wparam, lparam, result);
}

BOOL CHelpDlg::OnInitDialog() {
    ModalDialog::OnInitDialog();
    const Window tabs = DialogItem(IDC_HELP_TABS);
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    for (int page = 0; page < kHelpPageCount; ++page) {
        // The structure's text pointer is not const, though inserting an item only reads the text,
        // hence the cast.
        item.pszText = const_cast<char*>(HelpTabLabel(page));
        tabs.Send(TCM_INSERTITEMA, static_cast<WPARAM>(page), reinterpret_cast<LPARAM>(&item));
    }
    if (show_help) {
        // Inserting the first tab selected it already.
        ShowHelpPage(kHelpPageInputOutput);
    } else {
        // TCM_SETCURSEL sends no TCN_SELCHANGE, so the page's text needs its own call.
        tabs.Send(TCM_SETCURSEL, kHelpPageAbout);
        ShowHelpPage(kHelpPageAbout);
    }
    return TRUE;
}

void CHelpDlg::OnSelChangeTabs(NMHDR*, LRESULT* result) {
    ShowHelpPage(static_cast<int>(DialogItem(IDC_HELP_TABS).Send(TCM_GETCURSEL)));
    *result = 0;
}

void CHelpDlg::ShowHelpPage(int page) {
    const Window text = DialogItem(IDC_HELP_TEXT);
    if (page == kHelpPageInputOutput || page == kHelpPageMaskingPadding) {
        text.ModifyStyle(SS_CENTER, 0, 0);
    } else if (page == kHelpPageAbout) {
        text.ModifyStyle(0, SS_CENTER, 0);
    }
    text.SetText(HelpPageText(page));
}

}  // namespace skelvane::win32
