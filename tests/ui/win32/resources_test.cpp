// SPDX-License-Identifier: MIT
// The program's resources read back from the module: the three window
// templates, the picture, the icon and the version record, against the
// tables the program's windows are built from.
#include <windows.h>

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "form/control_ids.h"
#include "ui/common/dialog_template.h"

namespace skelvane::win32::testing {
namespace {

// Walks raw resource bytes and compares their fields with expected values, then has the system
// decode the bitmap, icon and version record as well. Load finds a resource by type, number and
// language. For a dialog, TemplateReader steps a cursor through the bytes, ReadItem turns an item
// into a Control, and ExpectControl compares it with a wanted one. The main window's wanted
// controls come from FromRecord, the other two dialogs' from literals. Reading moves the cursor,
// so the reads must keep the order of the binary layout.
const WORD kUnitedStates = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
const WORD kUnitedKingdom = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK);

// A view into the loaded module, which owns the bytes, so nothing is freed. A null pointer with
// size 0 means the resource was not found.
struct Resource {
    const uint8_t* data = nullptr;
    DWORD size = 0;
};

// The language is part of the lookup, so a test can also show that a resource is absent in another
// language.
Resource Load(LPCSTR type, int id, WORD language) {
    HMODULE module = ::GetModuleHandleA(nullptr);
    HRSRC found = ::FindResourceExA(module, type, MAKEINTRESOURCEA(id), language);
    if (found == nullptr) return {};
    HGLOBAL loaded = ::LoadResource(module, found);
    return {static_cast<const uint8_t*>(::LockResource(loaded)), ::SizeofResource(module, found)};
}

// Reads a dialog template field by field.
class TemplateReader {
public:
    explicit TemplateReader(const uint8_t* data) : p_(data), start_(data) {}
    // Copies through memcpy because a field may sit at an address that does not suit its type.
    // There is no bounds check: callers must read only what the template holds.
    WORD Word() {
        WORD v;
        std::memcpy(&v, p_, 2);
        p_ += 2;
        return v;
    }
    DWORD Dword() {
        DWORD v;
        std::memcpy(&v, p_, 4);
        p_ += 4;
        return v;
    }
    short Short() { return static_cast<short>(Word()); }
    uint8_t Byte() { return *p_++; }
    // Consumes the terminating zero as well, so the cursor ends on the next field. Each 16-bit
    // unit keeps only its low byte, which leaves ASCII text intact.
    std::string String() {
        std::string s;
        for (WORD c = Word(); c != 0; c = Word()) s += static_cast<char>(c);
        return s;
    }
    // A name or a number: numbers of the standard classes as their names.
    std::string NameOrNumber() {
        WORD first;
        // Peeks without moving the cursor: 0xFFFF announces a number in the next word, while any
        // other value is already the first character of a string, or its terminator when the field
        // is empty.
        std::memcpy(&first, p_, 2);
        if (first != 0xFFFF) return String();
        Word();
        const WORD n = Word();
        switch (n) {
        case 0x80: return "BUTTON";
        case 0x81: return "EDIT";
        case 0x82: return "STATIC";
        case 0x84: return "SCROLLBAR";
        // Numbers not listed stay visible in decimal: 0x83 gives "#131", and a caption that refers
        // to picture 133 gives "#133".
        default: return "#" + std::to_string(n);
        }
    }
    // Pads relative to the template's start. The splash header, for example, ends at offset 54, so
    // its first item begins at 56.
    void AlignDword() {
        while ((p_ - start_) % 4 != 0) ++p_;
    }
    void SkipCreationData() {
        const WORD size = Word();
        p_ += size;
    }

private:
    const uint8_t* p_;
    const uint8_t* start_;
};

std::string Upper(std::string s) {
    // The unsigned char cast matters because toupper is undefined for negative values other than
    // EOF.
    for (char& c : s) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The common form of both sides of a comparison. FromRecord and the literal tables fill it by
// position, so the field order must not change alone.
struct Control {
    int id;
    std::string kind_class;
    std::string caption;
    short x, y, w, h;
    DWORD style;
    DWORD ex_style;
};

// One item of a template, from its alignment on: the classic layout, or the
// extended one with a help id first and the two styles the other way round.
Control ReadItem(TemplateReader& t, bool extended) {
    t.AlignDword();
    Control got{};
    if (extended) {
        EXPECT_EQ(t.Dword(), 0u);  // help id
        got.ex_style = t.Dword();
        got.style = t.Dword();
    } else {
        got.style = t.Dword();
        got.ex_style = t.Dword();
    }
    got.x = t.Short();
    got.y = t.Short();
    got.w = t.Short();
    got.h = t.Short();
    // The extended layout stores the id in four bytes, the classic one in two. Going through short
    // sign-extends the classic id, so 0xFFFF becomes -1.
    got.id = extended ? static_cast<int>(t.Dword()) : static_cast<short>(t.Word());
    got.kind_class = t.NameOrNumber();
    got.caption = t.NameOrNumber();
    // Needed even though the data is not compared: otherwise the next item would be read from the
    // wrong offset.
    t.SkipCreationData();
    return got;
}

// A record of the control table shared with the other front ends, as the
// dialog manager holds it: its window class and style bits.
Control FromRecord(const ui::ControlRecord& r) {
    using ui::ControlKind;
    // The button kinds keep this default; the other kinds replace it below, in capitals because
    // ExpectControl compares against upper case.
    std::string kind_class = "BUTTON";
    DWORD style = WS_CHILD | WS_VISIBLE;
    switch (r.kind) {
    case ControlKind::GroupBox: style |= BS_GROUPBOX; break;
    case ControlKind::Edit: kind_class = "EDIT"; break;
    case ControlKind::PushButton: style |= BS_PUSHBUTTON; break;
    case ControlKind::Label:
    // Both label kinds give the same class and no extra bits; centring comes from the kCentre flag
    // further down.
    case ControlKind::CentredLabel: kind_class = "STATIC"; break;
    case ControlKind::CheckBox: style |= BS_AUTOCHECKBOX; break;
    case ControlKind::RadioButton: style |= BS_AUTORADIOBUTTON; break;
    case ControlKind::HorizontalScrollBar:
        kind_class = "SCROLLBAR";
        style |= SBS_HORZ;
        break;
    case ControlKind::ProgressBar: kind_class = "MSCTLS_PROGRESS32"; break;
    case ControlKind::EtchedVerticalLine:
        kind_class = "STATIC";
        style |= SS_ETCHEDVERT;
        break;
    }
    const bool edit = r.kind == ControlKind::Edit;
    DWORD ex_style = 0;
    // Flags are added whatever the kind. An edit with tab stop, border and automatic scrolling
    // becomes 0x50000000 + 0x10000 + 0x800000 + 0x80 = 0x50810080.
    if (r.Has(ui::kTabStop)) style |= WS_TABSTOP;
    if (r.Has(ui::kGroup)) style |= WS_GROUP;
    if (r.Has(ui::kDisabled)) style |= WS_DISABLED;
    if (r.Has(ui::kBorder)) style |= WS_BORDER;
    if (r.Has(ui::kNumber)) style |= ES_NUMBER;
    if (r.Has(ui::kCentre)) style |= edit ? ES_CENTER : SS_CENTER;
    if (r.Has(ui::kReadOnly)) style |= ES_READONLY;
    if (r.Has(ui::kAutoHScroll)) style |= ES_AUTOHSCROLL;
    if (r.Has(ui::kStaticEdge)) ex_style |= WS_EX_STATICEDGE;
    return {r.id,
            kind_class,
            r.caption,
            static_cast<short>(r.x),
            static_cast<short>(r.y),
            static_cast<short>(r.w),
            static_cast<short>(r.h),
            style,
            ex_style};
}

void ExpectControl(const Control& got, const Control& want, size_t index) {
    SCOPED_TRACE("control " + std::to_string(index + 1) + " id " + std::to_string(want.id));
    EXPECT_EQ(got.id, want.id);
    // Window class names ignore case, so only the template's spelling is raised; the wanted name
    // must already be in capitals.
    EXPECT_EQ(Upper(got.kind_class), want.kind_class);
    EXPECT_EQ(got.caption, want.caption);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.w, want.w);
    EXPECT_EQ(got.h, want.h);
    EXPECT_EQ(got.style, want.style) << std::hex << got.style << " " << want.style;
    EXPECT_EQ(got.ex_style, want.ex_style);
}

TEST(ResourcesTest, MainWindowTemplateHoldsTheControlTableInOrder) {
    const Resource r = Load(RT_DIALOG, IDD_MAIN, kUnitedStates);
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(Load(RT_DIALOG, IDD_MAIN, kUnitedKingdom).data, nullptr);
    TemplateReader t(r.data);
    // These reads sit inside the expectations and advance the cursor, so dropping one shifts every
    // later field. The style includes DS_SETFONT (0x40), which is why a point size and typeface
    // follow the caption.
    EXPECT_EQ(t.Dword(), 0x90CB0840u);
    EXPECT_EQ(t.Dword(), 0x00040000u);
    const WORD count = t.Word();
    EXPECT_EQ(t.Short(), 0);
    EXPECT_EQ(t.Short(), 0);
    EXPECT_EQ(t.Short(), 415);
    EXPECT_EQ(t.Short(), 206);
    EXPECT_EQ(t.NameOrNumber(), "");  // no menu
    EXPECT_EQ(t.NameOrNumber(), "");  // the standard dialog class
    const std::string caption = t.String();
    EXPECT_EQ(t.Word(), 8);
    EXPECT_EQ(t.String(), "MS Sans Serif");

    const ui::DialogTemplate& table = ui::MainWindowTemplate();
    EXPECT_EQ(caption, table.caption);
    // Stops the test on a mismatch, since the loop below runs by the table's size and could
    // otherwise read past the last item.
    ASSERT_EQ(count, table.controls.size());
    for (size_t i = 0; i < table.controls.size(); ++i) {
        ExpectControl(ReadItem(t, false), FromRecord(table.controls[i]), i);
    }
}

TEST(ResourcesTest, HelpWindowTemplateIsExtended) {
    const Resource r = Load(RT_DIALOG, IDD_HELP, kUnitedKingdom);
    ASSERT_NE(r.data, nullptr);
    TemplateReader t(r.data);
    EXPECT_EQ(t.Word(), 1);
    // A first word of 1 followed by 0xFFFF marks the extended layout; its header also puts the
    // extended style before the style.
    EXPECT_EQ(t.Word(), 0xFFFF);
    EXPECT_EQ(t.Dword(), 0u);  // help id
    EXPECT_EQ(t.Dword(), 0u);  // extended style
    EXPECT_EQ(t.Dword(), 0x80C800C0u);
    ASSERT_EQ(t.Word(), 2);
    EXPECT_EQ(t.Short(), 0);
    EXPECT_EQ(t.Short(), 0);
    EXPECT_EQ(t.Short(), 334);
    EXPECT_EQ(t.Short(), 174);
    EXPECT_EQ(t.NameOrNumber(), "");
    EXPECT_EQ(t.NameOrNumber(), "");
    EXPECT_EQ(t.String(), "The Incredible-Homemade-Help System...");
    EXPECT_EQ(t.Word(), 8);
    // Weight, italic and character set exist only in the extended layout, between the point size
    // and the typeface.
    EXPECT_EQ(t.Word(), 0);  // weight
    EXPECT_EQ(t.Byte(), 0);  // not italic
    EXPECT_EQ(t.Byte(), 1);  // the default character set
    EXPECT_EQ(t.String(), "MS Sans Serif");
    const Control want[] = {
        {IDC_HELP_TEXT, "STATIC", "", 5, 18, 324, 151, 0x50020000, 0},
        {IDC_HELP_TABS, "SYSTABCONTROL32", "", 1, 1, 332, 172, 0x50010000, 0x20},
    };
    for (size_t i = 0; i < 2; ++i) {
        ExpectControl(ReadItem(t, true), want[i], i);
    }
}

TEST(ResourcesTest, SplashTemplateShowsPicture133) {
    const Resource r = Load(RT_DIALOG, IDD_SPLASH, kUnitedKingdom);
    ASSERT_NE(r.data, nullptr);
    TemplateReader t(r.data);
    EXPECT_EQ(t.Dword(), 0x80000840u);
    EXPECT_EQ(t.Dword(), 0u);
    ASSERT_EQ(t.Word(), 1);
    EXPECT_EQ(t.Short(), 0);
    EXPECT_EQ(t.Short(), 0);
    EXPECT_EQ(t.Short(), 333);
    EXPECT_EQ(t.Short(), 122);
    EXPECT_EQ(t.NameOrNumber(), "");
    EXPECT_EQ(t.NameOrNumber(), "");
    EXPECT_EQ(t.String(), "");
    EXPECT_EQ(t.Word(), 8);
    EXPECT_EQ(t.String(), "MS Sans Serif");
    // The style is a visible child with SS_BITMAP (0x0E), so the caption field holds the picture's
    // number instead of text.
    ExpectControl(ReadItem(t, false), {-1, "STATIC", "#133", 0, 0, 333, 123, 0x5000000E, 0}, 0);
}

uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t U16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

TEST(ResourcesTest, SplashPictureIsA500By200TrueColourBitmap) {
    const Resource r = Load(RT_BITMAP, IDB_SPLASH, kUnitedKingdom);
    ASSERT_NE(r.data, nullptr);
    // A bitmap resource has no 14-byte file header: 40 header bytes + 500 * 3 * 200 pixel bytes +
    // 2 trailing bytes = 300042. A row of 1500 bytes is a multiple of 4 and needs no padding.
    EXPECT_EQ(r.size, 300042u);
    EXPECT_EQ(U32(r.data + 0), 40u);
    EXPECT_EQ(static_cast<int32_t>(U32(r.data + 4)), 500);
    // A positive height means the rows are stored from the bottom up.
    EXPECT_EQ(static_cast<int32_t>(U32(r.data + 8)), 200);
    EXPECT_EQ(U16(r.data + 12), 1);
    EXPECT_EQ(U16(r.data + 14), 24);
    EXPECT_EQ(U32(r.data + 16), 0u);  // uncompressed
    EXPECT_EQ(U32(r.data + 20), 0u);
    EXPECT_EQ(U32(r.data + 24), 11808u);
    EXPECT_EQ(U32(r.data + 28), 11808u);
    EXPECT_EQ(U32(r.data + 32), 0u);
    EXPECT_EQ(U32(r.data + 36), 0u);

    HBITMAP bitmap = ::LoadBitmapA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_SPLASH));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    ASSERT_NE(::GetObjectA(bitmap, sizeof(info), &info), 0);
    EXPECT_EQ(info.bmWidth, 500);
    EXPECT_EQ(info.bmHeight, 200);
    ::DeleteObject(bitmap);
}

