// SPDX-License-Identifier: MIT
// Draws the program's two pictures: the splash picture and the program icon.
//
// Build and run from the repository root:
//   g++ -std=c++20 -O2 -ffp-contract=off tools/artwork/draw_artwork.cpp -o /tmp/art && /tmp/art .
// It writes ui/resources/splash.bmp and app/resources/skelvane.ico under the given directory.
// Everything is computed with plain IEEE arithmetic (no library trigonometry, no random
// device), so every run on every machine writes the same bytes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::artwork {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Colour {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

constexpr Colour kWhite{255, 255, 255};
constexpr Colour kBlack{0, 0, 0};
constexpr Colour kMintGround{182, 255, 208};
constexpr Colour kBandGreen{163, 227, 186};
constexpr Colour kCreditTeal{42, 145, 115};
constexpr Colour kBevelDarkOuter{38, 104, 68};
constexpr Colour kBevelDarkInner{92, 166, 122};
constexpr Colour kTitleShadow{132, 206, 160};
constexpr Colour kBandEdgeDark{124, 190, 150};

// The library's sin and cos may differ in the last bit between C libraries, which could
// move a pixel; a fixed series keeps the output identical everywhere.
double Sine(double x) {
    while (x > kPi) x -= 2 * kPi;
    while (x < -kPi) x += 2 * kPi;
    double term = x;
    double sum = x;
    for (int n = 1; n < 20; ++n) {
        term *= -x * x / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

double Cosine(double x) { return Sine(x + kPi / 2); }

double Radians(double degrees) { return degrees * kPi / 180; }

// ---------------------------------------------------------------------------------------------
// The stroke font. Glyphs are centre lines on a grid where the baseline is y = 0, the capitals
// and ascenders reach y = 10, the lower case x-height is 7 and descenders reach y = -3. A round
// pen of the style's radius traces them, so the weight is set by the pen, not by the outline.

struct Point {
    double x;
    double y;
};

using Stroke = std::vector<Point>;

struct Glyph {
    double width = 0;  // of the centre lines; the pen adds its radius on both sides
    std::vector<Stroke> strokes;
    double pen_factor = 1;  // a finer pen for glyphs with detail inside, such as the copyright sign
};

class GlyphBuilder {
public:
    explicit GlyphBuilder(double width) { glyph_.width = width; }

    GlyphBuilder& Line(std::initializer_list<Point> points) {
        glyph_.strokes.emplace_back(points);
        return *this;
    }

    GlyphBuilder& Dot(Point at) { return Line({at, at}); }

    // An elliptical arc from one angle to the other, counterclockwise when end > start.
    GlyphBuilder& Arc(Point centre, double rx, double ry, double start_degrees,
                      double end_degrees) {
        Stroke stroke;
        AppendArc(stroke, centre, rx, ry, start_degrees, end_degrees);
        glyph_.strokes.push_back(std::move(stroke));
        return *this;
    }

    // An arc followed without a break by straight lines, for shapes such as the n's arch.
    GlyphBuilder& ArcThen(Point centre, double rx, double ry, double start_degrees,
                          double end_degrees, std::initializer_list<Point> then) {
        Stroke stroke;
        AppendArc(stroke, centre, rx, ry, start_degrees, end_degrees);
        stroke.insert(stroke.end(), then);
        glyph_.strokes.push_back(std::move(stroke));
        return *this;
    }

    // A chain of cubic Bezier pieces: start point, then three points per piece.
    GlyphBuilder& Curve(std::initializer_list<Point> points) {
        const std::vector<Point> p(points);
        Stroke stroke{p[0]};
        for (size_t i = 1; i + 2 < p.size(); i += 3) {
            const Point a = p[i - 1], b = p[i], c = p[i + 1], d = p[i + 2];
            constexpr int kSteps = 24;
            for (int step = 1; step <= kSteps; ++step) {
                const double t = double(step) / kSteps, u = 1 - t;
                stroke.push_back(
                    {u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x,
                     u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y +
                         t * t * t * d.y});
            }
        }
        glyph_.strokes.push_back(std::move(stroke));
        return *this;
    }

    GlyphBuilder& PenFactor(double factor) {
        glyph_.pen_factor = factor;
        return *this;
    }

    Glyph Build() const { return glyph_; }

private:
    static void AppendArc(Stroke& stroke, Point centre, double rx, double ry, double start_degrees,
                          double end_degrees) {
        const int steps =
            std::max(8, static_cast<int>(std::ceil(std::abs(end_degrees - start_degrees) / 4)));
        for (int step = 0; step <= steps; ++step) {
            const double angle =
                Radians(start_degrees + (end_degrees - start_degrees) * step / steps);
            stroke.push_back({centre.x + rx * Cosine(angle), centre.y + ry * Sine(angle)});
        }
    }

    Glyph glyph_;
};

// An S of any size: two bowls joined by a slanted spine, drawn as one smooth curve.
Glyph LetterS(double w, double h) {
    auto at = [w, h](double x, double y) { return Point{x * w / 6, y * h / 10}; };
    return GlyphBuilder(w)
        .Curve({at(5.8, 8.4), at(5.3, 9.5), at(4.2, 10), at(3, 10), at(1.4, 10), at(0.1, 9.1),
                at(0.1, 7.5), at(0.1, 5.9), at(1.5, 5.45), at(3.1, 5.05), at(4.7, 4.65), at(6, 4.1),
                at(6, 2.6), at(6, 0.9), at(4.6, 0), at(3, 0), at(1.5, 0), at(0.4, 0.6), at(0, 1.7)})
        .Build();
}

std::map<char32_t, Glyph> MakeFont() {
    std::map<char32_t, Glyph> font;
    // Capitals.
    font[U'S'] = LetterS(6, 10);
    font[U'K'] = GlyphBuilder(6)
                     .Line({{0, 0}, {0, 10}})
                     .Line({{6, 10}, {0, 3.6}})
                     .Line({{2.3, 6.05}, {6, 0}})
                     .Build();
    font[U'E'] = GlyphBuilder(5.4)
                     .Line({{5.4, 10}, {0, 10}, {0, 0}, {5.4, 0}})
                     .Line({{0, 5}, {4.8, 5}})
                     .Build();
    font[U'L'] = GlyphBuilder(5.2).Line({{0, 10}, {0, 0}, {5.2, 0}}).Build();
    font[U'V'] = GlyphBuilder(7).Line({{0, 10}, {3.5, 0}, {7, 10}}).Build();
    font[U'A'] =
        GlyphBuilder(7).Line({{0, 0}, {3.5, 10}, {7, 0}}).Line({{1.05, 3}, {5.95, 3}}).Build();
    font[U'N'] = GlyphBuilder(6).Line({{0, 0}, {0, 10}, {6, 0}, {6, 10}}).Build();
    font[U'C'] = GlyphBuilder(7.6).Arc({4.6, 5}, 4.6, 5, 42, 318).Build();

    // Lower case: round letters share the o's bowl.
    const Point bowl{3, 3.5};
    font[U'o'] = GlyphBuilder(6).Arc(bowl, 3, 3.5, 0, 360).Build();
    font[U'a'] = GlyphBuilder(6).Arc(bowl, 3, 3.5, 0, 360).Line({{6, 7}, {6, 0}}).Build();
    font[U'd'] = GlyphBuilder(6).Arc(bowl, 3, 3.5, 0, 360).Line({{6, 10}, {6, 0}}).Build();
    font[U'p'] = GlyphBuilder(6).Arc(bowl, 3, 3.5, 0, 360).Line({{0, 7}, {0, -3}}).Build();
    font[U'e'] =
        GlyphBuilder(6).ArcThen(bowl, 3, 3.5, -360, -42, {}).Line({{0, 3.5}, {6, 3.5}}).Build();
    font[U'n'] =
        GlyphBuilder(6).Line({{0, 7}, {0, 0}}).ArcThen({3, 4}, 3, 3, 180, 0, {{6, 0}}).Build();
    font[U'h'] =
        GlyphBuilder(6).Line({{0, 10}, {0, 0}}).ArcThen({3, 4}, 3, 3, 180, 0, {{6, 0}}).Build();
    font[U'r'] = GlyphBuilder(4).Line({{0, 7}, {0, 0}}).Arc({3.6, 3.6}, 3.6, 3.4, 180, 82).Build();
    font[U'k'] = GlyphBuilder(5.4)
                     .Line({{0, 10}, {0, 0}})
                     .Line({{5.2, 7}, {0, 2.4}})
                     .Line({{1.9, 4.1}, {5.4, 0}})
                     .Build();
    font[U'l'] = GlyphBuilder(0).Line({{0, 10}, {0, 0}}).Build();
    font[U's'] = LetterS(5, 7);
    font[U't'] = GlyphBuilder(3.8)
                     .Line({{1.4, 9.5}, {1.4, 1.5}})
                     .Arc({3.4, 1.6}, 2, 1.6, 180, 270)
                     .Line({{0, 7}, {3.8, 7}})
                     .Build();
    font[U'v'] = GlyphBuilder(6).Line({{0, 7}, {3, 0}, {6, 7}}).Build();
    font[U'w'] = GlyphBuilder(9).Line({{0, 7}, {2.25, 0}, {4.5, 7}, {6.75, 0}, {9, 7}}).Build();

    // Figures and signs.
    font[U'0'] = GlyphBuilder(6).Arc({3, 5}, 3, 5, 0, 360).Build();
    font[U'1'] = GlyphBuilder(3).Line({{0, 8.2}, {3, 10}, {3, 0}}).Build();
    font[U'9'] = GlyphBuilder(6)
                     .Arc({3, 6.8}, 3, 3.2, 0, 360)
                     .Line({{6, 6.8}, {6, 3}})
                     .Arc({3, 3}, 3, 3, 0, -125)
                     .Build();
    font[U'.'] = GlyphBuilder(0).Dot({0, 0}).Build();
    font[U','] = GlyphBuilder(0.4).Line({{0.4, 0}, {-0.5, -2.2}}).Build();
    font[U' '] = GlyphBuilder(2.5).Build();
    font[U'\u00A9'] = GlyphBuilder(11)
                          .Arc({5.5, 5}, 5.5, 5.5, 0, 360)
                          .Arc({5.6, 5}, 2.6, 2.6, 45, 315)
                          .PenFactor(0.75)
                          .Build();
    return font;
}

struct TextStyle {
    double scale;        // pixels per grid unit, upwards
    double width_scale;  // pixels per grid unit, across: above `scale` for a wider letter
    double pen_radius;   // pixels
    double letter_gap;   // pixels of clear space between the inks of neighbouring glyphs
};

// Pairs whose diagonals leave a hole when spaced by their centre lines alone, in grid units.
double Kerning(char32_t left, char32_t right) {
    static const std::map<std::u32string, double> pairs = {
        {U"LV", -1.9},
        {U"VA", -1.8},
        {U"AN", -0.2},
        {U"KE", -0.3},
    };
    const auto found = pairs.find(std::u32string{left, right});
    return found == pairs.end() ? 0 : found->second;
}

struct Image {
    int width;
    int height;
    std::vector<Colour> pixels;

    Image(int w, int h, Colour fill) : width(w), height(h), pixels(size_t(w) * h, fill) {}

    Colour& At(int x, int y) { return pixels[size_t(y) * width + x]; }

    void Fill(int left, int top, int right, int bottom, Colour colour) {
        for (int y = std::max(top, 0); y <= std::min(bottom, height - 1); ++y) {
            for (int x = std::max(left, 0); x <= std::min(right, width - 1); ++x) At(x, y) = colour;
        }
    }
};

class TextPainter {
public:
    TextPainter(const std::map<char32_t, Glyph>& font, TextStyle style)
        : font_(font), style_(style) {}

    // The width of the ink, from the left edge of the first glyph to the right of the last.
    double Width(std::u32string_view text) const {
        double width = 0;
        for (size_t i = 0; i < text.size(); ++i) width += Advance(text, i);
        return width - style_.letter_gap;
    }

    // Draws with the left edge of the ink at `left` and the baseline on pixel row boundary
    // `baseline` (pixel rows count downwards, the glyph grid upwards).
    void Draw(Image& image, std::u32string_view text, double left, double baseline,
              Colour colour) const {
        double pen_x = left;
        for (size_t i = 0; i < text.size(); ++i) {
            const Glyph& glyph = font_.at(text[i]);
            const double radius = style_.pen_radius * glyph.pen_factor;
            const double origin_x = pen_x + style_.pen_radius;
            for (const Stroke& stroke : glyph.strokes) {
                std::vector<Point> points;
                for (const Point& p : stroke) {
                    points.push_back(
                        {origin_x + p.x * style_.width_scale, baseline - p.y * style_.scale});
                }
                DrawStroke(image, points, radius, colour);
            }
            pen_x += Advance(text, i);
        }
    }

private:
    double Advance(std::u32string_view text, size_t i) const {
        double advance = font_.at(text[i]).width * style_.width_scale + 2 * style_.pen_radius +
                         style_.letter_gap;
        if (i + 1 < text.size()) advance += Kerning(text[i], text[i + 1]) * style_.width_scale;
        return advance;
    }

    // Sets every pixel whose centre lies within the pen's radius of the stroke.
    static void DrawStroke(Image& image, const std::vector<Point>& points, double radius,
                           Colour colour) {
        double min_x = points[0].x, max_x = min_x, min_y = points[0].y, max_y = min_y;
        for (const Point& p : points) {
            min_x = std::min(min_x, p.x);
            max_x = std::max(max_x, p.x);
            min_y = std::min(min_y, p.y);
            max_y = std::max(max_y, p.y);
        }
        const int left = std::max(0, static_cast<int>(std::floor(min_x - radius)));
        const int right = std::min(image.width - 1, static_cast<int>(std::ceil(max_x + radius)));
        const int top = std::max(0, static_cast<int>(std::floor(min_y - radius)));
        const int bottom = std::min(image.height - 1, static_cast<int>(std::ceil(max_y + radius)));
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                const Point c{x + 0.5, y + 0.5};
                if (DistanceSquared(c, points) <= radius * radius) image.At(x, y) = colour;
            }
        }
    }

    static double DistanceSquared(Point c, const std::vector<Point>& points) {
        double best = 1e300;
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            const Point a = points[i], b = points[i + 1];
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double length_squared = dx * dx + dy * dy;
            double t =
                length_squared == 0 ? 0 : ((c.x - a.x) * dx + (c.y - a.y) * dy) / length_squared;
            t = std::clamp(t, 0.0, 1.0);
            const double ex = a.x + t * dx - c.x, ey = a.y + t * dy - c.y;
            best = std::min(best, ex * ex + ey * ey);
        }
        return best;
    }

    const std::map<char32_t, Glyph>& font_;
    TextStyle style_;
};

