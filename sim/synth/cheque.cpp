#include "synth/cheque.h"

#include "glyphSet.h"
#include "synth/random.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace cqsim {
namespace {

struct Colour {
    uint8_t c[3];
};

Colour shade(int base, int red, int green, int blue) {
    auto byte = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
    return {{byte(base + red), byte(base + green), byte(base + blue)}};
}

struct Point {
    double x, y;
};

// Glyphs a cheque prints that the shared set lacks.
struct ExtraGlyph {
    char c;
    uint8_t rows[glyphset::kCellRows];
};
constexpr ExtraGlyph kExtraGlyphs[] = {{'$', {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}},
                                       {',', {0x00, 0x00, 0x00, 0x00, 0x06, 0x04, 0x08}}};

const uint8_t* glyphRows(char c) {
    if (const glyphset::Glyph* g = glyphset::glyphOf(c)) return g->rows;
    for (const ExtraGlyph& g : kExtraGlyphs)
        if (g.c == c) return g.rows;
    return nullptr;
}

// Drawing on a picture in millimetres from its top left corner, or in pixels; ink only darkens. A grey
// picture takes a colour's first (red) value, as the red light shows it.
class Sheet {
  public:
    explicit Sheet(Raster& r) : r_(r), perMM_(r.dpi / 25.4) {}
    double px(double mm) const { return mm * perMM_; }
    int ipx(double mm) const { return int(std::lround(mm * perMM_)); }
    double widthMM() const { return r_.width / perMM_; }
    double heightMM() const { return r_.height / perMM_; }

    void darken(int x, int y, const Colour& c) {
        if (x < 0 || y < 0 || x >= int(r_.width) || y >= int(r_.height)) return;
        uint8_t* p = r_.pixel(uint32_t(x), uint32_t(y));
        for (int ch = 0; ch < r_.channels; ++ch)
            p[ch] = std::min(p[ch], c.c[ch]);
    }
    void fill(int x0, int y0, int x1, int y1, const Colour& c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                darken(x, y, c);
    }
    // A printed rule along y from x0 to x1, thick pixels.
    void rule(double x0, double x1, double y, int thick, const Colour& c) {
        fill(ipx(x0), ipx(y), ipx(x1), ipx(y) + thick, c);
    }
    void frame(double x0, double y0, double x1, double y1, int thick, const Colour& c) {
        fill(ipx(x0), ipx(y0), ipx(x1), ipx(y0) + thick, c);
        fill(ipx(x0), ipx(y1) - thick, ipx(x1), ipx(y1), c);
        fill(ipx(x0), ipx(y0), ipx(x0) + thick, ipx(y1), c);
        fill(ipx(x1) - thick, ipx(y0), ipx(x1), ipx(y1), c);
    }
    // Printed capitals, digits and signs, cell pixels a dot, six cells a character; returns the end in mm.
    double print(const std::string& text, double x, double y, int cell, const Colour& c) {
        int left = ipx(x);
        const int top = ipx(y);
        for (char ch : text) {
            if (const uint8_t* rows = glyphRows(ch))
                for (int row = 0; row < glyphset::kCellRows; ++row)
                    for (int col = 0; col < glyphset::kCellColumns; ++col)
                        if (rows[row] >> (glyphset::kCellColumns - 1 - col) & 1)
                            fill(left + col * cell, top + row * cell, left + (col + 1) * cell,
                                 top + (row + 1) * cell, c);
            left += 6 * cell;
        }
        return left / perMM_;
    }
    // A round pen of the given radius in pixels.
    void dot(Point p, double radius, const Colour& c) {
        const double r2 = radius * radius;
        for (int y = int(std::floor(p.y - radius)); y <= int(std::ceil(p.y + radius)); ++y)
            for (int x = int(std::floor(p.x - radius)); x <= int(std::ceil(p.x + radius)); ++x)
                if ((x - p.x) * (x - p.x) + (y - p.y) * (y - p.y) <= r2) darken(x, y, c);
    }
    // The pen drawn along a path of pixel points without lifting: the pen's disc stamped at each pixel
    // the path passes.
    void stroke(const std::vector<Point>& path, double radius, const Colour& c) {
        std::vector<std::pair<int, int>> disc;
        const int reach = int(std::ceil(radius));
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
                if (dx * dx + dy * dy <= radius * radius) disc.emplace_back(dx, dy);
        int lastX = INT32_MIN, lastY = INT32_MIN;
        auto stamp = [&](double x, double y) {
            const int px = int(std::lround(x)), py = int(std::lround(y));
            if (px == lastX && py == lastY) return;
            lastX = px, lastY = py;
            for (const auto& [dx, dy] : disc) darken(px + dx, py + dy, c);
        };
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            const Point a = path[i], b = path[i + 1];
            const int steps = std::max(1, int(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 0.5)));
            for (int k = 0; k < steps; ++k) {
                const double t = double(k) / steps;
                stamp(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
            }
        }
        if (!path.empty()) stamp(path.back().x, path.back().y);
    }