TEST(ResourcesTest, IconGroupHoldsOne32By32ImageWith256Colours) {
    const Resource group = Load(RT_GROUP_ICON, IDI_MAIN, kUnitedKingdom);
    ASSERT_NE(group.data, nullptr);
    // A group entry takes 14 bytes, not the 16 of an .ico file, because it ends in a two-byte
    // image number instead of a four-byte file offset.
    ASSERT_EQ(group.size, 6u + 14u);
    EXPECT_EQ(U16(group.data + 2), 1);  // icons
    EXPECT_EQ(U16(group.data + 4), 1);  // one image
    const uint8_t* entry = group.data + 6;
    EXPECT_EQ(entry[0], 32);
    EXPECT_EQ(entry[1], 32);
    EXPECT_EQ(U16(entry + 4), 1);  // planes
    EXPECT_EQ(U16(entry + 6), 8);  // bits per pixel
    EXPECT_EQ(U32(entry + 8), 2216u);
    const uint16_t image_id = U16(entry + 12);
    EXPECT_EQ(image_id, 1);

    const Resource image = Load(RT_ICON, image_id, kUnitedKingdom);
    ASSERT_NE(image.data, nullptr);
    // 40 header bytes + 256 * 4 palette bytes + 32 * 32 pixels + 32 * 4 mask bytes = 2216.
    EXPECT_EQ(image.size, 2216u);
    EXPECT_EQ(U32(image.data), 40u);
    EXPECT_EQ(static_cast<int32_t>(U32(image.data + 4)), 32);
    // Twice the visible height, as the colour rows and the mask rows are counted together.
    EXPECT_EQ(static_cast<int32_t>(U32(image.data + 8)), 64);
    EXPECT_EQ(U16(image.data + 14), 8);

    HICON icon = ::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_MAIN));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    // GetIconInfo makes new bitmaps that the caller must delete. The icon itself is shared by
    // LoadIconA and is not destroyed.
    ASSERT_TRUE(::GetIconInfo(icon, &info));
    BITMAP mask{};
    ::GetObjectA(info.hbmMask, sizeof(mask), &mask);
    EXPECT_EQ(mask.bmWidth, 32);
    // Without a colour bitmap the mask holds two halves stacked, so 64 rows stand for 32.
    EXPECT_EQ(info.hbmColor ? mask.bmHeight : mask.bmHeight / 2, 32);
    if (info.hbmColor) ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
}

