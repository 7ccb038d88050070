// SPDX-License-Identifier: MIT
// The main window on real widgets: the control table as built, the starting
// state, the keyboard, focus losses, the slider's mouse actions and whole
// runs on real files.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QValidator>
#include <array>
#include <utility>

#include "form/control_ids.h"
#include "tests/ui/qt/window_harness.h"
#include "ui/common/dialog_template.h"
#include "ui/qt/scroll_bar_control.h"

namespace skelvane::testing {
namespace {

using ui::ControlKind;
using ui::MainWindowTemplate;

// The range is half open: MaskBoxRange(0, 16) gives the ids of boxes 0 to 15, and equal bounds
// give an empty list.
std::vector<int> MaskBoxRange(int first, int end) {
    std::vector<int> ids;
    for (int i = first; i < end; ++i) ids.push_back(MaskBoxId(i));
    return ids;
}

// The Tab stops with the starting settings, in order.
std::vector<int> StartingTabOrder() {
    // 39 stops in all: 6 here, 16 mask boxes and 17 controls after them. The write-width edit and
    // the slider are missing on purpose, as neither takes part in the Tab cycle.
    std::vector<int> order = {IDC_INPUT_PATH, IDC_BROWSE_INPUT, IDC_READ_BITS,
                              IDC_READ_8,     IDC_READ_16,      IDC_READ_32};
    // Only the first 16 boxes are enabled at read width 16, and disabled controls are passed over.
    for (int id : MaskBoxRange(0, 16)) order.push_back(id);
    for (int id :
         {IDC_MASK_ZEROS, IDC_MASK_ONES, IDC_OP_AND, IDC_OP_OR, IDC_OP_XOR, IDC_PRE_PADDING,
          IDC_POST_PADDING, IDC_PAD_ZEROS, IDC_PAD_ONES, IDC_OUTPUT_PATH, IDC_BROWSE_OUTPUT,
          IDC_WRITE_8, IDC_WRITE_16, IDC_WRITE_32, IDC_HELP_BUTTON, IDC_ABOUT, IDC_MANIPULATE})
        order.push_back(id);
    return order;
}

// Holds one started window per test along with helpers that act as a user would, through clicks
// and keys. SliderTest and RunTest build on it and call its SetUp first.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { h.StartForm(); }

    std::string Text(int id) { return h.window.GetText(id); }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Keys go to whichever widget has the focus at that moment, as with a real keyboard, so a
        // series of calls follows the focus as it moves. The window itself takes the key when
        // nothing is focused.
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target != nullptr ? target : &h.window, static_cast<Qt::Key>(key),
                        modifiers);
    }
    void Focus(int id) {
        // Moving the focus is not neutral: an edit that loses it here runs its rule, which several
        // tests use on purpose. The check afterwards catches a control that refuses the focus, for
        // example because it is disabled.
        h.W(id)->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(h.FocusId(), id);
    }
    // Clicks into the edit, replaces its text by typing, as a user does.
    void Type(int id, const char* text) {
        auto* edit = qobject_cast<QLineEdit*>(h.W(id));
        QTest::mouseClick(edit, Qt::LeftButton);
        ASSERT_EQ(h.FocusId(), id);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        // The focus stays in the edit, so the edit's rule has not run yet. The caller brings that
        // about with Tab, Focus or a click elsewhere.
        QTest::keyClicks(edit, QString::fromLatin1(text));
    }
    void Click(int id) { QTest::mouseClick(h.W(id), Qt::LeftButton); }
    std::vector<int> EnabledBoxes() {
        std::vector<int> ids;
        for (int i = 0; i < kMaskBoxCount; ++i)
            if (h.W(MaskBoxId(i))->isEnabled()) ids.push_back(MaskBoxId(i));
        return ids;
    }

    WindowHarness h;
};

TEST(DialogUnitsTest, TemplateFontGivesOneAndAHalfByOneAndFiveEighthsPixels) {
    // Four horizontal units make base_x pixels and eight vertical ones base_y, rounded to the
    // nearest pixel: 415 * 6 / 4 = 622.5 becomes 623, and 206 * 13 / 8 = 334.75 becomes 335.
    const ui::DialogUnits units{6, 13};
    EXPECT_EQ(units.X(415), 623);
    EXPECT_EQ(units.Y(206), 335);
    // Browse: 368, 29, 39 x 11; each edge is mapped on its own.
    EXPECT_EQ(units.Map(368, 29, 39, 11), QRect(552, 47, 59, 18));
    EXPECT_EQ(units.Map(0, 0, 8, 8), QRect(0, 0, 12, 13));
    // -9 / 2 is -4.5: halves are rounded away from zero on the negative side as well.
    EXPECT_EQ(ui::DialogUnits::MulDiv(-3, 3, 2), -5);
}

TEST(DialogUnitsTest, BaseUnitsComeFromTheFontInUse) {
    QFont small = ui::DialogFont();
    QFont large = small;
    large.setPixelSize(22);
    // The units follow the font, so a larger one has to enlarge both bases and with them the whole
    // layout. Comparing two sizes avoids fixed pixel counts, which depend on the fonts installed.
    const ui::DialogUnits a = ui::DialogUnits::ForFont(small);
    const ui::DialogUnits b = ui::DialogUnits::ForFont(large);
    EXPECT_EQ(a.base_y, QFontMetrics(small).height());
    EXPECT_GT(b.base_x, a.base_x);
    EXPECT_GT(b.base_y, a.base_y);
}