// ---------------------------------------------------------------------------------------------
// The splash picture.

constexpr int kSplashWidth = 500;
constexpr int kSplashHeight = 200;
constexpr int kBevelWidth = 6;
constexpr int kBandLeft = 17, kBandRight = 482, kBandTop = 131, kBandBottom = 175;

// A raised panel: each border pixel takes the colour of the nearest edge, so the corners
// between a light and a dark edge split along the diagonal.
void DrawRaisedPanel(Image& image) {
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const int to_left = x, to_top = y;
            const int to_right = image.width - 1 - x, to_bottom = image.height - 1 - y;
            const int light = std::min(to_left, to_top), dark = std::min(to_right, to_bottom);
            if (std::min(light, dark) >= kBevelWidth) continue;
            if (light <= dark) {
                image.At(x, y) = kWhite;
            } else {
                image.At(x, y) = dark < kBevelWidth / 2 ? kBevelDarkOuter : kBevelDarkInner;
            }
        }
    }
}

// The credit band sits a little into the panel: a dark line above and left, white below and
// right.
void DrawCreditBand(Image& image) {
    image.Fill(kBandLeft, kBandTop, kBandRight, kBandBottom, kBandGreen);
    image.Fill(kBandLeft, kBandTop, kBandRight, kBandTop, kBandEdgeDark);
    image.Fill(kBandLeft, kBandTop, kBandLeft, kBandBottom, kBandEdgeDark);
    image.Fill(kBandLeft + 1, kBandBottom, kBandRight, kBandBottom, kWhite);
    image.Fill(kBandRight, kBandTop + 1, kBandRight, kBandBottom, kWhite);
}