  private:
    Raster& r_;
    double perMM_;
};

// A smooth path through the points (Catmull-Rom), perSegment points between two of them.
std::vector<Point> smooth(const std::vector<Point>& p, int perSegment) {
    std::vector<Point> out;
    const size_t n = p.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        const Point& p0 = p[i ? i - 1 : 0];
        const Point& p1 = p[i];
        const Point& p2 = p[i + 1];
        const Point& p3 = p[std::min(i + 2, n - 1)];
        for (int s = 0; s < perSegment; ++s) {
            const double t = double(s) / perSegment, t2 = t * t, t3 = t2 * t;
            auto at = [&](double a, double b, double c, double d) {
                return 0.5 * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (3 * b - a - 3 * c + d) * t3);
            };
            out.push_back({at(p0.x, p1.x, p2.x, p3.x), at(p0.y, p1.y, p2.y, p3.y)});
        }
    }
    if (n) out.push_back(p.back());
    return out;
}

// Written figures: the pen's way through each character in a unit box (x to the right, y down), and the
// character's advance in box heights.
struct HandGlyph {
    char c;
    double advance;
    std::vector<Point> path;
};

const std::vector<HandGlyph>& handGlyphs() {
    static const std::vector<HandGlyph> glyphs = {
        {'0', 0.75, {{0.55, 0}, {0.15, 0.3}, {0.18, 0.8}, {0.5, 1}, {0.85, 0.7}, {0.88, 0.25}, {0.55, 0}, {0.4, 0.06}}},
        {'1', 0.5, {{0.25, 0.22}, {0.55, 0}, {0.5, 1}}},
        {'2', 0.75, {{0.1, 0.25}, {0.38, 0}, {0.75, 0.06}, {0.82, 0.32}, {0.5, 0.65}, {0.1, 1}, {0.5, 0.95}, {0.95, 0.97}}},
        {'3', 0.72, {{0.1, 0.1}, {0.5, 0}, {0.85, 0.2}, {0.45, 0.47}, {0.9, 0.7}, {0.6, 1}, {0.1, 0.9}}},
        {'4', 0.75, {{0.68, 1}, {0.64, 0.4}, {0.6, 0}, {0.6, 0}, {0.05, 0.7}, {0.05, 0.7}, {0.95, 0.68}}},
        {'5', 0.72, {{0.85, 0}, {0.25, 0.02}, {0.15, 0.45}, {0.55, 0.38}, {0.9, 0.65}, {0.65, 0.97}, {0.1, 0.88}}},
        {'6', 0.72, {{0.8, 0.05}, {0.35, 0.25}, {0.12, 0.7}, {0.4, 1}, {0.8, 0.85}, {0.75, 0.55}, {0.3, 0.55}, {0.15, 0.7}}},
        {'7', 0.7, {{0.05, 0.02}, {0.95, 0}, {0.95, 0}, {0.45, 1}}},
        {'8', 0.72, {{0.55, 0.45}, {0.2, 0.25}, {0.5, 0}, {0.8, 0.22}, {0.5, 0.5}, {0.15, 0.75}, {0.5, 1}, {0.88, 0.75}, {0.55, 0.47}}},
        {'9', 0.72, {{0.85, 0.3}, {0.5, 0.5}, {0.15, 0.3}, {0.5, 0}, {0.85, 0.25}, {0.8, 0.6}, {0.7, 1}}},
        {'/', 0.55, {{0.9, 0}, {0.1, 1}}},
        {'-', 0.6, {{0.15, 0.55}, {0.85, 0.5}}},
        {',', 0.3, {{0.5, 0.85}, {0.3, 1.15}}},
        {'.', 0.3, {{0.45, 0.95}}},
    };
    return glyphs;
}

// What a hand writes: its ink, pen and slant, and the document's random numbers that make it this hand.
struct Hand {
    Sheet& sheet;
    Random& random;
    Colour ink;
    double pen;   // radius in pixels
    double slant; // x shift per unit of height

