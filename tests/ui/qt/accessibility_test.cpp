// SPDX-License-Identifier: MIT
// What assistive technology reads of the real windows: the main window's
// accessibility tree walked from the window down, control by control, with
// role, name and state; the values of the edits, the preview, the slider and
// the progress bar; the help page's text; the warning box's text.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "form/control_ids.h"
#include "tests/ui/qt/window_harness.h"
#include "ui/common/dialog_template.h"
#include "ui/common/help_text.h"
#include "ui/qt/help_window.h"
#include "ui/qt/splash_window.h"

namespace skelvane::testing {
namespace {

using Role = QAccessible::Role;

// Every interface below `root`, by the object it stands for.
std::map<QObject*, QAccessibleInterface*> Tree(QObject* root) {
    // The root itself is not entered, only what lies below it. The map is keyed by object address,
    // so its order says nothing about the order on screen, and it does not own the interfaces.
    std::map<QObject*, QAccessibleInterface*> found;
    // A std::function rather than a plain auto lambda, because the walk has to call itself by
    // name.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            if (QAccessibleInterface* child = node->child(i)) {
                found[child->object()] = child;
                walk(child);
            }
        }
    };
    walk(QAccessible::queryAccessibleInterface(root));
    return found;
}

std::string Name(QAccessibleInterface* a) { return a->text(QAccessible::Name).toStdString(); }
std::string Description(QAccessibleInterface* a) {
    return a->text(QAccessible::Description).toStdString();
}

// The harness is a member, so each test starts with a newly built window in its starting state and
// nothing carries over between tests.
class MainWindowAccessibility : public ::testing::Test {
protected:
    void SetUp() override { h.StartForm(); }

    // The control's interface as reached from the window, not asked for directly.
    QAccessibleInterface* Node(int id) {
        // The tree is walked anew on each call, so a lookup after a change sees the tree as it
        // then stands. The result is null when the control cannot be reached from the window.
        const auto tree = Tree(&h.window);
        const auto it = tree.find(h.W(id));
        return it == tree.end() ? nullptr : it->second;
    }
    void Type(int id, const char* text) {
        auto* edit = qobject_cast<QLineEdit*>(h.W(id));
        // The click puts the focus into the edit first; without it the Tab at the end would not be
        // a focus loss of this edit.
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromLatin1(text));
        QTest::keyClick(edit, Qt::Key_Tab);  // the focus loss applies the rule
    }

    WindowHarness h;
};

