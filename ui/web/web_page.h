// SPDX-License-Identifier: MIT
// The main window as a web page: the control records built into the page's
// elements, the form operations on those elements, and the page's events
// routed to the form rules. What a dialog manager does on the desktop (radio
// groups, the Tab order, access keys, arrow keys within a group) comes from
// the same records through the keyboard functions of ui/common. It adds no
// rule of its own.
#pragma once

#include <string>
#include <vector>

#include "form/form_operations.h"
#include "form/transform_form.h"
#include "ui/common/dialog_template.h"
#include "ui/common/keyboard_navigation.h"

namespace skelvane::web {

// The size of a dialog unit on the page, in CSS pixels: a quarter of the
// page font's average character width and an eighth of its height.
struct PageUnits {
    int base_x = 7;
    int base_y = 16;
    int X(int units) const { return MulDiv(units, base_x, 4); }
    int Y(int units) const { return MulDiv(units, base_y, 8); }
    // a * b / c rounded half away from zero.
    static int MulDiv(int a, int b, int c);
};

// The shown caption, and the index in it of the access key's letter, or -1.
struct ShownCaption {
    std::string text;
    int key_index = -1;
};
ShownCaption ShowCaption(const std::string& caption);

class WebPage : public FormOperations {
public:
    explicit WebPage(const ui::DialogTemplate& dialog);

    // Creates the page's controls from the records at the given dialog
    // units, then sets the starting settings.
    void Build(const PageUnits& units);

    TransformForm& form() { return form_; }
    const ui::DialogTemplate& dialog() const { return dialog_; }

    // Events of the page's controls. Each returns after the rules have run.
    void OnClicked(int id);
    void OnKillFocus(int id);
    void OnHScroll(unsigned code, unsigned thumb_position);

    // Keys of the window: Tab and Shift+Tab, arrows within a group, and the
    // access keys. `focus_id` is the control holding the focus, or
    // IDC_STATIC. Returns whether the key was the window's.
    bool OnKey(int focus_id, ui::NavigationKey key);

    // Whether the page shows the control enabled.
    bool IsEnabledControl(int id) const;

    // The front end's own handlers: the buttons that no rule handles.
    // Each calls the page; true when the id was one of them.
    bool OnFrontEndButton(int id);

    // FormOperations on the page's elements.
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

private:
    int IndexOf(int id) const;
    // Which controls the page shows enabled, by index.
    std::vector<bool> Live() const;
    void CheckRadio(int index);
    void Focus(int index);

    const ui::DialogTemplate& dialog_;
    TransformForm form_;
    PageUnits units_;
};

}  // namespace skelvane::web