    // Figures from x along the baseline, h pixels high; returns the end.
    double figures(const std::string& text, double x, double base, double h) {
        for (char c : text) {
            const auto& glyphs = handGlyphs();
            auto g = std::find_if(glyphs.begin(), glyphs.end(), [c](const HandGlyph& g) { return g.c == c; });
            if (g == glyphs.end()) {
                x += 0.5 * h;
                continue;
            }
            const double size = h * random.between(0.9, 1.1), lift = random.between(-0.05, 0.05) * h;
            std::vector<Point> path;
            for (const Point& p : g->path) {
                const double u = p.x + random.between(-0.05, 0.05), v = p.y + random.between(-0.04, 0.04);
                path.push_back({x + u * size * 0.7 + slant * (1 - v) * size, base + lift - (1 - v) * size});
            }
            sheet.stroke(path.size() > 1 ? smooth(path, 8) : path, pen, ink);
            x += g->advance * size + random.between(0.0, 0.08) * h;
        }
        return x;
    }

    // A word in a running hand, letters letters long, x-height xh pixels: the pen moves along the baseline
    // in loops (small ones, and tall ones and descenders now and then) and humps without lifting. Returns
    // the end.
    double word(int letters, double x, double base, double xh) {
        std::vector<Point> path{{x - 0.3 * xh, base + 0.15 * xh}};
        auto add = [&](double px, double py) { path.push_back({px + slant * (base - py), py}); };
        for (int i = 0; i < letters; ++i) {
            const int kind = random.below(16);
            double h = xh * random.between(0.85, 1.15);
            const double advance = xh * random.between(0.6, 0.85);
            double loop = advance * random.between(0.2, 0.3); // above advance / 2 pi: the pen turns back
            bool below = false;
            if (kind >= 8 && kind < 11) {
                h *= random.between(2.0, 2.6);
            } else if (kind >= 11 && kind < 14) {
                loop = advance * 0.04;
            } else if (kind == 14) {
                h *= random.between(1.5, 1.9);
                below = true;
            }
            const int samples = std::max(10, int(h + advance));
            for (int k = 1; k <= samples; ++k) {
                const double u = double(k) / samples, turn = 2 * std::numbers::pi * u;
                const double rise = h * (1 - std::cos(turn)) / 2;
                add(x + advance * u + loop * std::sin(turn), below ? base + rise : base - rise);
            }
            x += advance;
            base += random.between(-0.04, 0.04) * xh;
        }
        add(x + 0.4 * xh, base - 0.35 * xh);
        sheet.stroke(path, pen, ink);
        return x + 0.4 * xh;
    }

    // Words from x up to end; returns where the writing stopped.
    double words(double x, double end, double base, double xh, int fewest, int most) {
        const int count = fewest + random.below(most - fewest + 1);
        for (int i = 0; i < count; ++i) {
            const int letters = 2 + random.below(6);
            if (x + letters * 0.85 * xh > end) break;
            x = word(letters, x, base, xh) + xh * random.between(0.7, 1.1);
        }
        return x;
    }

    // A signature: a tall capital, a word, and a flourish back under it.
    void signature(double x, double base, double xh, double end) {
        const double start = x;
        x = word(1 + random.below(2), x, base, xh * 1.6);
        x = word(3 + random.below(5), x, base, xh);
        if (random.below(2)) x = word(2 + random.below(4), x + xh * 0.5, base, xh * 0.9);
        x = std::min(x, end);
        std::vector<Point> flourish;
        const double depth = xh * random.between(0.2, 0.5);
        for (int k = 0; k <= 40; ++k) {
            const double u = k / 40.0;
            flourish.push_back({x + (start - xh - x) * u, base - xh * 0.2 + depth * std::sin(std::numbers::pi * u)});
        }
        sheet.stroke(flourish, pen, ink);
    }
};

// Fine wavy lines in two families that cross: 0 for the ground, 1 on a line, 2 where two lines cross.
// Positions in sixteenths of a pixel; the lines lie a power of two apart, about a millimetre.
class Guilloche {
  public:
    Guilloche(const Sheet& s, uint32_t width, Random& random) {
        spacing_ = 16;
        while (spacing_ * 2 <= int(s.px(1.0) * 16))
            spacing_ *= 2;
        thick_ = std::max(16, int(s.px(0.3) * 16));
        for (int f = 0; f < 2; ++f) {
            const double wavelength = s.px(random.between(7, 11)), amplitude = s.px(random.between(1.2, 2.2));
            const double phase = random.between(0, 2 * std::numbers::pi), sign = f ? -1 : 1;
            wave_[f].resize(width);
            for (uint32_t x = 0; x < width; ++x)
                wave_[f][x] = int(std::lround(16 * sign * amplitude *
                                               std::sin(2 * std::numbers::pi * x / wavelength + phase))) +
                              64 * spacing_ + f * spacing_ / 2;
        }
    }
    // The rows repeat every spacing / 16 rows.
    uint32_t period() const { return uint32_t(spacing_ / 16); }
    // The levels of row y.
    void row(uint32_t y, uint8_t* levels) const {
        const int y16 = int(y) * 16, mask = spacing_ - 1;
        const int* a = wave_[0].data();
        const int* b = wave_[1].data();
        for (size_t x = 0; x < wave_[0].size(); ++x)
            levels[x] = uint8_t((((y16 + a[x]) & mask) < thick_) + (((y16 + b[x]) & mask) < thick_));
    }