TEST(MainWindowTableTest, ControlsAreBuiltAsTheTableSays) {
    ui::MainWindow window;  // the template's state, before initialisation
    const ui::DialogUnits& units = window.units();
    const auto& table = MainWindowTemplate();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Skelvane  -  v1.0"));
    EXPECT_EQ(window.minimumSize(), QSize(units.X(415), units.Y(206)));
    // Equal minimum and maximum sizes are what keeps the window from being resized.
    EXPECT_EQ(window.maximumSize(), window.minimumSize());
    ASSERT_EQ(window.ControlCount(), 78u);
    // Both counts are asserted before the loop, which uses one index for the table and the window.
    ASSERT_EQ(table.controls.size(), 78u);

    // Maps kinds to class names as the meta-object system knows them, hence the full namespace on
    // the slider's class. Two kinds share QLabel and differ only in alignment, which is checked
    // further down.
    const std::pair<ControlKind, const char*> kClasses[] = {
        {ControlKind::GroupBox, "QGroupBox"},
        {ControlKind::Edit, "QLineEdit"},
        {ControlKind::PushButton, "QPushButton"},
        {ControlKind::Label, "QLabel"},
        {ControlKind::CentredLabel, "QLabel"},
        {ControlKind::CheckBox, "QCheckBox"},
        {ControlKind::RadioButton, "QRadioButton"},
        {ControlKind::HorizontalScrollBar, "skelvane::ui::ScrollBarControl"},
        {ControlKind::ProgressBar, "QProgressBar"},
        {ControlKind::EtchedVerticalLine, "QFrame"},
    };
    for (size_t i = 0; i < table.controls.size(); ++i) {
        const ui::ControlRecord& record = table.controls[i];
        QWidget* w = window.ControlAt(i);
        SCOPED_TRACE(::testing::Message() << "entry " << i + 1 << ", id " << record.id);
        for (const auto& [kind, name] : kClasses) {
            if (kind == record.kind) {
                EXPECT_TRUE(w->inherits(name)) << w->metaObject()->className();
            }
        }
        // Holds at any font, since the expected rectangle is computed with the window's own units.
        EXPECT_EQ(w->geometry(), units.Map(record.x, record.y, record.w, record.h));
        EXPECT_EQ(w->isEnabled(), !record.Has(ui::kDisabled));
        // The window has not been shown, so isVisible would be false for its controls; isHidden
        // tells only whether a control was itself hidden.
        EXPECT_TRUE(!w->isHidden());
        const QString caption = QString::fromStdString(record.caption);
        // The casts sort the controls by what they can do: this one matches push buttons, check
        // boxes and radio buttons alike, and gives null for the rest.
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(button->text(), caption);
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(label->text(), caption);
            // The vertical flags are masked out first, since a label's alignment combines both
            // directions.
            EXPECT_EQ((label->alignment() & Qt::AlignHorizontal_Mask) == Qt::AlignHCenter,
                      record.Has(ui::kCentre));
            EXPECT_EQ(label->frameShape() != QFrame::NoFrame, record.Has(ui::kStaticEdge));
        }
        if (auto* group = qobject_cast<QGroupBox*>(w)) {
            EXPECT_EQ(group->title(), caption);
        }
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            EXPECT_EQ(edit->text(), QString());
            EXPECT_EQ(edit->hasFrame(), record.Has(ui::kBorder));
            EXPECT_EQ(edit->isReadOnly(), record.Has(ui::kReadOnly));
            // The validator is what limits a number edit to digits, so it must be there for
            // flagged edits and absent for the paths.
            EXPECT_EQ(edit->validator() != nullptr, record.Has(ui::kNumber));
            EXPECT_EQ((edit->alignment() & Qt::AlignHorizontal_Mask) == Qt::AlignHCenter,
                      record.Has(ui::kCentre));
        }
        if (record.kind == ControlKind::CheckBox || record.kind == ControlKind::RadioButton) {
            // Nothing is checked before initialisation; the checked mask boxes and the two
            // starting radio buttons come from the starting settings, not from the table.
            EXPECT_FALSE(qobject_cast<QAbstractButton*>(w)->isChecked());
        }
    }
    // Spot checks of the table itself against the form's description.
    EXPECT_EQ(window.Control(IDC_LAYOUT_PREVIEW)->property("text").toString(),
              QStringLiteral("X X X X X X X X X X X X X X X X"));
    EXPECT_EQ(window.Control(MaskBoxId(31))->geometry().x(), units.X(399));
    EXPECT_EQ(window.Control(IDC_WRITE_BITS)->geometry(), units.Map(39, 166, 32, 12));
    EXPECT_TRUE(window.Control(MaskBoxId(15))->isEnabled());
    EXPECT_FALSE(window.Control(MaskBoxId(16))->isEnabled());
    EXPECT_FALSE(window.Control(IDC_PROGRESS)->isEnabled());
    EXPECT_FALSE(window.Control(IDC_PROGRESS_LABEL)->isEnabled());
    // These entries are reached by position because they are the last three of the 78.
    EXPECT_EQ(window.ControlAt(75)->geometry().x(), units.X(223));
    EXPECT_EQ(window.ControlAt(76)->geometry().x(), units.X(131));
    EXPECT_EQ(window.ControlAt(77)->geometry().x(), units.X(327));
}