TEST_F(MainWindowAccessibility, EveryControlHasItsRoleAndName) {
    struct Expected {
        int id;
        Role role;
        const char* name;
        const char* description;  // null: not checked
    };
    // Descriptions matter where names repeat: both Browse buttons and the width presets exist once
    // for input and once for output, and only the group's name tells them apart. An empty string
    // demands that there is no description, while null skips the check. At read width 16, box i
    // stands for bit 15 - i, so box 1 is bit 14 and boxes from 16 on have no bit.
    const Expected cases[] = {
        {IDC_INPUT_GROUP, Role::Grouping, "Input File", nullptr},
        {IDC_INPUT_PATH, Role::EditableText, "Input File", nullptr},
        {IDC_BROWSE_INPUT, Role::Button, "Browse", "Input File"},
        {IDC_READ_BITS_LABEL, Role::StaticText, "Read file", nullptr},
        {IDC_READ_BITS, Role::EditableText, "Read file", nullptr},
        {IDC_READ_BITS_SUFFIX, Role::StaticText, "bit(s) at a time", nullptr},
        {IDC_READ_8, Role::Button, "8 (byte)", "Input File"},
        {IDC_READ_16, Role::Button, "16 (word)", "Input File"},
        {IDC_READ_32, Role::Button, "32 (dword)", "Input File"},
        {IDC_TRANSFORM_GROUP, Role::Grouping, "Bit Transformation", nullptr},
        {IDC_MASK_LABEL, Role::StaticText, "Bit mask:", nullptr},
        {MaskBoxId(0), Role::CheckBox, "Mask bit 15 (most significant)", nullptr},
        {MaskBoxId(1), Role::CheckBox, "Mask bit 14", nullptr},
        {MaskBoxId(15), Role::CheckBox, "Mask bit 0 (least significant)", nullptr},
        {MaskBoxId(16), Role::CheckBox, "Mask bit, not in use at read width 16", nullptr},
        {MaskBoxId(31), Role::CheckBox, "Mask bit, not in use at read width 16", nullptr},
        {IDC_MASK_ZEROS, Role::Button, "Reset mask to all 0's", "Bit Transformation"},
        {IDC_MASK_ONES, Role::Button, "Reset mask to all 1's", "Bit Transformation"},
        {IDC_OP_LABEL, Role::StaticText, "Mask is a logical:", nullptr},
        {IDC_OP_AND, Role::RadioButton, "AND", nullptr},
        {IDC_OP_OR, Role::RadioButton, "OR", nullptr},
        {IDC_OP_XOR, Role::RadioButton, "XOR", nullptr},
        {IDC_PADDING_LABEL, Role::StaticText, "Padding:", nullptr},
        {IDC_PRE_PADDING_LABEL, Role::StaticText, "Pre-padding:", nullptr},
        {IDC_PRE_PADDING, Role::EditableText, "Pre-padding", nullptr},
        {IDC_PRE_BITS_LABEL, Role::StaticText, "bits", nullptr},
        {IDC_POST_PADDING_LABEL, Role::StaticText, "Post-padding:", nullptr},
        {IDC_POST_PADDING, Role::EditableText, "Post-padding", nullptr},
        {IDC_PAD_WITH_LABEL, Role::StaticText, "Pad with:", nullptr},
        {IDC_PAD_ZEROS, Role::RadioButton, "0's", nullptr},
        {IDC_PAD_ONES, Role::RadioButton, "1's", nullptr},
        {IDC_PAD_SLIDER, Role::ScrollBar, "Pre-padding slider", nullptr},
        {IDC_LAYOUT_PREVIEW, Role::StaticText, "Unit layout", "X X X X X X X X X X X X X X X X"},
        {IDC_OUTPUT_GROUP, Role::Grouping, "Output File", nullptr},
        {IDC_OUTPUT_PATH, Role::EditableText, "Output File", nullptr},
        {IDC_BROWSE_OUTPUT, Role::Button, "Browse", "Output File"},
        {IDC_WRITE_BITS_LABEL, Role::StaticText, "Write file", nullptr},
        {IDC_WRITE_BITS, Role::EditableText, "Write file", nullptr},
        {IDC_WRITE_8, Role::Button, "8 (byte)", "Output File"},
        {IDC_WRITE_16, Role::Button, "16 (word)", "Output File"},
        {IDC_WRITE_32, Role::Button, "32 (dword)", "Output File"},
        {IDC_HELP_BUTTON, Role::Button, "Help", ""},
        {IDC_ABOUT, Role::Button, "About", ""},
        {IDC_PROGRESS_LABEL, Role::StaticText, "Generating output file...", nullptr},
        {IDC_PROGRESS, Role::ProgressBar, "Progress", nullptr},
        {IDC_MANIPULATE, Role::Button, "Manipulate", ""},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.id);
        QAccessibleInterface* a = Node(c.id);
        // Stops here, since the checks that follow go through the pointer.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), c.role);
        EXPECT_EQ(Name(a), c.name);
        if (c.description != nullptr) {
            EXPECT_EQ(Description(a), c.description);
        }
    }
    // Beyond the table: every control of the window is in the tree, the
    // etched lines as separators and everything else with a name.
    const auto tree = Tree(&h.window);
    // Goes by table position instead of id, so that controls the table above leaves out, such as
    // the etched lines, are covered as well.
    for (size_t i = 0; i < h.window.ControlCount(); ++i) {
        SCOPED_TRACE(i);
        const auto it = tree.find(h.window.ControlAt(i));
        ASSERT_NE(it, tree.end());
        if (h.window.RecordAt(i).kind == ui::ControlKind::EtchedVerticalLine)
            EXPECT_EQ(it->second->role(), Role::Separator);
        else EXPECT_FALSE(Name(it->second).empty());
    }
}

