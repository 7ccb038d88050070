// SPDX-License-Identifier: MIT
// Checks the committed splash picture and program icon: their formats field by field, the
// colours of the panel's parts, the icon's transparency, and that the drawing program in
// tools/artwork still writes exactly these bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace skelvane {
namespace {

// Pins the splash and icon at two levels. Two fixtures load a file, insist on its exact size, and
// turn top-left coordinates into byte offsets, so the tests can check header fields and sampled
// pixels by position. The last test runs the drawing program into a temporary directory and
// compares its two outputs with the committed files. A deliberate change to the artwork therefore
// has to keep the program, the committed files and the expected numbers here in step.
const std::filesystem::path kSourceDir = SKELVANE_SOURCE_DIR;
const std::filesystem::path kSplashPath = "ui/resources/splash.bmp";
const std::filesystem::path kIconPath = "app/resources/skelvane.ico";

// A file that cannot be opened yields an empty vector, not an error, so callers check the size or
// emptiness themselves. Binary mode keeps newline translation from altering the bytes.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Little-endian: the bytes 20 2E read as 0x2E20, which is 11808. The checked at() throws on a file
// that is too short, which fails the test instead of reading past the end.
uint32_t Read16(const std::vector<uint8_t>& bytes, size_t offset) {
    return bytes.at(offset) | bytes.at(offset + 1) << 8;
}

// The low half comes first: 18 94 04 00 gives 0x9418 and 0x0004, together 300056. Both halves are
// unsigned, so the shift by 16 cannot run into a sign bit.
uint32_t Read32(const std::vector<uint8_t>& bytes, size_t offset) {
    return Read16(bytes, offset) | Read16(bytes, offset + 2) << 16;
}

struct Field {
    size_t offset;
    // 1 or 2 bytes; any other value is read as four.
    int size;
    uint32_t value;
    const char* name;
};

void ExpectFields(const std::vector<uint8_t>& bytes, const std::vector<Field>& fields) {
    for (const Field& field : fields) {
        const uint32_t value = field.size == 1   ? bytes.at(field.offset)
                               : field.size == 2 ? Read16(bytes, field.offset)
                                                 : Read32(bytes, field.offset);
        // A non-fatal check, so one run lists every field that differs.
        EXPECT_EQ(value, field.value) << field.name << " at " << field.offset;
    }
}

// Channels are int so that they print as numbers, not characters. The order is red, green, blue,
// the reverse of the bytes in both files.
struct Rgb {
    int red;
    int green;
    int blue;
    bool operator==(const Rgb&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Rgb.
void PrintTo(const Rgb& c, std::ostream* out) {
    *out << "(" << c.red << "," << c.green << "," << c.blue << ")";
}

constexpr int kSplashWidth = 500;
constexpr int kSplashHeight = 200;
// The file header takes 14 bytes and the bitmap header 40. A 24-bit picture has no palette here,
// so the pixels follow directly.
constexpr size_t kSplashPixels = 14 + 40;

class SplashPicture : public ::testing::Test {
protected:
    void SetUp() override {
        bytes_ = ReadBytes(kSourceDir / kSplashPath);
        // A fatal failure in SetUp skips the test body, which is what keeps the unchecked indexing
        // in At() within the vector. The size is 54 + 200 * 1500 + 2.
        ASSERT_EQ(bytes_.size(), 300056u);
    }

    // x from the left, y from the top; the rows are stored bottom row first.
    Rgb At(int x, int y) const {
        // A row is 500 * 3 = 1500 bytes, already a multiple of four, so it has no padding. At(0,
        // 199) reads offset 54, the first pixel stored, and At(0, 0) reads 54 + 199 * 1500 =
        // 298554.
        const size_t offset = kSplashPixels + size_t(kSplashHeight - 1 - y) * 1500 + 3 * x;
        return {bytes_[offset + 2], bytes_[offset + 1], bytes_[offset]};
    }

    // The rows that hold at least one pixel of the colour within the columns.
    std::vector<int> RowsWith(Rgb colour, int left = 0, int right = kSplashWidth - 1) const {
        std::vector<int> rows;
        // Going from top to bottom leaves the result sorted, so callers can take front() as the
        // topmost row and back() as the lowest.
        for (int y = 0; y < kSplashHeight; ++y) {
            for (int x = left; x <= right; ++x) {
                if (At(x, y) == colour) {
                    rows.push_back(y);
                    // One match is enough; stopping here keeps each row in the list once.
                    break;
                }
            }
        }
        return rows;
    }

    std::vector<uint8_t> bytes_;
};

TEST_F(SplashPicture, IsAFileHeaderBeforeTheDeviceIndependentBitmap) {
    EXPECT_EQ(bytes_[0], 'B');
    EXPECT_EQ(bytes_[1], 'M');
    ExpectFields(bytes_, {
                             {2, 4, 300056, "file size"},
                             {6, 4, 0, "reserved"},
                             {10, 4, 54, "pixel offset"},
                             {14 + 0, 4, 40, "header size"},
                             {14 + 4, 4, 500, "width"},
                             {14 + 8, 4, 200, "height, positive for bottom-up rows"},
                             {14 + 12, 2, 1, "planes"},
                             {14 + 14, 2, 24, "bits per pixel"},
                             {14 + 16, 4, 0, "compression"},
                             {14 + 20, 4, 0, "image size"},
                             {14 + 24, 4, 11808, "horizontal resolution"},
                             {14 + 28, 4, 11808, "vertical resolution"},
                             {14 + 32, 4, 0, "colours used"},
                             {14 + 36, 4, 0, "important colours"},
                         });
    // 300,000 bytes of pixels end the bitmap's data two bytes early: two zero bytes follow.
    EXPECT_EQ(bytes_.size() - 14, 40u + 200 * 1500 + 2);
    EXPECT_EQ(bytes_[300054], 0);
    EXPECT_EQ(bytes_[300055], 0);
}

TEST_F(SplashPicture, PanelGroundBandAndBevelHaveTheirColours) {
    const Rgb ground{182, 255, 208}, band{163, 227, 186}, white{255, 255, 255};
    // The samples include three corners, where the bevel's sides meet: bottom left and top right
    // belong to the light side, bottom right to the dark one.
    const struct {
        int x;
        int y;
    } ground_points[] = {{250, 115}, {10, 100}, {488, 60}, {250, 185}, {8, 8}},
      band_points[] = {{30, 140}, {470, 160}, {250, 153}, {19, 173}, {480, 133}},
      light_points[] = {{0, 100}, {5, 100}, {250, 0}, {250, 5}, {0, 199}, {499, 0}},
      dark_points[] = {{499, 100}, {494, 100}, {250, 199}, {250, 194}, {499, 199}};
    for (const auto& p : ground_points) EXPECT_EQ(At(p.x, p.y), ground) << p.x << "," << p.y;
    for (const auto& p : band_points) EXPECT_EQ(At(p.x, p.y), band) << p.x << "," << p.y;
    for (const auto& p : light_points) EXPECT_EQ(At(p.x, p.y), white) << p.x << "," << p.y;
    for (const auto& p : dark_points) {
        const Rgb c = At(p.x, p.y);
        // The exact shade is left open. The limit of 200 keeps out the ground, whose green is 255,
        // and the band, whose green is 227.
        EXPECT_TRUE(c.green > c.red && c.green > c.blue && c.green < 200)
            << "not dark green at " << p.x << "," << p.y;
    }
    // The bevel is six pixels wide.
    EXPECT_EQ(At(6, 100), ground);
    // Columns 5 and 494 were checked as bevel above, so ground at 6 and 493 fixes both edges to
    // the pixel.
    EXPECT_EQ(At(493, 100), ground);
}

TEST_F(SplashPicture, TextSitsInItsRows) {
    const Rgb black{0, 0, 0}, teal{42, 145, 115};
    // The title from the left across the upper part, the version below it at the right.
    const std::vector<int> title_rows = RowsWith(black, 0, 60);
    // front() and back() are undefined on an empty vector, so this has to stop the test first.
    ASSERT_FALSE(title_rows.empty());
    EXPECT_GE(title_rows.front(), 16);
    EXPECT_LE(title_rows.front(), 20);
    EXPECT_GE(title_rows.back(), 83);
    EXPECT_LE(title_rows.back(), 87);

    std::vector<int> version_rows;
    for (int y : RowsWith(black, 400, 499)) {
        // The title may reach into these columns too, so rows down to 87, the lowest it may use,
        // are left out.
        if (y > 87) version_rows.push_back(y);
    }
    ASSERT_FALSE(version_rows.empty());
    EXPECT_GE(version_rows.front(), 90);
    EXPECT_LE(version_rows.back(), 107);
    // back() has an element here because columns 0 to 60 were already found to hold black.
    EXPECT_LE(RowsWith(black, 0, 399).back(), 87) << "the version is right-aligned";
    EXPECT_LE(RowsWith(black).back(), 107) << "nothing black below the version";

    // Two credit lines, both inside the band and none of their ink outside it.
    const std::vector<int> credit_rows = RowsWith(teal);
    ASSERT_FALSE(credit_rows.empty());
    EXPECT_GT(credit_rows.front(), 131);
    EXPECT_LT(credit_rows.back(), 175);
    // The outer 18 columns on each side must be free of credit text.
    EXPECT_EQ(RowsWith(teal, 0, 17), std::vector<int>{});
    EXPECT_EQ(RowsWith(teal, 482, 499), std::vector<int>{});
    // Counts the breaks in the run of rows: 140, 141, 150, 151 has one. A blank row inside a line
    // of text would count as well.
    int gaps = 0;
    for (size_t i = 1; i < credit_rows.size(); ++i)
        gaps += credit_rows[i] != credit_rows[i - 1] + 1;
    EXPECT_EQ(gaps, 1) << "expected two separate lines of text";
}

constexpr int kIconSize = 32;
// A 6-byte directory header and one 16-byte entry come before the image.
constexpr size_t kIconImage = 22;
constexpr size_t kIconPalette = kIconImage + 40;
// The palette has 256 entries of four bytes; the pixels after it are 32 * 32 indices of one byte.
constexpr size_t kIconPixels = kIconPalette + 1024;
constexpr size_t kIconMask = kIconPixels + 1024;

class ProgramIcon : public ::testing::Test {
protected:
    void SetUp() override {
        bytes_ = ReadBytes(kSourceDir / kIconPath);
        // The image is 40 + 1024 + 1024 + 128 bytes, the last part being the mask. As with the
        // splash, this guards the unchecked indexing below.
        ASSERT_EQ(bytes_.size(), 22u + 2216);
    }

    // column from the left, row from the top; both halves are stored bottom row first.
    int Index(int col, int row) const {
        return bytes_[kIconPixels + size_t(kIconSize - 1 - row) * kIconSize + col];
    }
    bool Transparent(int col, int row) const {
        // One bit per pixel makes 32 bits, or four bytes, a row, with the leftmost pixel in the
        // highest bit. Column 10 is in byte 1 under 0x80 >> 2 = 0x20.
        const uint8_t bits = bytes_[kIconMask + size_t(kIconSize - 1 - row) * 4 + col / 8];
        return bits & (0x80 >> (col % 8));
    }
    Rgb Colour(int col, int row) const {
        // Entries are blue, green, red and an unused byte. Index 255 starts at 62 + 1020 = 1082,
        // still inside the palette.
        const size_t entry = kIconPalette + 4 * size_t(Index(col, row));
        return {bytes_[entry + 2], bytes_[entry + 1], bytes_[entry]};
    }

    std::vector<uint8_t> bytes_;
};

TEST_F(ProgramIcon, HoldsOneThirtyTwoPixelImageOfTwoHundredFiftySixColours) {
    ExpectFields(bytes_, {
                             {0, 2, 0, "reserved"},
                             {2, 2, 1, "type: icon"},
                             {4, 2, 1, "image count"},
                             {6, 1, 32, "entry width"},
                             {7, 1, 32, "entry height"},
                             {8, 1, 0, "entry colour count"},
                             {9, 1, 0, "entry reserved"},
                             {10, 2, 1, "entry planes"},
                             {12, 2, 8, "entry bits per pixel"},
                             {14, 4, 2216, "entry bytes in resource"},
                             {18, 4, 22, "entry offset"},
                             {kIconImage + 0, 4, 40, "header size"},
                             {kIconImage + 4, 4, 32, "width"},
                             {kIconImage + 8, 4, 64, "height of colour and mask halves"},
                             {kIconImage + 12, 2, 1, "planes"},
                             {kIconImage + 14, 2, 8, "bits per pixel"},
                             {kIconImage + 16, 4, 0, "compression"},
                             {kIconImage + 32, 4, 0, "colours used: all 256"},
                         });
}

TEST_F(ProgramIcon, IsAGreyDiscOnATransparentSurroundLitFromTheUpperLeft) {
    for (const auto& [col, row] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {3, 3}, {28, 28}}) {
        EXPECT_TRUE(Transparent(col, row)) << col << "," << row;
    }
    for (const auto& [col, row] : {std::pair{16, 16}, {15, 1}, {1, 15}, {29, 16}, {16, 29}}) {
        EXPECT_FALSE(Transparent(col, row)) << col << "," << row;
    }
    long upper_left = 0, lower_right = 0;
    int opaque = 0;
    for (int row = 0; row < kIconSize; ++row) {
        for (int col = 0; col < kIconSize; ++col) {
            if (Transparent(col, row)) {
                // An index is stored even under the mask, so hidden pixels are held to one value.
                // They stay out of the count and the sums.
                EXPECT_EQ(Index(col, row), 0) << "transparent pixel not 0 at " << col << "," << row;
                continue;
            }
            ++opaque;
            const Rgb c = Colour(col, row);
            EXPECT_TRUE(c.red == c.green && c.green == c.blue)
                << "not grey at " << col << "," << row;
            // The pixel is expected to be grey, so red alone stands for its brightness. Both
            // quadrants are 16 by 16, which makes the sums comparable.
            if (row < 16 && col < 16) upper_left += c.red;
            if (row >= 16 && col >= 16) lower_right += c.red;
        }
    }
    // The disc nearly fills the square: pi * 16^2 is 804.
    EXPECT_GT(opaque, 600);
    // More than one and a half times as bright: a lower sum of 10000 needs an upper one above
    // 15000.
    EXPECT_GT(upper_left, lower_right * 3 / 2);
}

TEST(ArtworkGenerator, RedrawsTheCommittedFilesByteForByte) {
    const std::filesystem::path out =
        std::filesystem::path(::testing::TempDir()) / "skelvane_artwork_redraw";
    // Files left by an earlier run could otherwise be compared in place of fresh ones.
    std::filesystem::remove_all(out);
    const std::string command =
        std::string("\"") + SKELVANE_DRAW_ARTWORK + "\" \"" + out.string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const auto& path : {kSplashPath, kIconPath}) {
        const std::vector<uint8_t> drawn = ReadBytes(out / path);
        const std::vector<uint8_t> committed = ReadBytes(kSourceDir / path);
        // Two unreadable files would compare equal as empty vectors, so the drawn one must have
        // content.
        ASSERT_FALSE(drawn.empty()) << path;
        EXPECT_TRUE(drawn == committed)
            << path << " differs from what the generator draws; run it and commit the result";
    }
    // Not reached after a failed ASSERT, so the directory then stays until the next run clears it.
    std::filesystem::remove_all(out);
}

}  // namespace
}  // namespace skelvane