TEST(MainWindowTableTest, AccessKeysOfCaptions) {
    // The key is the character after the ampersand, in upper case, or 0 when there is none. A
    // doubled ampersand is a literal one and is skipped, so "A && B &c" yields C.
    EXPECT_EQ(ui::AccessKey("Bit &mask:"), 'M');
    EXPECT_EQ(ui::AccessKey("Reset mask to all &0's"), '0');
    EXPECT_EQ(ui::AccessKey("Browse"), 0);
    EXPECT_EQ(ui::AccessKey("A && B &c"), 'C');
    EXPECT_EQ(ui::CaptionText("P&ost-padding:"), "Post-padding:");
}

TEST_F(MainWindowTest, StartingSettingsStandBehindTheSplash) {
    // A second harness, because the fixture's own window has already been started by SetUp, and
    // the opener must be replaced before initialisation to look at the state behind the splash.
    WindowHarness fresh;
    bool checked = false;
    fresh.window.openers.show_splash = [&] {
        checked = true;
        EXPECT_TRUE(fresh.window.isVisible());
        EXPECT_EQ(fresh.window.GetText(IDC_READ_BITS), "16");
        EXPECT_EQ(fresh.window.GetText(IDC_WRITE_BITS), "16");
        EXPECT_EQ(fresh.window.GetText(IDC_PRE_PADDING), "0");
        EXPECT_EQ(fresh.window.GetText(IDC_POST_PADDING), "0");
        EXPECT_EQ(fresh.window.GetText(IDC_LAYOUT_PREVIEW), "X X X X X X X X X X X X X X X X");
        EXPECT_TRUE(fresh.window.IsChecked(IDC_OP_AND));
        EXPECT_FALSE(fresh.window.IsChecked(IDC_OP_OR));
        EXPECT_TRUE(fresh.window.IsChecked(IDC_PAD_ZEROS));
        EXPECT_FALSE(fresh.window.IsChecked(IDC_PAD_ONES));
        for (int i = 0; i < kMaskBoxCount; ++i) {
            // All 32 boxes are checked, including the 16 that are disabled, so a wider read width
            // later finds them set.
            EXPECT_TRUE(fresh.window.IsChecked(MaskBoxId(i))) << i;
            EXPECT_EQ(fresh.W(MaskBoxId(i))->isEnabled(), i < 16) << i;
        }
        EXPECT_EQ(fresh.window.GetSliderPos(), 0);
        EXPECT_FALSE(fresh.W(IDC_PROGRESS)->isEnabled());
    };
    fresh.window.InitialiseWindow();
    // Proves that the opener was called; otherwise none of the checks inside it would have run.
    EXPECT_TRUE(checked);
    // Filling in the controls at start-up must not look like user input and set off the form's
    // rules.
    EXPECT_EQ(fresh.window.routed_events(), 0);
}

TEST_F(MainWindowTest, FocusStartsInTheInputPathAndTabFollowsTheTable) {
    EXPECT_EQ(h.FocusId(), IDC_INPUT_PATH);
    const std::vector<int> order = StartingTabOrder();
    // Begins with the focus as it stands, so 39 presses give 40 entries, and the last is the input
    // path again.
    std::vector<int> forward = {h.FocusId()};
    for (size_t i = 0; i < order.size(); ++i) {
        Key(Qt::Key_Tab);
        forward.push_back(h.FocusId());
    }
    std::vector<int> expected = order;
    expected.push_back(IDC_INPUT_PATH);  // wraps round
    EXPECT_EQ(forward, expected);

    std::vector<int> backward;
    // Starts from the input path after the wrap, so the first step back lands on Manipulate and
    // the 39th on the input path.
    for (size_t i = 0; i < order.size(); ++i) {
        Key(Qt::Key_Tab, Qt::ShiftModifier);
        backward.push_back(h.FocusId());
    }
    std::vector<int> reversed(order.rbegin(), order.rend());
    EXPECT_EQ(backward, reversed);
}

TEST_F(MainWindowTest, TabSkipsMaskBoxesThatTheWidthsDisable) {
    // 32 bits read and 8 written lose the 24 highest bits. Boxes 0 to 23 stand for bits 31 to 8
    // and are disabled.
    Click(IDC_READ_32);
    Click(IDC_WRITE_8);  // 24 lost bits: boxes 24 to 31 enabled
    ASSERT_EQ(EnabledBoxes(), MaskBoxRange(24, 32));
    // The stop just ahead of the mask boxes, so ten presses cover the 8 enabled boxes and the 2
    // reset buttons.
    Focus(IDC_READ_32);
    std::vector<int> seen;
    for (int i = 0; i < 10; ++i) {
        Key(Qt::Key_Tab);
        seen.push_back(h.FocusId());
    }
    std::vector<int> expected = MaskBoxRange(24, 32);
    expected.push_back(IDC_MASK_ZEROS);
    expected.push_back(IDC_MASK_ONES);
    EXPECT_EQ(seen, expected);
}