TEST_F(MainWindowAccessibility, RadioButtonsTellWhichIsCheckedAndArePressedAsClicks) {
    EXPECT_TRUE(Node(IDC_OP_AND)->state().checkable);
    EXPECT_TRUE(Node(IDC_OP_AND)->state().checked);
    EXPECT_FALSE(Node(IDC_OP_XOR)->state().checked);

    QAccessibleActionInterface* press = Node(IDC_OP_XOR)->actionInterface();
    ASSERT_NE(press, nullptr);
    ASSERT_TRUE(press->actionNames().contains(QAccessibleActionInterface::pressAction()));
    std::vector<int> clicked;
    // Set before the press, so that the list holds whatever clicks the press itself causes.
    h.window.on_command = [&](int id, Notification notification) {
        if (notification == Notification::Clicked) clicked.push_back(id);
    };
    press->doAction(QAccessibleActionInterface::pressAction());
    // The window's own handling: the group unchecks the others, the click is routed.
    EXPECT_TRUE(Node(IDC_OP_XOR)->state().checked);
    EXPECT_FALSE(Node(IDC_OP_AND)->state().checked);
    // Exactly one entry: the AND button that loses its check must not report a click of its own.
    EXPECT_EQ(clicked, std::vector<int>{IDC_OP_XOR});

    // Repeats the press in the second radio group to show that checking there leaves the operation
    // group alone.
    Node(IDC_PAD_ONES)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(Node(IDC_PAD_ONES)->state().checked);
    EXPECT_FALSE(Node(IDC_PAD_ZEROS)->state().checked);
    EXPECT_TRUE(Node(IDC_OP_XOR)->state().checked);  // the other group is untouched
}

TEST_F(MainWindowAccessibility, MaskBoxesAreNamedByTheBitTheyStandForAtEachReadWidth) {
    struct Case {
        const char* read_bits;
        int box;
        const char* name;
        bool enabled;
    };
    // Write width 8 throughout: of 12 bits the 4 highest are lost.
    const Case cases[] = {
        {"12", 0, "Mask bit 11 (most significant)", false},
        {"12", 3, "Mask bit 8", false},
        {"12", 4, "Mask bit 7", true},
        {"12", 11, "Mask bit 0 (least significant)", true},
        {"12", 12, "Mask bit, not in use at read width 12", false},
        {"1", 0, "Mask bit 0 (the only bit)", true},
        {"1", 1, "Mask bit, not in use at read width 1", false},
        {"32", 0, "Mask bit 31 (most significant)", false},
        {"32", 31, "Mask bit 0 (least significant)", true},
    };
    // Done once before the loop, as the cases change the read width only. A box is enabled if its
    // bit survives in 8 output bits: at read width 12, boxes 0 to 3 are bits 11 to 8 and are off,
    // and box 4 is bit 7 and is on.
    QTest::mouseClick(h.W(IDC_WRITE_8), Qt::LeftButton);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.read_bits) + " box " + std::to_string(c.box));
        // Type leaves the edit with Tab, and it is that focus loss that renames and enables the
        // boxes; the node is therefore looked up only afterwards.
        Type(IDC_READ_BITS, c.read_bits);
        QAccessibleInterface* box = Node(MaskBoxId(c.box));
        EXPECT_EQ(Name(box), c.name);
        EXPECT_EQ(box->state().disabled, !c.enabled);
    }
}

TEST_F(MainWindowAccessibility, EditsPreviewSliderAndProgressGiveTheirValues) {
    EXPECT_EQ(Node(IDC_READ_BITS)->text(QAccessible::Value).toStdString(), "16");
    EXPECT_EQ(Node(IDC_WRITE_BITS)->text(QAccessible::Value).toStdString(), "16");
    EXPECT_TRUE(Node(IDC_WRITE_BITS)->state().readOnly);

    // 12 bits read into 16 written leave 4 bits of padding, all of them ahead of the data at
    // first. That gives the four leading zeros in the preview and the slider's position and
    // maximum of 4.
    Type(IDC_READ_BITS, "12");
    EXPECT_EQ(Description(Node(IDC_LAYOUT_PREVIEW)), "0 0 0 0 X X X X X X X X X X X X");
    QAccessibleValueInterface* slider = Node(IDC_PAD_SLIDER)->valueInterface();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->currentValue().toInt(), 4);
    EXPECT_EQ(slider->maximumValue().toInt(), 4);
    // Set from outside, it moves as the mouse moves it: the edits and the preview follow.
    slider->setCurrentValue(1);
    EXPECT_EQ(slider->currentValue().toInt(), 1);
    // The total of 4 is kept: pre-padding 1 leaves 3 for post-padding, and 1 + 12 + 3 fills the 16
    // bits again.
    EXPECT_EQ(h.window.GetText(IDC_PRE_PADDING), "1");
    EXPECT_EQ(h.window.GetText(IDC_POST_PADDING), "3");
    EXPECT_EQ(Description(Node(IDC_LAYOUT_PREVIEW)), "0 X X X X X X X X X X X X 0 0 0");

    // Set directly on the window, so the value can be read without a run that would reset the bar
    // at its end.
    h.window.SetProgressPos(40);
    QAccessibleValueInterface* progress = Node(IDC_PROGRESS)->valueInterface();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->currentValue().toInt(), 40);
    EXPECT_EQ(progress->maximumValue().toInt(), 100);
}