Image DrawSplash() {
    const auto font = MakeFont();
    Image image(kSplashWidth, kSplashHeight, kMintGround);
    DrawRaisedPanel(image);

    const TextPainter title(font, {5.4, 6.3, 6.6, 10});
    const std::u32string name = U"SKELVANE";
    const double title_left = 22, title_top = 18;
    const double title_baseline = title_top + 10 * 5.4 + 6.6;
    title.Draw(image, name, title_left + 3, title_baseline + 3, kTitleShadow);
    title.Draw(image, name, title_left, title_baseline, kBlack);
    const double title_right = title_left + title.Width(name);

    const TextPainter version(font, {1.15, 1.15, 1.2, 1.6});
    const std::u32string version_text = U"v1.0";
    version.Draw(image, version_text, std::floor(title_right - version.Width(version_text)), 104.6,
                 kBlack);

    DrawCreditBand(image);
    const TextPainter credits(font, {1, 1, 1, 1});
    const std::u32string lines[] = {U"\u00A9 1999 the Skelvane developers",
                                    U"Created at the Skelvane workshop, 1999"};
    const double baselines[] = {149, 167};
    for (int i = 0; i < 2; ++i) {
        const double width = credits.Width(lines[i]);
        const double left = std::floor(kBandLeft + (kBandRight - kBandLeft + 1 - width) / 2);
        credits.Draw(image, lines[i], left, baselines[i], kCreditTeal);
    }
    return image;
}