  private:
    int spacing_, thick_;
    std::vector<int> wave_[2];
};

// Fills rows 0 to rows - 1 with the tint, and the rest with its ground: one period of coloured rows, copied.
void tint(Raster& r, const Sheet& s, uint32_t rows, Random& random, const Colour (&levels)[3]) {
    Guilloche g(s, r.width, random);
    const size_t channels = size_t(r.channels), rowBytes = size_t(r.width) * channels;
    const uint32_t period = g.period();
    std::vector<uint8_t> level(r.width), coloured(rowBytes * (period + 1));
    for (uint32_t k = 0; k <= period; ++k) {
        if (k < period)
            g.row(k, level.data());
        else
            std::fill(level.begin(), level.end(), 0); // the ground alone
        uint8_t* p = &coloured[rowBytes * k];
        for (uint32_t x = 0; x < r.width; ++x)
            for (size_t ch = 0; ch < channels; ++ch)
                *p++ = levels[level[x]].c[ch];
    }
    for (uint32_t y = 0; y < r.height; ++y)
        std::memcpy(r.pixel(0, y), &coloured[rowBytes * (y < rows ? y % period : period)], rowBytes);
}

std::string digits(int value, int width) {
    std::string s = std::to_string(value);
    return std::string(size_t(std::max(0, width - int(s.size()))), '0') + s;
}

std::string date(Random& random) {
    return digits(1 + random.below(28), 2) + "/" + digits(1 + random.below(12), 2) + "/" + digits(24 + random.below(3), 2);
}

constexpr const char* kBank = "FIRST EXAMPLE BANK";

void drawFront(Raster& r, const DocumentEntry& e, int document, Random& random) {
    Sheet s(r);
    const int paper = e.paper, ink = e.ink;
    const double w = s.widthMM(), upper = s.heightMM() - kClearBandMM;
    // The tint fades under red light, as cheques' tints are made to: its red stays within a few levels.
    const Colour ground[3] = {shade(paper, 0, -12, -30), shade(paper, -3, -22, -44), shade(paper, -6, -30, -56)};
    // The band of the code line has the tint's colour without its lines.
    tint(r, s, upper > 0 ? uint32_t(s.ipx(upper)) : 0, random, ground);
    if (upper <= 0) return;
    const Colour print = shade(ink, 0, 6, 24), rules = shade(ink, 10, 16, 34), emblem = shade(ink, 70, 40, 20);
    Hand hand{s, random, shade(ink, 15, 30, 120), s.px(0.17), 0.3};
    // Printed: the bank and its number, then the form's labels and lines for as much of it as fits.
    const double sx = std::min(w / 175, 1.3), sy = std::min(upper / 62, 1.3);
    auto X = [&](double mm) { return mm * sx; };          // from the left edge
    auto R = [&](double mm) { return w - (175 - mm) * sx; }; // kept at the right edge
    auto Y = [&](double mm) { return mm * sy; };
    const int small = std::max(1, s.ipx(0.25)), large = std::max(1, s.ipx(0.5));
    if (upper < 14) return;
    for (int k = 0; k < 24; ++k) {
        const double a = 2 * std::numbers::pi * k / 24;
        s.dot({s.px(X(11) + 4.5 * std::cos(a) * std::min(sx, sy)), s.px(Y(10) + 4.5 * std::sin(a) * std::min(sx, sy))},
              s.px(0.5), emblem);
    }
    s.fill(s.ipx(X(11) - 1.8), s.ipx(Y(10) - 1.8), s.ipx(X(11) + 1.8), s.ipx(Y(10) + 1.8), emblem);
    s.print(kBank, X(19), Y(6), large, print);
    s.print("1 MARKET STREET - RIVERTON", X(19), Y(11.5), small, print);
    s.print("NO. " + digits(document, 6), R(133), Y(6), s.ipx(0.38), print);
    if (sy < 0.65) return;
    // Date.
    s.print("DATE", R(103), Y(17.5), small, print);
    s.rule(R(115), R(163), Y(21), 1, rules);
    hand.figures(date(random), s.px(R(120) + random.between(-1, 1)), s.px(Y(20.5)), s.px(3));
    // Payee.
    s.print("PAY TO THE", X(6), Y(26), small, print);
    s.print("ORDER OF", X(6), Y(29.5), small, print);
    s.rule(X(25), R(123), Y(33.5), 1, rules);
    hand.words(s.px(X(30) + random.between(0, 4)), s.px(R(118)), s.px(Y(33)), s.px(2.6), 2, 3);
    // The amount in figures, in its box.
    s.print("$", R(124), Y(27), s.ipx(0.38), print);
    s.frame(R(129), Y(25), R(165), Y(35.5), 2, rules);
    const int cents = random.below(100), units = 10 + random.below(9990);
    std::string amount = std::to_string(units);
    if (units >= 1000) amount.insert(amount.size() - 3, ",");
    hand.figures(amount + "." + digits(cents, 2), s.px(R(132) + random.between(0, 2)), s.px(Y(33.5)), s.px(4.2));
    // The amount in words.
    s.rule(X(6), R(137), Y(45), 1, rules);
    s.print("DOLLARS", R(141), Y(42), small, print);
    double x = hand.words(s.px(X(9) + random.between(0, 3)), s.px(R(105)), s.px(Y(44.5)), s.px(2.4), 3, 5);
    hand.figures(digits(cents, 2) + "/100", x, s.px(Y(44.5)), s.px(2.6));
    // Memo and signature.
    s.print("MEMO", X(6), Y(54.5), small, print);
    s.rule(X(18), X(75), Y(58), 1, rules);
    if (random.below(2)) hand.words(s.px(X(21)), s.px(X(73)), s.px(Y(57.5)), s.px(1.8), 1, 2);
    s.rule(R(97), R(165), Y(58), 1, rules);
    s.print("AUTHORIZED SIGNATURE", R(113), Y(59.5), std::max(1, s.ipx(0.15)), print);
    Hand signing = hand;
    signing.pen = s.px(0.2);
    signing.ink = shade(ink, 5, 15, 90);
    signing.signature(s.px(R(102) + random.between(0, 6)), s.px(Y(56.5)), s.px(3.2), s.px(R(167)));
}

