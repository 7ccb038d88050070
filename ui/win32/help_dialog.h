// SPDX-License-Identifier: MIT
// The help window: three tabbed pages of fixed text, opened on the first
// page by "&Help" and on the About page by "&About".
#pragma once

#include <array>

#include "ui/win32/modal_dialog.h"

namespace skelvane::win32 {

class CHelpDlg : public ModalDialog {
public:
    explicit CHelpDlg(const Window* parent = nullptr);

    // true: opens on the first page; false: on the About page.
    bool show_help = true;

    // Sets the text control's alignment and text for a page; any other
    // number empties the text and leaves the alignment.
    void ShowHelpPage(int page);

protected:
    BOOL OnInitDialog() override;
    bool OnMappedMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

private:
    void OnSelChangeTabs(NMHDR* header, LRESULT* result);

    static const std::array<MessageMapEntry<CHelpDlg>, 1> kMessageMap;
};

}  // namespace skelvane::win32