TEST(HelpWindowAccessibility, PageTextIsReadableText) {
    ui::HelpWindow help(true, nullptr);
    help.show();
    for (int page : {kHelpPageInputOutput, kHelpPageMaskingPadding, kHelpPageAbout}) {
        SCOPED_TRACE(page);
        // The page is chosen before the tree is walked and the text read, because one text widget
        // serves all the pages.
        help.tabs()->setCurrentIndex(page);
        const auto tree = Tree(&help);
        const auto it = tree.find(help.text());
        ASSERT_NE(it, tree.end());
        QAccessibleInterface* text = it->second;
        const QString expected = QString::fromStdString(HelpPageText(page));
        EXPECT_EQ(text->role(), Role::StaticText);
        EXPECT_EQ(text->text(QAccessible::Name), expected);
        EXPECT_TRUE(text->state().readOnly);
        QAccessibleTextInterface* reader = text->textInterface();
        ASSERT_NE(reader, nullptr);
        // Both sides count UTF-16 units, so the lengths agree even for characters outside Latin.
        // The length has to be right before the ranges below mean anything.
        ASSERT_EQ(reader->characterCount(), expected.size());
        EXPECT_EQ(reader->text(0, reader->characterCount()), expected);
        // The end offset is exclusive: 0 to 5 reads five characters. This shows that a reader can
        // ask for a part and not just the whole.
        EXPECT_EQ(reader->text(0, 5), expected.left(5));
    }
}

TEST(SplashAccessibility, ThePictureHasANameAndTellsTheWayOn) {
    ui::SplashWindow splash(nullptr);
    // The splash is never shown here; name and description have to be there from construction.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&splash);
    EXPECT_EQ(Name(a), "Skelvane v1.0");
    EXPECT_EQ(Description(a),
              "Start-up picture: a click, Enter or Escape leads to the main window");
}

TEST(WarningBoxAccessibility, TheBoxReadsItsText) {
    ui::MainWindow window;
    // An empty opener, so that initialising the window brings up no splash in this test.
    window.openers.show_splash = [] {};
    window.InitialiseWindow();
    bool seen = false;
    // Queued before the click, because the box is modal: the click does not return until the box
    // is closed. The timer fires inside the box's own event loop, and the captured locals are
    // still alive then.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A failure here leaves only the lambda, not the test; seen then stays false and the last
        // check fails too.
        ASSERT_NE(box, nullptr);
        seen = true;
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(box);
        EXPECT_EQ(root->text(QAccessible::Name), QStringLiteral("Problem..."));
        bool text_found = false;
        bool ok_found = false;
        // The nodes come in address order, so flags collect what was found instead of relying on
        // positions. The label must carry the same text as the box itself, and a button must read
        // OK.
        for (const auto& [object, node] : Tree(box)) {
            text_found = text_found || (node->role() == Role::StaticText &&
                                        node->text(QAccessible::Name) == box->text());
            ok_found = ok_found || (node->role() == Role::Button && Name(node) == "OK");
        }
        EXPECT_TRUE(text_found);
        EXPECT_TRUE(ok_found);
        // Ends the modal loop and lets the click below return, so it has to come after the checks.
        box->close();
    });
    // A run with no input path fails at once and reports it.
    QTest::mouseClick(window.Control(IDC_MANIPULATE), Qt::LeftButton);
    // Without this the test would pass even if no box had appeared and the lambda had never
    // reached its checks.
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace skelvane::testing