TEST_F(MainWindowTest, AccessKeysMoveTheFocusOrClick) {
    struct Case {
        int from;
        int key;
        int focus;
    };
    const Case cases[] = {
        {IDC_INPUT_PATH, Qt::Key_R, IDC_READ_BITS},
        {IDC_INPUT_PATH, Qt::Key_K, IDC_OP_AND},
        {IDC_INPUT_PATH, Qt::Key_P, IDC_PRE_PADDING},
        {IDC_INPUT_PATH, Qt::Key_D, IDC_PAD_ZEROS},
        {IDC_OUTPUT_PATH, Qt::Key_I, IDC_INPUT_PATH},
        // The write-width edit takes no Tab: its label leads on to the preset.
        {IDC_INPUT_PATH, Qt::Key_W, IDC_WRITE_8},
    };
    int clicks = 0;
    h.window.on_command = [&](int, Notification n) { clicks += n == Notification::Clicked; };
    for (const Case& c : cases) {
        // Sets the focus afresh, because an access key looks for its target from the control that
        // has it.
        Focus(c.from);
        Key(c.key, Qt::AltModifier);
        EXPECT_EQ(h.FocusId(), c.focus) << "key " << c.key;
    }
    // All six keys belong to labels or group boxes, which pass the focus on and must not press
    // anything.
    EXPECT_EQ(clicks, 0);

    // A key that one button has clicks it.
    Focus(IDC_INPUT_PATH);
    // Pressing the reset button clears all 32 boxes, the disabled ones too.
    Key(Qt::Key_0, Qt::AltModifier);
    EXPECT_EQ(h.FocusId(), IDC_MASK_ZEROS);
    for (int i = 0; i < kMaskBoxCount; ++i) EXPECT_FALSE(h.window.IsChecked(MaskBoxId(i))) << i;
    Key(Qt::Key_1);  // on a button the key works without Alt
    EXPECT_EQ(h.FocusId(), IDC_MASK_ONES);
    for (int i = 0; i < kMaskBoxCount; ++i) EXPECT_TRUE(h.window.IsChecked(MaskBoxId(i))) << i;
    Key(Qt::Key_H, Qt::AltModifier);
    Key(Qt::Key_A, Qt::AltModifier);
    // Both keys click their buttons, and both buttons end in the same opener: H calls it with
    // true, A with false.
    EXPECT_EQ(h.help_calls, (std::vector<bool>{true, false}));

    // In an edit a letter without Alt is typed, not taken as a key.
    Focus(IDC_INPUT_PATH);
    Key(Qt::Key_M);
    EXPECT_EQ(Text(IDC_INPUT_PATH), "m");
    EXPECT_EQ(h.FocusId(), IDC_INPUT_PATH);
}