// ---------------------------------------------------------------------------------------------
// File formats, all little-endian.

class ByteWriter {
public:
    void U8(uint8_t value) { bytes_.push_back(value); }
    void U16(uint16_t value) {
        U8(value & 0xFF);
        U8(value >> 8);
    }
    void U32(uint32_t value) {
        U16(value & 0xFFFF);
        U16(value >> 16);
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

void WriteBitmapInfoHeader(ByteWriter& out, int32_t width, int32_t height, uint16_t bit_count,
                           uint32_t pixels_per_metre) {
    out.U32(40);
    out.U32(static_cast<uint32_t>(width));
    out.U32(static_cast<uint32_t>(height));
    out.U16(1);  // planes
    out.U16(bit_count);
    out.U32(0);  // uncompressed
    out.U32(0);  // image size, implied for uncompressed pixels
    out.U32(pixels_per_metre);
    out.U32(pixels_per_metre);
    out.U32(0);  // colours used: all that the bit count allows
    out.U32(0);  // important colours: all
}

// The device-independent bitmap (header, bottom-up rows, two trailing zero bytes) behind the
// 14-byte file header.
std::vector<uint8_t> EncodeSplashBmp(Image& image) {
    constexpr uint32_t kDibSize = 40 + kSplashWidth * 3 * kSplashHeight + 2;
    ByteWriter out;
    out.U8('B');
    out.U8('M');
    out.U32(14 + kDibSize);
    out.U32(0);        // reserved
    out.U32(14 + 40);  // offset of the pixels
    WriteBitmapInfoHeader(out, kSplashWidth, kSplashHeight, 24, 11808);
    for (int y = kSplashHeight - 1; y >= 0; --y) {
        for (int x = 0; x < kSplashWidth; ++x) {
            const Colour c = image.At(x, y);
            out.U8(c.blue);
            out.U8(c.green);
            out.U8(c.red);
        }
    }
    out.U8(0);
    out.U8(0);
    return out.Bytes();
}

// ---------------------------------------------------------------------------------------------
// The program icon: a grey moon lit from the upper left. Palette entry 0 is the transparent
// surround; entries 1 to 255 are a ramp of greys from dark to white.

constexpr int kIconSize = 32;

struct Crater {
    double x;  // centre in pixels, y counting downwards
    double y;
    double radius;
};

// Placed by eye: a few large ones and a scatter of small ones, none cut by the limb.
constexpr Crater kCraters[] = {
    {11.0, 11.5, 3.6}, {20.5, 19.5, 3.9}, {21.5, 9.0, 2.4}, {9.5, 21.5, 2.7}, {15.5, 26.0, 1.9},
    {26.0, 14.5, 1.7}, {15.0, 16.5, 1.5}, {6.0, 15.5, 1.4}, {17.5, 5.0, 1.3}, {25.0, 23.0, 1.4},
};

// Darker lowlands: soft patches of lower brightness.
struct Lowland {
    double x;
    double y;
    double radius;
    double depth;
};
constexpr Lowland kLowlands[] = {
    {12.0, 17.0, 7.0, 0.22},
    {21.0, 13.0, 5.5, 0.16},
    {18.5, 23.5, 4.0, 0.12},
};

struct IconPixels {
    uint8_t index[kIconSize][kIconSize];  // [row from the top][column]
    bool transparent[kIconSize][kIconSize];
};

IconPixels DrawMoon() {
    constexpr double kCentre = 15.5, kRadius = 14.6;
    // Towards the light: up and to the left and somewhat towards the viewer.
    const double lx = -0.58, ly = -0.58, lz = 0.57;
    const double light_length = std::sqrt(lx * lx + ly * ly + lz * lz);

    IconPixels icon{};
    for (int row = 0; row < kIconSize; ++row) {
        for (int col = 0; col < kIconSize; ++col) {
            const double px = col + 0.5, py = row + 0.5;
            const double dx = (px - kCentre) / kRadius, dy = (py - kCentre) / kRadius;
            const double rr = dx * dx + dy * dy;
            if (rr > 1) {
                icon.transparent[row][col] = true;
                icon.index[row][col] = 0;
                continue;
            }
            double nx = dx, ny = dy, nz = std::sqrt(1 - rr);
            double albedo = 0.86;
            for (const Lowland& l : kLowlands) {
                const double d2 =
                    ((px - l.x) * (px - l.x) + (py - l.y) * (py - l.y)) / (l.radius * l.radius);
                if (d2 < 1) albedo -= l.depth * (1 - d2) * (1 - d2);
            }
            // A crater is a bowl with a raised rim: the normal leans towards its centre inside
            // and away from it on the rim, so the far inner wall catches the light.
            for (const Crater& c : kCraters) {
                const double u = (px - c.x) / c.radius, v = (py - c.y) / c.radius;
                const double d2 = u * u + v * v;
                if (d2 < 1) {
                    nx -= 0.6 * u;
                    ny -= 0.6 * v;
                    albedo -= 0.06;
                } else if (d2 < 1.69) {
                    const double fall = (1.69 - d2) / 0.69;
                    nx += 0.45 * u * fall;
                    ny += 0.45 * v * fall;
                }
            }
            const double n_length = std::sqrt(nx * nx + ny * ny + nz * nz);
            const double lambert =
                std::max(0.0, (nx * lx + ny * ly + nz * lz) / (n_length * light_length));
            const double brightness = std::clamp(albedo * (0.2 + 0.85 * lambert), 0.0, 1.0);
            icon.transparent[row][col] = false;
            icon.index[row][col] =
                static_cast<uint8_t>(std::clamp(1 + std::lround(brightness * 254), 1L, 255L));
        }
    }
    return icon;
}

std::vector<uint8_t> EncodeIcon(const IconPixels& icon) {
    constexpr uint32_t kPaletteSize = 256 * 4;
    constexpr uint32_t kPixelsSize = kIconSize * kIconSize;
    constexpr uint32_t kMaskStride = 4;  // 32 one-bit pixels, already a multiple of 4 bytes
    constexpr uint32_t kImageSize = 40 + kPaletteSize + kPixelsSize + kMaskStride * kIconSize;
    ByteWriter out;
    // Icon directory with one entry.
    out.U16(0);  // reserved
    out.U16(1);  // icon
    out.U16(1);  // one image
    out.U8(kIconSize);
    out.U8(kIconSize);
    out.U8(0);   // colour count: 256
    out.U8(0);   // reserved
    out.U16(1);  // planes
    out.U16(8);  // bits per pixel
    out.U32(kImageSize);
    out.U32(6 + 16);
    // The image: the colour and mask halves stacked, hence twice the height.
    WriteBitmapInfoHeader(out, kIconSize, 2 * kIconSize, 8, 0);
    out.U32(0);  // palette entry 0, the transparent surround: black
    for (int i = 1; i < 256; ++i) {
        const auto grey = static_cast<uint8_t>(18 + (i - 1) * (255 - 18) / 254);
        out.U8(grey);
        out.U8(grey);
        out.U8(grey);
        out.U8(0);
    }
    for (int row = kIconSize - 1; row >= 0; --row) {
        for (int col = 0; col < kIconSize; ++col) out.U8(icon.index[row][col]);
    }
    for (int row = kIconSize - 1; row >= 0; --row) {
        for (int byte = 0; byte < 4; ++byte) {
            uint8_t bits = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if (icon.transparent[row][byte * 8 + bit]) bits |= 0x80 >> bit;
            }
            out.U8(bits);
        }
    }
    return out.Bytes();
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    file.close();
    if (!file) {
        std::cerr << "draw_artwork: cannot write " << path << '\n';
        return false;
    }
    return true;
}

}  // namespace

int Main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: draw_artwork REPOSITORY_ROOT\n"
                     "writes ui/resources/splash.bmp and app/resources/skelvane.ico\n";
        return 2;
    }
    const std::filesystem::path root = argv[1];
    Image splash = DrawSplash();
    const bool ok = WriteFile(root / "ui/resources/splash.bmp", EncodeSplashBmp(splash)) &&
                    WriteFile(root / "app/resources/skelvane.ico", EncodeIcon(DrawMoon()));
    return ok ? 0 : 1;
}

}  // namespace skelvane::artwork

int main(int argc, char** argv) { return skelvane::artwork::Main(argc, argv); }