TEST(ResourcesTest, VersionRecordNamesTheProgram) {
    ASSERT_NE(Load(RT_VERSION, 1, kUnitedStates).data, nullptr);
    char path[MAX_PATH] = "";
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(path, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(::GetFileVersionInfoA(path, 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The returned pointers lead into block, which must outlive them.
    ASSERT_TRUE(::VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each half packs two 16-bit numbers: 0x00010000 is 1.0 and 0x00000001 is 0.1, together
    // 1.0.0.1.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, 4u);
    EXPECT_EQ(fixed->dwFileType, 1u);
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    EXPECT_EQ(fixed->dwFileDateMS, 0u);
    EXPECT_EQ(fixed->dwFileDateLS, 0u);

    WORD* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                                 reinterpret_cast<void**>(&translation), &length));
    // Four bytes are exactly one pair of language and code page.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1200);

    const std::pair<const char*, const char*> strings[] = {
        {"CompanyName", ""},
        {"FileDescription", "Quorril MFC Application"},
        {"FileVersion", "1, 0, 0, 1"},
        {"InternalName", "Quorril"},
        {"LegalTrademarks", ""},
        {"OriginalFilename", "Quorril.EXE"},
        {"ProductName", "Quorril Application"},
        {"ProductVersion", "1, 0, 0, 1"},
    };
    for (const auto& [key, value] : strings) {
        SCOPED_TRACE(key);
        char* text = nullptr;
        // The table's name is that pair in hexadecimal: 0x0409, then 1200 as 04B0.
        const std::string query = std::string("\\StringFileInfo\\040904B0\\") + key;
        ASSERT_TRUE(::VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&text),
                                     &length));
        EXPECT_STREQ(text, value);
    }
    char* copyright = nullptr;
    ASSERT_TRUE(::VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\LegalCopyright",
                                 reinterpret_cast<void**>(&copyright), &length));
    // Only this word is required; the strings in the table above must match in full.
    EXPECT_NE(std::string(copyright).find("Copyright"), std::string::npos);
}

}  // namespace
}  // namespace skelvane::win32::testing
