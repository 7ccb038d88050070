// SPDX-License-Identifier: MIT
// The windows the main window opens: the help window, the splash, the file
// pickers and the warning box, each as the user meets it.
#include <gtest/gtest.h>
#include <utility>

#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "app/qt/transform_app.h"
#include "tests/ui/qt/window_harness.h"
#include "ui/common/help_text.h"
#include "ui/qt/help_window.h"
#include "ui/qt/splash_window.h"

namespace skelvane::testing {
namespace {

// Runs `inspect` on the modal window that the next call opens, once it is up.
void WhenModalOpens(std::function<void(QWidget*)> inspect) {
    // A zero timer fires only when an event loop runs, and here that is the nested loop of the
    // modal window's own exec(). The helper must therefore be called before the step that opens
    // the window, as that step does not return until the window has closed.
    QTimer::singleShot(0, [inspect = std::move(inspect)] {
        QWidget* modal = QApplication::activeModalWidget();
        // A failed ASSERT leaves only this lambda and not the test around it, so callers set a
        // flag inside their inspect function and check it afterwards.
        ASSERT_NE(modal, nullptr);
        inspect(modal);
        // An inspect function that leaves the window open would keep exec() waiting forever, so
        // the window is closed here. This also plays the part of the close box for tests that want
        // it.
        if (modal->isVisible()) modal->close();
    });
}

// Compared character for character with the page text, so tabs, blank lines and spelling all
// count, and a change of wording has to be made in both places.
const std::string kPage0 =
    "Input File:\n\tThe input file is read 'n' bits at a time (you can specify 'n'). These bits "
    "are "
    "sent on to the Bit Mask (see Masking). Note that the number of bits you read from the file "
    "will determine the length of the bit mask.\n\nOutput File:\n\tThe output file is written 'm' "
    "bits at a time (you can specify 'm' as 8-, 16- and 32-bit). Note that the 'n' bits from the "
    "input file are masked and padded (see Masking and Padding) before being written out to the "
    "output file.";

const std::string kPage1 =
    "Masking:\n\tThe bit mask allows you to apply a logical AND, OR or XOR mask to the bits from "
    "the input file. The length of the bit mask is determined by the number of bits you are "
    "reading "
    "from the input file. If no masking is desired, simply set the mask to all 1's and choose an "
    "AND mask since this has no effect.\n\nPadding:\n\tIf you are reading in fewer bits that you "
    "are writting, the input bits must be padded out. This can be done with either 0's or 1's and "
    "you can choose how many padding bits come before/after the input bits. Note that the number "
    "of padding bits is determined by the difference between the number of input bits and the "
    "number of output bits.\n\tIf there are fewer output bits that there are input bits, the input "
    "bit patten loses it's most significant (left-hand) bits until it is the right length.";

// The first two pages are checked as whole strings and the About page piece by piece. Page numbers
// on both sides of the valid range, -1 and 3, must give an empty string.
TEST(HelpWindowTest, PagesHoldTheirTextsAndAlignment) {
    EXPECT_EQ(skelvane::HelpPageText(0), kPage0);
    EXPECT_EQ(skelvane::HelpPageText(1), kPage1);
    EXPECT_EQ(skelvane::HelpPageText(3), "");
    EXPECT_EQ(skelvane::HelpPageText(-1), "");

    const std::string about = skelvane::HelpPageText(2);
    const std::string hyphens(52, '-');
    const std::string banner = "\n\n" + hyphens +
                               "\n-------=[        Skelvane  (v1.0)        ]=-------\n" + hyphens +
                               "\n\n";
    // Has to stop the test on a mismatch: if the text were shorter than the banner, the substr()
    // below would throw.
    ASSERT_EQ(about.compare(0, banner.size(), banner), 0) << about;
    // Credits (two lines and a blank one), contact (two lines, five blank
    // ones), then the terms as one paragraph without a line break.
    const std::string rest = about.substr(banner.size());
    // The first blank line ends the credits. The cut leaves out the newline that ends the last
    // credit line, so two lines hold exactly one newline, which is what the count below expects.
    const size_t credits_end = rest.find("\n\n");
    ASSERT_NE(credits_end, std::string::npos);
    const std::string credits = rest.substr(0, credits_end);
    EXPECT_NE(credits.find("the Skelvane developers"), std::string::npos);
    EXPECT_NE(credits.find("1999"), std::string::npos);
    EXPECT_EQ(std::count(credits.begin(), credits.end(), '\n'), 1);
    // Six newlines in a row are the end of the second contact line plus five blank lines. The
    // search starts two characters past credits_end to skip the separator just found. With
    // credits_end at 40 and contact_end at 90, the contact text starts at 42 and is 90 - 40 - 2 =
    // 48 characters long.
    const size_t contact_end = rest.find("\n\n\n\n\n\n", credits_end + 2);
    ASSERT_NE(contact_end, std::string::npos);
    const std::string contact = rest.substr(credits_end + 2, contact_end - credits_end - 2);
    EXPECT_EQ(std::count(contact.begin(), contact.end(), '\n'), 1);
    EXPECT_NE(contact.find("@example.org"), std::string::npos);
    EXPECT_NE(contact.find("www.example.org"), std::string::npos);
    const std::string terms = rest.substr(contact_end + 6);
    EXPECT_FALSE(terms.empty());
    EXPECT_EQ(terms.find('\n'), std::string::npos);
    EXPECT_NE(terms.find('\n'), 0u);
}

// Passing true opens the input and output page, number 0. Only the About page, number 2, is
// centred, so the tab changes go back and forth between it and the others to see the alignment
// switch both ways.
TEST(HelpWindowTest, WindowShowsTheChosenPageAndRealignsOnTabChanges) {
    skelvane::ui::HelpWindow help(true, nullptr);
    // Expected positions are worked out from the window's own font, so the checks hold whatever
    // font the running display supplies.
    const skelvane::ui::DialogUnits units = skelvane::ui::DialogUnits::ForFont(help.font());
    EXPECT_EQ(help.windowTitle(), QStringLiteral("The Incredible-Homemade-Help System..."));
    EXPECT_EQ(help.minimumSize(), QSize(units.X(334), units.Y(174)));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(help.maximumSize(), help.minimumSize());
    EXPECT_TRUE(help.isModal());
    EXPECT_EQ(help.tabs()->geometry(), units.Map(1, 1, 332, 172));
    EXPECT_EQ(help.text()->geometry(), units.Map(5, 18, 324, 151));
    ASSERT_EQ(help.tabs()->count(), 3);
    EXPECT_EQ(help.tabs()->tabText(0), QStringLiteral("Input/Output"));
    EXPECT_EQ(help.tabs()->tabText(1), QStringLiteral("Masking and Padding"));
    EXPECT_EQ(help.tabs()->tabText(2), QStringLiteral("About"));

    EXPECT_EQ(help.tabs()->currentIndex(), 0);
    EXPECT_EQ(help.text()->text().toStdString(), kPage0);
    EXPECT_FALSE(help.text()->centred());

    help.show();
    QTabBar* bar = help.tabs()->tabBar();
    // tabRect() answers in the coordinates of the tab bar, so the click has to go to the bar and
    // not to the tab widget around it.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    EXPECT_EQ(help.text()->text().toStdString(), skelvane::HelpPageText(2));
    EXPECT_TRUE(help.text()->centred());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(help.text()->text().toStdString(), kPage1);
    EXPECT_FALSE(help.text()->centred());
    // Changing the index from code must realign the text just as a click does. The page before
    // this one was not centred, so the change shows.
    help.tabs()->setCurrentIndex(2);
    EXPECT_TRUE(help.text()->centred());

    // A page number without a page empties the text and keeps the alignment.
    help.ShowHelpPage(7);
    // Page 2 had centred the text just before, so text that is still centred shows that the
    // alignment was left alone. Coming from page 0 or 1, a reset to the left would go unnoticed.
    EXPECT_EQ(help.text()->text(), QString());
    EXPECT_TRUE(help.text()->centred());
}

TEST(HelpWindowTest, HelpAndAboutOpenTheirPagesEachTimeAndKeysCloseTheWindow) {
    WindowHarness h;
    h.StartForm();
    // The real opener, with the window as owner.
    h.window.openers.show_help = [&](bool show_help) {
        // The window lives only for this one call, so each click builds a new one and no chosen
        // tab can carry over from the last.
        skelvane::ui::HelpWindow help(show_help, &h.window);
        help.exec();
    };
    struct Step {
        int button;
        int page;
        int closing_key;  // 0: the close box
        // Tab to change to before closing; -1 stays on the opened page, since 0 is itself a page.
        int switch_to;
    };
    // The steps cover Escape, Return, the keypad's Enter and the close box. The third leaves page
    // 1 in front, so the fourth shows that Help starts on page 0 again and not on the page last
    // seen.
    const Step steps[] = {
        {IDC_ABOUT, 2, Qt::Key_Escape, 0},  // closed on another page than it opened
        {IDC_HELP_BUTTON, 0, Qt::Key_Return, 2},
        {IDC_ABOUT, 2, 0, 1},
        {IDC_HELP_BUTTON, 0, Qt::Key_Enter, -1},
    };
    for (const Step& step : steps) {
        bool seen = false;
        // Set up anew for each step, because the timer behind it fires once.
        WhenModalOpens([&](QWidget* modal) {
            auto* help = qobject_cast<skelvane::ui::HelpWindow*>(modal);
            ASSERT_NE(help, nullptr);
            seen = true;
            EXPECT_EQ(help->parentWidget(), &h.window);
            // Halving odd and even sizes can move a centre by a pixel. The distance is the sum of
            // both offsets, so (1, 0) passes and (1, 1), which makes 2, does not.
            EXPECT_LE((help->geometry().center() - h.window.geometry().center()).manhattanLength(),
                      1);
            EXPECT_EQ(help->tabs()->currentIndex(), step.page);
            EXPECT_EQ(help->text()->text().toStdString(), skelvane::HelpPageText(step.page));
            EXPECT_EQ(help->text()->centred(), step.page == 2);
            if (step.switch_to >= 0) help->tabs()->setCurrentIndex(step.switch_to);
            if (step.closing_key != 0) {
                // Keys go to the child that has the focus, as they would when typed, and to the
                // window itself if no child has it.
                QWidget* focus = help->focusWidget();
                QTest::keyClick(focus != nullptr ? focus : help,
                                static_cast<Qt::Key>(step.closing_key));
                EXPECT_FALSE(help->isVisible());
            }
        });
        QTest::mouseClick(h.W(step.button), Qt::LeftButton);
        // Stays false if no window came up or if it was of another type, since the checks in the
        // lambda cannot stop the test themselves.
        EXPECT_TRUE(seen);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// Gives each test a splash of its own that is already on the screen, without a parent and with a
// result that no way of closing it produces.
class SplashTest : public ::testing::Test {
protected:
    void SetUp() override {
        splash.show();
        (void)QTest::qWaitForWindowExposed(&splash);
        // Neither Accepted (1) nor Rejected (0), so a result found later must have been set by the
        // way the splash was closed.
        splash.setResult(-1);
    }
    // Delivers one mouse event straight to the splash and returns when it has been handled, so a
    // test can check the effect on the next line. A press reports its button as held down, while a
    // release or a move reports none held.
    void Send(QEvent::Type type, Qt::MouseButton button, QPoint at) {
        QMouseEvent event(type, at, splash.mapToGlobal(at), button,
                          type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&splash, &event);
    }
    skelvane::ui::SplashWindow splash{nullptr};
};

TEST(ResourcesTest, SplashPictureAndProgramIconComeFromTheResources) {
    const QImage picture(QStringLiteral(":/skelvane/splash.bmp"));
    EXPECT_EQ(skelvane::ui::SplashPicture(), picture);
    // A missing resource would load as an empty image, and this size check would catch it.
    EXPECT_EQ(picture.size(), QSize(500, 200));
    // The mint-green ground of the panel, inside its bevel.
    EXPECT_EQ(picture.pixelColor(10, 120), QColor(182, 255, 208));

    const QIcon icon = ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
    const QImage image = icon.pixmap(32, 32).toImage();
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);      // transparent surround
    EXPECT_EQ(image.pixelColor(16, 16).alpha(), 255);  // the moon

    QApplication::setWindowIcon(icon);
    skelvane::ui::MainWindow window;
    // Cache keys match only for copies of the same icon, so this shows that the window uses the
    // application's icon and not a similar one.
    EXPECT_EQ(window.windowIcon().cacheKey(), icon.cacheKey());
    // The application icon is shared by the whole process and would otherwise stay set for the
    // tests that follow.
    QApplication::setWindowIcon(QIcon());
}

TEST_F(SplashTest, ShowsOnlyThePictureBorderlessAndCentred) {
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash.isModal());
    EXPECT_EQ(splash.picture().size(), QSize(500, 200));
    EXPECT_EQ(splash.size(), QSize(500, 200));
    // Children that are not widgets are allowed; what matters is that nothing is laid over the
    // picture.
    EXPECT_TRUE(splash.children().isEmpty() || splash.findChildren<QWidget*>().isEmpty());
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((splash.geometry().center() - area.center()).manhattanLength(), 1);
    // Both images are brought to the same pixel format first, so that only their colours are
    // compared.
    EXPECT_EQ(splash.grab().toImage().convertToFormat(QImage::Format_RGB32),
              splash.picture().convertToFormat(QImage::Format_RGB32));
}

// The left button goes down near one corner and comes up near another, so only the release counts
// and not where it happens. A move and a full click of the right button in between must leave the
// splash open.
TEST_F(SplashTest, EndsOnTheReleaseOfTheLeftButtonNotOnThePress) {
    Send(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(490, 190));
    EXPECT_TRUE(splash.isVisible());
    Send(QEvent::MouseMove, Qt::NoButton, QPoint(10, 10));
    Send(QEvent::MouseButtonPress, Qt::RightButton, QPoint(10, 10));
    Send(QEvent::MouseButtonRelease, Qt::RightButton, QPoint(10, 10));
    EXPECT_TRUE(splash.isVisible());
    Send(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(3, 197));
    EXPECT_FALSE(splash.isVisible());
    EXPECT_EQ(splash.result(), QDialog::Accepted);
}

// Space must do nothing. The same splash is shown a second time for Escape, which has to end it as
// Rejected.
TEST_F(SplashTest, EnterAndEscapeEndIt) {
    QTest::keyClick(&splash, Qt::Key_Space);
    EXPECT_TRUE(splash.isVisible());
    QTest::keyClick(&splash, Qt::Key_Return);
    EXPECT_FALSE(splash.isVisible());
    splash.show();
    QTest::keyClick(&splash, Qt::Key_Escape);
    EXPECT_FALSE(splash.isVisible());
    EXPECT_EQ(splash.result(), QDialog::Rejected);
}

// Starting the main window calls the splash opener, which blocks in exec() until the click. The
// inspection therefore runs in the middle of InitialiseWindow() and can see that the main window
// is already up behind the splash.
TEST(SplashStartTest, TheSplashRunsOverTheVisibleMainWindowUntilItIsClicked) {
    WindowHarness h;
    h.window.openers.show_splash = [&] {
        skelvane::ui::SplashWindow splash(&h.window);
        splash.exec();
    };
    bool seen = false;
    WhenModalOpens([&](QWidget* modal) {
        seen = qobject_cast<skelvane::ui::SplashWindow*>(modal) != nullptr;
        EXPECT_TRUE(h.window.isVisible());
        QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(250, 100));
        EXPECT_FALSE(modal->isVisible());
    });
    h.window.InitialiseWindow();
    EXPECT_TRUE(seen);
    // Once the splash has gone, the focus must be in the input path, ready for typing.
    EXPECT_EQ(h.window.focusWidget(), h.W(IDC_INPUT_PATH));
}

TEST(FilePickerTest, PickersAreConfiguredForOpeningAndSaving) {
    QFileDialog open;
    skelvane::ui::ConfigureFilePicker(open, skelvane::ui::PickerKind::Input);
    EXPECT_EQ(open.windowTitle(), QStringLiteral("Select an Input File"));
    EXPECT_EQ(open.acceptMode(), QFileDialog::AcceptOpen);
    // The input has to be a file that exists, while the output picker below also takes a new name.
    EXPECT_EQ(open.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(open.nameFilters(), QStringList{QStringLiteral("All files (*.*)")});

    QFileDialog save;
    skelvane::ui::ConfigureFilePicker(save, skelvane::ui::PickerKind::Output);
    EXPECT_EQ(save.windowTitle(), QStringLiteral("Select an Output File"));
    EXPECT_EQ(save.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(save.fileMode(), QFileDialog::AnyFile);
    // With this option off, the dialog asks before an existing file is replaced.
    EXPECT_FALSE(save.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(save.nameFilters(), QStringList{QStringLiteral("All files (*.*)")});
}

// Taken literally, the pattern *.* needs a dot in the name. The file "plain" is the one such a
// reading would lose, and "data.bin" is there for comparison.
TEST(FilePickerTest, TheAllFilesFilterOffersFilesWithoutADotToo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"plain", "data.bin"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        // Opening for writing is enough to create the empty file, which is closed again when the
        // loop body ends.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QFileDialog picker;
    skelvane::ui::ConfigureFilePicker(picker, skelvane::ui::PickerKind::Input);
    auto* model = picker.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    // Directories are read in the background, so the spy has to be listening before the directory
    // is set or the signal could be missed.
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    picker.setDirectory(dir.path());
    picker.show();
    // The signal may have come already while the picker was being shown. Waiting for another one
    // would then run into the timeout, so the count is looked at first.
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(5000));
    for (const char* name : {"plain", "data.bin"}) {
        const QModelIndex index = model->index(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(index.isValid()) << name;
        // A name that the filter rejects can be left out or merely greyed out, so a valid index
        // alone is not enough.
        EXPECT_TRUE(model->flags(index) & Qt::ItemIsEnabled) << name;
    }
    picker.reject();
}

// The harness answers in place of a real picker: an empty next_pick stands for cancelling, a
// string for the chosen path. Each choice must reach its own edit and leave the other as it was.
TEST(FilePickerTest, ChosenPathGoesIntoTheEditAndCancellingKeepsIt) {
    WindowHarness h;
    h.StartForm();
    h.window.SetText(IDC_INPUT_PATH, "/typed/by/hand.bin");
    h.window.SetText(IDC_OUTPUT_PATH, "/typed/out.bin");
    h.next_pick = std::nullopt;
    QTest::mouseClick(h.W(IDC_BROWSE_INPUT), Qt::LeftButton);
    QTest::mouseClick(h.W(IDC_BROWSE_OUTPUT), Qt::LeftButton);
    EXPECT_EQ(h.window.GetText(IDC_INPUT_PATH), "/typed/by/hand.bin");
    EXPECT_EQ(h.window.GetText(IDC_OUTPUT_PATH), "/typed/out.bin");

    h.next_pick = "/home/user/data/in.raw";
    QTest::mouseClick(h.W(IDC_BROWSE_INPUT), Qt::LeftButton);
    EXPECT_EQ(h.window.GetText(IDC_INPUT_PATH), "/home/user/data/in.raw");
    EXPECT_EQ(h.window.GetText(IDC_OUTPUT_PATH), "/typed/out.bin");
    h.next_pick = "/home/user/data/out.raw";
    QTest::mouseClick(h.W(IDC_BROWSE_OUTPUT), Qt::LeftButton);
    EXPECT_EQ(h.window.GetText(IDC_OUTPUT_PATH), "/home/user/data/out.raw");
    using K = skelvane::ui::PickerKind;
    // Cancelled calls are recorded too, so four clicks give four entries in the order of the
    // clicks.
    EXPECT_EQ(h.picker_calls, (std::vector<K>{K::Input, K::Output, K::Input, K::Output}));
}

TEST(FilePickerTest, RealPickerCancelledKeepsThePath) {
    WindowHarness h;
    h.StartForm();
    // Puts the real dialog in place of the harness's answer, so that cancelling is tested through
    // RunFilePicker() as well.
    h.window.openers.pick_file = [&](skelvane::ui::PickerKind kind) {
        return skelvane::ui::RunFilePicker(&h.window, kind);
    };
    h.window.SetText(IDC_INPUT_PATH, "/typed/by/hand.bin");
    bool seen = false;
    WhenModalOpens([&](QWidget* modal) {
        auto* picker = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(picker, nullptr);
        seen = true;
        EXPECT_EQ(picker->windowTitle(), QStringLiteral("Select an Input File"));
        picker->reject();
    });
    QTest::mouseClick(h.W(IDC_BROWSE_INPUT), Qt::LeftButton);
    EXPECT_TRUE(seen);
    EXPECT_EQ(h.window.GetText(IDC_INPUT_PATH), "/typed/by/hand.bin");
}

// Uses a plain main window instead of the harness, and replaces only the splash opener, so that
// startup does not wait for a click.
TEST(WarningBoxTest, RealBoxHasTheWarningIconOneOkAndTheCaption) {
    skelvane::ui::MainWindow window;
    window.openers.show_splash = [] {};
    window.InitialiseWindow();
    bool seen = false;
    WhenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Problem..."));
        EXPECT_EQ(box->text(), QStringLiteral("File Error!\n\nError:  Cannot open input file!"));
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        // The line above covers only the standard buttons; this count also rules out any custom
        // one.
        EXPECT_EQ(box->buttons().size(), 1);
        box->button(QMessageBox::Ok)->click();
    });
    // A run with no input path fails at once and reports it.
    QTest::mouseClick(window.Control(IDC_MANIPULATE), Qt::LeftButton);
    EXPECT_TRUE(seen);
    // A failed run must leave the button usable, so that the user can correct the path and try
    // again.
    EXPECT_TRUE(window.Control(IDC_MANIPULATE)->isEnabled());
}

}  // namespace
}  // namespace skelvane::testing