void drawBack(Raster& r, const DocumentEntry& e, Random& random) {
    Sheet s(r);
    const int paper = e.paper, ink = e.ink;
    const double w = s.widthMM(), h = s.heightMM();
    const Colour ground[3] = {shade(paper, 0, 0, 0), shade(paper, -4, -4, -4), shade(paper, -6, -6, -6)};
    tint(r, s, r.height, random, ground);
    if (h < 40 || w < 120) return;
    const Colour print = shade(ink, 0, 0, 0), rules = shade(ink, 60, 60, 60), stamp = shade(ink, 90, 90, 90);
    const int small = std::max(1, s.ipx(0.25));
    s.print("ENDORSE HERE", 6, 6, small, print);
    const double end = std::min(70.0, w - 66);
    for (double y : {16.0, 24.0, 32.0})
        s.rule(6, end, y, 1, rules);
    s.rule(6, end, 35, 2, print);
    s.print("DO NOT WRITE, STAMP OR SIGN BELOW THIS LINE", 6, 36.5, std::max(1, s.ipx(0.13)), print);
    Hand hand{s, random, shade(ink, 15, 15, 15), s.px(0.18), 0.3};
    if (random.below(4)) hand.signature(s.px(9 + random.between(0, 5)), s.px(15.5), s.px(2.4), s.px(end - 2));
    if (random.below(3) == 0) hand.words(s.px(9), s.px(end - 4), s.px(23.5), s.px(1.9), 2, 3);
    if (random.below(2)) {
        const double left = w - 58 + random.between(-3, 3), top = 10 + random.between(-2, 4);
        s.frame(left, top, left + 50, top + 22, 3, stamp);
        s.print("DEPOSITED", left + 5, top + 3, s.ipx(0.4), stamp);
        s.print(date(random), left + 7, top + 11, s.ipx(0.3), stamp);
        s.print(kBank, left + 4, top + 17.5, std::max(1, s.ipx(0.15)), stamp);
    }
}

} // namespace

void drawCheque(Raster& picture, const DocumentEntry& e, int document, int side, uint32_t seed) {
    Random random(seed * 31u + uint32_t(side));
    if (side == 0)
        drawFront(picture, e, document, random);
    else
        drawBack(picture, e, random);
}

} // namespace cqsim