TEST_F(MainWindowTest, SharedAccessKeysOnlyMoveTheFocusInTurn) {
    Focus(IDC_INPUT_PATH);
    // M: "Bit &mask:" leads on to the first mask box; "&Manipulate" is only focused.
    Key(Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(h.FocusId(), MaskBoxId(0));
    Key(Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(h.FocusId(), IDC_MANIPULATE);
    // Works without Alt because the focus is on a button. From Manipulate the search goes round to
    // the label again.
    Key(Qt::Key_M);
    EXPECT_EQ(h.FocusId(), MaskBoxId(0));
    // The input path is empty here, so a run would have failed and left a warning.
    EXPECT_TRUE(h.warnings.empty()) << "a run was started";

    // O: "P&ost-padding:" and "&Output File" lead on to their edits in turn.
    Focus(IDC_INPUT_PATH);
    Key(Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(h.FocusId(), IDC_POST_PADDING);
    Key(Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(h.FocusId(), IDC_OUTPUT_PATH);
    // The third press comes back to the first of the two, so the keys go round instead of stopping
    // at the last match.
    Key(Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(h.FocusId(), IDC_POST_PADDING);
}

TEST(MainWindowCloseTest, EnterInAnEditEscapeAndTheCloseBoxCloseTheWindow) {
    struct Case {
        const char* how;
        int focus;
        int key;
        QDialog::DialogCode result;
    };
    const Case cases[] = {
        {"Enter in the input path", IDC_INPUT_PATH, Qt::Key_Return, QDialog::Accepted},
        {"Enter in the read width", IDC_READ_BITS, Qt::Key_Enter, QDialog::Accepted},
        {"Enter in the write width", IDC_WRITE_BITS, Qt::Key_Return, QDialog::Accepted},
        {"Enter on a mask box", MaskBoxId(3), Qt::Key_Return, QDialog::Accepted},
        {"Escape in an edit", IDC_PRE_PADDING, Qt::Key_Escape, QDialog::Rejected},
        {"Escape on a button", IDC_READ_8, Qt::Key_Escape, QDialog::Rejected},
        {"close box", IDC_INPUT_PATH, 0, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // A window per case, since each case ends by closing it.
        WindowHarness h;
        h.StartForm();
        // Neither Accepted (1) nor Rejected (0), so a result left over from construction cannot
        // pass for one set by closing.
        h.window.setResult(-1);
        h.W(c.focus)->setFocus(Qt::OtherFocusReason);
        if (c.key != 0) QTest::keyClick(h.W(c.focus), static_cast<Qt::Key>(c.key));
        else h.window.close();
        EXPECT_FALSE(h.window.isVisible());
        EXPECT_EQ(h.window.result(), c.result);
    }
}

TEST_F(MainWindowTest, FocusedPushButtonTakesEnterAsAClick) {
    Focus(IDC_WRITE_32);
    Key(Qt::Key_Return);
    // Enter closes the window from an edit or a mask box, but on a focused push button it has to
    // act as a click and leave the window open.
    EXPECT_TRUE(h.window.isVisible());
    EXPECT_EQ(Text(IDC_WRITE_BITS), "32");
    // 32 bits written less 16 read leaves 16 bits of padding, placed ahead of the data.
    EXPECT_EQ(Text(IDC_PRE_PADDING), "16");
    Focus(IDC_BROWSE_OUTPUT);
    Key(Qt::Key_Enter);
    EXPECT_EQ(h.picker_calls, (std::vector<ui::PickerKind>{ui::PickerKind::Output}));
}

TEST_F(MainWindowTest, RadioGroupsAreIndependentAndArrowKeysCheckWithinAGroup) {
    Click(IDC_OP_OR);
    EXPECT_TRUE(h.window.IsChecked(IDC_OP_OR));
    EXPECT_FALSE(h.window.IsChecked(IDC_OP_AND));
    EXPECT_FALSE(h.window.IsChecked(IDC_OP_XOR));
    EXPECT_TRUE(h.window.IsChecked(IDC_PAD_ZEROS));
    Click(IDC_OP_OR);  // a checked radio button stays checked
    EXPECT_TRUE(h.window.IsChecked(IDC_OP_OR));

    Click(IDC_WRITE_32);  // 16 bits of padding, so the fill shows in the preview
    Click(IDC_PAD_ONES);
    EXPECT_TRUE(h.window.IsChecked(IDC_PAD_ONES));
    EXPECT_FALSE(h.window.IsChecked(IDC_PAD_ZEROS));
    EXPECT_TRUE(h.window.IsChecked(IDC_OP_OR));
    // Four characters are two bits of the preview with their spaces, enough to show the fill at
    // the front.
    EXPECT_EQ(Text(IDC_LAYOUT_PREVIEW).substr(0, 4), "1 1 ");

    Key(Qt::Key_Up);  // from "1's" back to "0's", which the rule then shows
    EXPECT_EQ(h.FocusId(), IDC_PAD_ZEROS);
    EXPECT_TRUE(h.window.IsChecked(IDC_PAD_ZEROS));
    EXPECT_FALSE(h.window.IsChecked(IDC_PAD_ONES));
    EXPECT_EQ(Text(IDC_LAYOUT_PREVIEW).substr(0, 4), "0 0 ");

    Focus(IDC_OP_OR);
    // Each move starts where the one before ended: OR to XOR, round the end to AND, back round to
    // XOR, then to OR. Both wraps are thus covered, and Right and Down count as the same
    // direction.
    const std::array<std::pair<int, int>, 4> moves = {{{Qt::Key_Right, IDC_OP_XOR},
                                                       {Qt::Key_Down, IDC_OP_AND},
                                                       {Qt::Key_Left, IDC_OP_XOR},
                                                       {Qt::Key_Up, IDC_OP_OR}}};
    for (const auto& [key, target] : moves) {
        Key(key);
        EXPECT_EQ(h.FocusId(), target);
        for (int id : {IDC_OP_AND, IDC_OP_OR, IDC_OP_XOR})
            EXPECT_EQ(h.window.IsChecked(id), id == target) << "after key " << key;
        EXPECT_TRUE(h.window.IsChecked(IDC_PAD_ZEROS));
    }
}

TEST_F(MainWindowTest, NumberEditsTakeDigitsOnlyAndTheWriteWidthNone) {
    // The letter, the minus sign and the space are dropped while typing, and the digits on either
    // side join up to 12.
    Type(IDC_READ_BITS, "1a-2 ");
    EXPECT_EQ(Text(IDC_READ_BITS), "12");
    Type(IDC_PRE_PADDING, "x3");
    EXPECT_EQ(Text(IDC_PRE_PADDING), "3");
    // The edit is read-only: neither a digit nor Backspace changes it, though it can still take
    // the focus.
    QTest::mouseClick(h.W(IDC_WRITE_BITS), Qt::LeftButton);
    QTest::keyClicks(h.W(IDC_WRITE_BITS), QStringLiteral("8"));
    QTest::keyClick(h.W(IDC_WRITE_BITS), Qt::Key_Backspace);
    EXPECT_EQ(Text(IDC_WRITE_BITS), "16");
    Type(IDC_INPUT_PATH, "in put.bin");
    EXPECT_EQ(Text(IDC_INPUT_PATH), "in put.bin");
}

TEST_F(MainWindowTest, EditRulesRunOnEveryFocusLoss) {
    // Typed and then left by Tab: the read width is corrected.
    Type(IDC_READ_BITS, "40");
    Key(Qt::Key_Tab);
    EXPECT_EQ(Text(IDC_READ_BITS), "32");
    EXPECT_EQ(EnabledBoxes(), MaskBoxRange(16, 32));

    // Left unchanged, the rule still runs: the padding split is reset.
    Click(IDC_READ_16);
    Click(IDC_WRITE_32);
    // 16 bits read and 32 written leave 16 to share out, so a pre-padding of 5 gives a
    // post-padding of 11.
    Type(IDC_PRE_PADDING, "5");
    Focus(IDC_POST_PADDING);
    EXPECT_EQ(Text(IDC_POST_PADDING), "11");
    // Passing through the read width without typing is enough: its rule puts all the padding back
    // in front, 16 and 0, and the split of 5 and 11 is lost.
    Focus(IDC_READ_BITS);
    Focus(IDC_INPUT_PATH);
    EXPECT_EQ(Text(IDC_PRE_PADDING), "16");
    EXPECT_EQ(Text(IDC_POST_PADDING), "0");

    // Focus going to another window counts too.
    Type(IDC_READ_BITS, "0");
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    (void)QTest::qWaitForWindowActive(&other);
    // 0 is below the range and becomes 1, so 31 of the 32 bits written are padding.
    EXPECT_EQ(Text(IDC_READ_BITS), "1");
    EXPECT_EQ(Text(IDC_PRE_PADDING), "31");
}

TEST_F(MainWindowTest, PresetClickedWhileTheReadWidthHoldsTypedTextRunsTheRuleTwice) {
    std::vector<std::pair<int, Notification>> commands;
    h.window.on_command = [&](int id, Notification n) { commands.emplace_back(id, n); };
    Type(IDC_READ_BITS, "5");
    std::vector<std::string> pre_padding_seen;
    // Replaces the first hook now that the 5 is typed. The new one also notes the pre-padding at
    // the moment of the notification, which is before the form has acted on it.
    h.window.on_command = [&](int id, Notification n) {
        commands.emplace_back(id, n);
        pre_padding_seen.push_back(Text(IDC_PRE_PADDING));
    };
    // Drops what typing the 5 produced, so that only the preset's click is recorded.
    commands.clear();
    Click(IDC_READ_8);
    // Pressing the mouse button moves the focus, so the edit's loss is reported before the click.
    const std::vector<std::pair<int, Notification>> expected = {
        {IDC_READ_BITS, Notification::KillFocus}, {IDC_READ_8, Notification::Clicked}};
    EXPECT_EQ(commands, expected);
    // The focus loss saw the typed 5 and split 11 bits; the preset then 8.
    EXPECT_EQ(pre_padding_seen, (std::vector<std::string>{"0", "11"}));
    EXPECT_EQ(Text(IDC_READ_BITS), "8");
    EXPECT_EQ(Text(IDC_PRE_PADDING), "8");
    EXPECT_EQ(h.FocusId(), IDC_READ_8);
}

class SliderTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        Click(IDC_WRITE_32);  // padding total 16, slider at 16
        bar = static_cast<ui::ScrollBarControl*>(h.W(IDC_PAD_SLIDER));
        // Records the codes as the bar emits them, next to the window's own handling, so that
        // tests can compare what was sent with what the rule made of it.
        QObject::connect(
            bar, &ui::ScrollBarControl::Scrolled, bar,
            [this](unsigned code, unsigned thumb) { codes.emplace_back(code, thumb); });
    }
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        // A move names no button as its cause and only lists those held down, as Qt does for real
        // drags.
        QMouseEvent event(type, at, bar->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        // Sent directly instead of posted, so the bar and the rule have finished when the call
        // returns.
        QApplication::sendEvent(bar, &event);
    }
    void ClickAt(QPoint at) {
        Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    // Asks the bar for the part's place on each call, because the trough on either side of the
    // grip changes as the grip moves.
    QPoint Centre(QStyle::SubControl part) { return bar->PartRect(part).center(); }

    ui::ScrollBarControl* bar = nullptr;
    std::vector<std::pair<unsigned, unsigned>> codes;
};

TEST_F(SliderTest, ArrowAndTroughClicksStepByTheRule) {
    // The bar takes no focus, so clicking it causes no focus loss in an edit, and the padding
    // split is left to the scroll codes.
    EXPECT_EQ(bar->focusPolicy(), Qt::NoFocus);
    ASSERT_EQ(bar->value(), 16);
    ClickAt(Centre(QStyle::SC_ScrollBarSubLine));
    EXPECT_EQ(codes,
              (std::vector<std::pair<unsigned, unsigned>>{{kScrollLineLeft, 0}, {kScrollEnd, 0}}));
    // One step left from 16 gives 15, and the bit taken from the pre-padding goes to the
    // post-padding.
    EXPECT_EQ(bar->value(), 15);
    EXPECT_EQ(Text(IDC_PRE_PADDING), "15");
    EXPECT_EQ(Text(IDC_POST_PADDING), "1");

    codes.clear();
    ClickAt(Centre(QStyle::SC_ScrollBarSubPage));
    EXPECT_EQ(codes,
              (std::vector<std::pair<unsigned, unsigned>>{{kScrollPageLeft, 0}, {kScrollEnd, 0}}));
    EXPECT_EQ(bar->value(), 11);  // the rule's page of 4, not the bar's own step

    codes.clear();
    // From 11 a page right gives 15 and a step gives 16; the last step is still reported but
    // changes nothing.
    ClickAt(Centre(QStyle::SC_ScrollBarAddPage));
    ClickAt(Centre(QStyle::SC_ScrollBarAddLine));
    ClickAt(Centre(QStyle::SC_ScrollBarAddLine));
    const std::vector<std::pair<unsigned, unsigned>> expected = {
        {kScrollPageRight, 0}, {kScrollEnd, 0},       {kScrollLineRight, 0},
        {kScrollEnd, 0},       {kScrollLineRight, 0}, {kScrollEnd, 0}};
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(bar->value(), 16);  // the rule stops at the total
    EXPECT_EQ(Text(IDC_PRE_PADDING), "16");
    EXPECT_EQ(Text(IDC_POST_PADDING), "0");
}

TEST_F(SliderTest, DraggingTracksEveryMoveAndEndsWithThePosition) {
    const QPoint grip = Centre(QStyle::SC_ScrollBarSlider);
    const QRect groove = bar->PartRect(QStyle::SC_ScrollBarGroove);
    Mouse(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    // Taking hold of the grip sends nothing yet.
    EXPECT_TRUE(codes.empty());
    // To the left end, a move that stays, then half way back.
    const int left = groove.left() + bar->PartRect(QStyle::SC_ScrollBarSlider).width() / 2;
    const QPoint stops[] = {QPoint(left - 40, grip.y()), QPoint(left - 40, grip.y() + 1),
                            QPoint((left + grip.x()) / 2, grip.y())};
    std::vector<int> shown;
    for (QPoint at : stops) {
        Mouse(QEvent::MouseMove, at, Qt::LeftButton);
        shown.push_back(bar->value());
        EXPECT_EQ(Text(IDC_PRE_PADDING), std::to_string(bar->value()));
    }
    Mouse(QEvent::MouseButtonRelease, stops[2], Qt::NoButton);
    // Three moves, then on release the final position and the end code. The second move shifts the
    // pointer by one pixel downwards and is reported although the position stays 0.
    ASSERT_EQ(codes.size(), 5u);
    EXPECT_EQ(codes[0], std::make_pair(unsigned{kScrollThumbTrack}, 0u));
    EXPECT_EQ(codes[1], std::make_pair(unsigned{kScrollThumbTrack}, 0u));
    EXPECT_EQ(codes[2].first, unsigned{kScrollThumbTrack});
    // Half way should be near 8 of 16; the wide bounds leave room for the pixel rounding of the
    // style.
    EXPECT_GT(codes[2].second, 3u);
    EXPECT_LT(codes[2].second, 13u);
    EXPECT_EQ(codes[3], std::make_pair(unsigned{kScrollThumbPosition}, codes[2].second));
    EXPECT_EQ(codes[4], std::make_pair(unsigned{kScrollEnd}, 0u));
    EXPECT_EQ(shown, (std::vector<int>{0, 0, static_cast<int>(codes[2].second)}));
    // The split always adds up to the 16 bits of padding, wherever the drag ends.
    EXPECT_EQ(Text(IDC_POST_PADDING), std::to_string(16 - codes[2].second));
}

TEST_F(SliderTest, RightButtonAndWheelDoNothing) {
    // Aimed at the left trough, where the left button would page, so the missing reaction is due
    // to the button and not the place.
    QMouseEvent press(QEvent::MouseButtonPress, Centre(QStyle::SC_ScrollBarSubPage),
                      bar->mapToGlobal(Centre(QStyle::SC_ScrollBarSubPage)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    QWheelEvent wheel(QPointF(10, 5), bar->mapToGlobal(QPointF(10, 5)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &wheel);
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(bar->value(), 16);
}

class RunTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        input = dir.filePath(QStringLiteral("input.bin")).toStdString();
        output = dir.filePath(QStringLiteral("output.bin")).toStdString();
        // Samples the controls while the run is under way, which is the only time the busy state
        // can be seen: by the time the click returns the form is idle again.
        h.window.on_progress = [this](int position) {
            positions.push_back(position);
            // The two form flags turn true if a single listed control is enabled, whereas the
            // bar's flag needs both the bar and its label. The tests can thus demand false for the
            // former and true for the latter.
            Snapshot s;
            for (int id : {IDC_INPUT_PATH, IDC_OUTPUT_PATH, IDC_READ_BITS, IDC_MANIPULATE,
                           IDC_HELP_BUTTON, IDC_PAD_SLIDER, IDC_OP_AND, IDC_OUTPUT_GROUP})
                s.form_enabled = s.form_enabled || h.W(id)->isEnabled();
            for (int i = 0; i < kMaskBoxCount; ++i)
                s.boxes_enabled = s.boxes_enabled || h.W(MaskBoxId(i))->isEnabled();
            s.bar_enabled = h.W(IDC_PROGRESS)->isEnabled() && h.W(IDC_PROGRESS_LABEL)->isEnabled();
            s.write_width_enabled = h.W(IDC_WRITE_BITS)->isEnabled();
            s.shown = h.Bar()->value();
            snapshots.push_back(s);
        };
    }
    void WriteInput(const QByteArray& bytes) {
        QFile file(QString::fromStdString(input));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray ReadOutput() {
        QFile file(QString::fromStdString(output));
        // The marker keeps a missing output file apart from one that exists but is empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }
    void Manipulate(const std::string& in, const std::string& out) {
        // Sets the paths directly and then clicks. The run is over when the click returns, so
        // callers can read the output at once.
        h.window.SetText(IDC_INPUT_PATH, in);
        h.window.SetText(IDC_OUTPUT_PATH, out);
        Click(IDC_MANIPULATE);
    }
    void ExpectIdleAgain() {
        EXPECT_TRUE(h.W(IDC_MANIPULATE)->isEnabled());
        EXPECT_TRUE(h.W(IDC_INPUT_PATH)->isEnabled());
        EXPECT_FALSE(h.W(IDC_PROGRESS)->isEnabled());
        EXPECT_FALSE(h.W(IDC_PROGRESS_LABEL)->isEnabled());
        EXPECT_EQ(h.Bar()->value(), 0);
    }

    struct Snapshot {
        bool form_enabled = false, boxes_enabled = false, bar_enabled = false;
        bool write_width_enabled = false;
        int shown = -1;
    };
    QTemporaryDir dir;
    std::string input, output;
    std::vector<int> positions;
    std::vector<Snapshot> snapshots;
};

TEST_F(RunTest, SuccessfulRunWritesTheOutputWithTheFormBusyAndShowsNothing) {
    // 8 bits in, 16 out, pre-padding 3 of 1's, XOR with mask 1010 1010.
    QByteArray bytes;
    // 7 is odd, so the first 256 products modulo 256 take each byte value once, and the remaining
    // 44 repeat the start.
    for (int i = 0; i < 300; ++i) bytes.append(static_cast<char>(i * 7));
    WriteInput(bytes);
    Click(IDC_READ_8);
    Click(IDC_OP_XOR);
    Click(IDC_PAD_ONES);
    // Comes after the width preset, whose rule would put all 8 padding bits in front again. The
    // first mask box click then takes the focus away and sets the post-padding to 5.
    Type(IDC_PRE_PADDING, "3");
    // Boxes 1, 3, 5 and 7 are bits 6, 4, 2 and 0; with them off the mask is 1010 1010, or 0xAA.
    for (int i = 1; i < 8; i += 2) Click(MaskBoxId(i));  // unchecks 1, 3, 5, 7
    Manipulate(input, output);

    EXPECT_TRUE(h.warnings.empty());
    QByteArray expected;
    for (int i = 0; i < 300; ++i) {
        // For i = 1 the group is 0x07 ^ 0xAA = 0xAD; shifted by 5 it is 0x15A0, and with the ones
        // on both sides the unit is 0xF5BF, written as F5 BF.
        const unsigned group = static_cast<uint8_t>(i * 7) ^ 0xAAu;
        const unsigned unit = 0xE000u | (group << 5) | 0x1Fu;  // 3 ones, 8 bits, 5 ones
        expected.append(static_cast<char>(unit >> 8));
        expected.append(static_cast<char>(unit & 0xFF));
    }
    EXPECT_EQ(ReadOutput(), expected);

    // Makes sure the loop below has something to check and that progress came in many steps.
    ASSERT_GT(snapshots.size(), 50u);
    for (const Snapshot& s : snapshots) {
        EXPECT_FALSE(s.form_enabled);
        EXPECT_FALSE(s.boxes_enabled);
        EXPECT_TRUE(s.bar_enabled);
        // The write-width edit is the exception: it stays enabled while the rest of the form is
        // off.
        EXPECT_TRUE(s.write_width_enabled);
    }
    EXPECT_EQ(positions.front(), 0);
    // The entry before the closing reset has to show the full bar.
    EXPECT_EQ(snapshots[snapshots.size() - 2].shown, 100);
    EXPECT_EQ(positions.back(), 0);  // the bar is reset at the end
    ExpectIdleAgain();
    EXPECT_EQ(EnabledBoxes(), MaskBoxRange(0, 8));
    // Manipulate was disabled during the run, which can cost a control its focus; it must have it
    // again afterwards.
    EXPECT_EQ(h.FocusId(), IDC_MANIPULATE);
}

TEST_F(RunTest, EachFailureShowsOneWarningBox) {
    WriteInput(QByteArray("abc"));
    struct Case {
        std::string in, out;
        std::string text;
    };
    const std::string missing_dir =
        dir.filePath(QStringLiteral("no/such/dir/out.bin")).toStdString();
    // Covers the steps of a run in turn: opening the input, opening the output, and writing.
    // /dev/full on Linux can be opened but refuses writes for lack of space, so it reaches the
    // last one.
    const Case cases[] = {
        {dir.filePath(QStringLiteral("absent.bin")).toStdString(), output,
         "File Error!\n\nError:  Cannot open input file!"},
        {"", output, "File Error!\n\nError:  Cannot open input file!"},
        {input, missing_dir, "File Error!\n\nError:  Cannot open output file!"},
        {input, input, "File Error!\n\nError:  Output file is the input file!"},
        {input, "/dev/full", "I/O error!\n\nError:  Write failed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        // Cleared for each case, so that the comparison proves exactly one box per failure.
        h.warnings.clear();
        Manipulate(c.in, c.out);
        EXPECT_EQ(h.warnings, (std::vector<ShownWarning>{{c.text, "Problem..."}}));
        ExpectIdleAgain();
    }
    // Naming the input as the output must be refused before the file is opened for writing, which
    // would empty it.
    QFile kept(QString::fromStdString(input));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("abc"));
}

}  // namespace
}  // namespace skelvane::testing
