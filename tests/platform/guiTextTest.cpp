// Texts in the window services' built-in font: the glyphs of ASCII and Latin-1, texts handed over in
// UTF-8 or in Latin-1, and the lines of static texts and message boxes.
#include "gui/gui.h"

#include "plat/text.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

std::string utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) plat::appendUtf8(out, c);
    return out;
}

// An offscreen window that texts are written into, black on white, from its top left corner.
class Font : public ::testing::Test {
  protected:
    // The width must hold the longest text, 191 characters, plus the blank cell checked after it:
    // 192 cells in 1400 pixels, so a cell may be at most 7 pixels wide.
    static constexpr int kWidth = 1400, kHeight = 40;
    void SetUp() override {
        ASSERT_NE(gui::registerClass("FontCanvas", &gui::defWindowProc, gui::rgb(255, 255, 255)), 0);
        h = gui::createWindow("FontCanvas", "", 0, 0, 0, kWidth, kHeight);
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override { gui::destroyWindow(h); }

    // The cells of the text, one per character: the rows of each, '#' for ink.
    std::vector<std::string> cells(const std::string& text) {
        gui::Dc* dc = gui::getDc(h);
        // The same window serves every call, so the previous text is wiped first. The transparent
        // mode then leaves white wherever a glyph has no ink.
        gui::fillRect(dc, {0, 0, kWidth, kHeight}, gui::rgb(255, 255, 255));
        gui::setBkMode(dc, gui::BkMode::Transparent);
        gui::textOut(dc, 0, 0, text.c_str(), gui::rgb(0, 0, 0));
        gui::releaseDc(h, dc);
        std::vector<std::string> out;
        // The result always covers the full width. Cells past the end of the text come back blank,
        // which lets a test see where the text stopped.
        for (int n = 0; n < kWidth / gui::kCharWidth; ++n) {
            std::string cell;
            for (int y = 0; y < gui::kCharHeight; ++y)
                for (int x = 0; x < gui::kCharWidth; ++x)
                    cell += gui::canvasPixel(h, n * gui::kCharWidth + x, y) == 0 ? '#' : '.';
            out.push_back(cell);
        }
        return out;
    }
    std::string cell(std::u32string_view character) { return cells(utf8(character))[0]; }
    static bool ink(const std::string& cell, int row, int column) {
        return cell[size_t(row * gui::kCharWidth + column)] == '#';
    }
    // Both row numbers are included: rows 4 to 8 give five rows of the cell's string, which is
    // stored row by row.
    static std::string rows(const std::string& cell, int first, int last) {
        return cell.substr(size_t(first * gui::kCharWidth), size_t((last - first + 1) * gui::kCharWidth));
    }

    gui::Hwnd h = nullptr;
};

TEST_F(Font, EveryPrintableAsciiAndLatin1CharacterHasAGlyphOfItsOwn) {
    // The two ranges hold 95 and 96 characters, 191 together, in ascending order. The order
    // matters below: of two characters that look alike, the lower code becomes the owner of the
    // picture.
    std::u32string all;
    for (char32_t c = 0x20; c <= 0x7E; ++c) all += c;
    for (char32_t c = 0xA0; c <= 0xFF; ++c) all += c;
    const std::vector<std::string> shown = cells(utf8(all));
    // An ideograph outside the font supplies the picture of the missing-glyph box. It must have
    // ink, or it could not be told from a space.
    const std::string none = cell(U"\u4E00");
    const std::string blank(size_t(gui::kCharWidth * gui::kCharHeight), '.');
    ASSERT_NE(none, blank);
    // The no-break space looks like a space, the soft hyphen like a hyphen.
    const std::map<char32_t, char32_t> alike = {{0xA0, U' '}, {0xAD, U'-'}};
    // Maps each picture to the first character that showed it. A failed insertion means a second
    // character has the same picture, which is accepted only for a pair listed in alike, with the
    // later character as its key.
    std::map<std::string, char32_t> owner;
    for (size_t i = 0; i < all.size(); ++i) {
        const char32_t c = all[i];
        const std::string name = utf8(std::u32string(1, c)) + " (U+" + ::testing::PrintToString(unsigned(c)) + ")";
        EXPECT_NE(shown[i], none) << name << " shows as the box of a missing glyph";
        if (c != U' ' && c != 0xA0) {
            EXPECT_NE(shown[i], blank) << name << " shows nothing";
        }
        const auto [it, fresh] = owner.emplace(shown[i], c);
        if (!fresh && !(alike.count(c) && alike.at(c) == it->second))
            ADD_FAILURE() << name << " looks like " << utf8(std::u32string(1, it->second));
    }
    // In UTF-8 the 191 characters take 95 + 2 * 96 = 287 bytes, so drawing byte by byte would put
    // ink in this cell.
    EXPECT_EQ(shown[all.size()], blank) << "one cell per character, not per byte";
}

TEST_F(Font, AccentedLettersAreTheirLettersWithTheirMarks) {
    struct Case {
        char32_t accented, plain;
        bool below;
    } lower[] = {{U'á', U'a', false}, {U'é', U'e', false}, {U'í', U'i', false}, {U'ó', U'o', false},
                 {U'ú', U'u', false}, {U'ü', U'u', false}, {U'ñ', U'n', false}, {U'ç', U'c', true},
                 {U'à', U'a', false}, {U'ê', U'e', false}, {U'ö', U'o', false}};
    for (const Case& c : lower) {
        const std::string a = cell(std::u32string(1, c.accented)), p = cell(std::u32string(1, c.plain));
        const std::string name = utf8(std::u32string(1, c.accented));
        // Rows 4 to 8 must match the plain letter exactly; only the rows above or below them may
        // differ. For í the rows above still differ from those of i, whose dot gives way to the
        // accent.
        EXPECT_EQ(rows(a, 4, 8), rows(p, 4, 8)) << name << ": the letter itself";
        if (c.below)
            EXPECT_NE(rows(a, 9, 12), rows(p, 9, 12)) << name << ": a mark below";
        else
            EXPECT_NE(rows(a, 0, 3), rows(p, 0, 3)) << name << ": a mark above";
    }
    // Capitals carry their marks above the capital height, where no letter without one has ink.
    const std::string noInk(size_t(2 * gui::kCharWidth), '.');
    for (char32_t c : std::u32string(U"ÁÉÍÓÚÑÜÀÂÄÅÇ")) {
        const std::string a = cell(std::u32string(1, c));
        if (c == U'Ç')
            EXPECT_NE(rows(a, 9, 10), noInk) << "Ç: the cedilla";
        else
            EXPECT_NE(rows(a, 0, 1), noInk) << utf8(std::u32string(1, c)) << ": the mark above";
    }
    // Plain capitals leave the top two rows empty, so ink found there in the loop above can only
    // be the mark.
    for (char32_t c = U'A'; c <= U'Z'; ++c) EXPECT_EQ(rows(cell(std::u32string(1, c)), 0, 1), noInk);
}

TEST_F(Font, TheInvertedMarksAreTheMarksTurnedOver) {
    // Turned over means rotated by half a turn, not mirrored: row and column are both counted from
    // the opposite end.
    for (auto [inverted, mark] : {std::pair{U"¿", U"?"}, std::pair{U"¡", U"!"}}) {
        const std::string i = cell(inverted), m = cell(mark);
        for (int r = 0; r < gui::kCharHeight; ++r)
            for (int c = 0; c < gui::kCharWidth; ++c)
                ASSERT_EQ(ink(i, r, c), ink(m, gui::kCharHeight - 1 - r, gui::kCharWidth - 1 - c))
                    << utf8(inverted) << " at row " << r << ", column " << c;
    }
}

TEST_F(Font, Utf8AndLatin1TextsShowTheSame) {
    // The literal is split before "Est" because E is a hex digit and would otherwise be read as
    // part of the escape.
    const std::string inUtf8 = "\xC2\xBF" "Est\xC3\xA1 seguro? \xC2\xA1S\xC3\xAD! A\xC3\xB1o, ping\xC3\xBCino, 1\xC2\xBA";
    const std::string inLatin1 = "\xBF" "Est\xE1 seguro? \xA1S\xED! A\xF1o, ping\xFCino, 1\xBA";
    EXPECT_EQ(cells(inUtf8), cells(inLatin1));
    // The UTF-8 form has 43 bytes, as seven of its characters take two each, but the length counts
    // characters and is 36 for both forms.
    EXPECT_EQ(gui::textLength(inUtf8), 36);
    EXPECT_EQ(gui::textLength(inLatin1), 36);
    // A byte that cannot start UTF-8 there is its Latin-1 character, even amid UTF-8.
    EXPECT_EQ(cells("\xC3\xA1\xE1"), cells("\xC3\xA1\xC3\xA1"));
}

TEST_F(Font, CharactersBeyondTheFontShowAsTheBoxOneCellEach) {
    const std::string none = cell(U"\u4E00");
    // One to four bytes each, control characters included: a tab is not expanded and DEL is not
    // skipped. The x appended to each text must land in the second cell, which shows that the
    // bytes before it took exactly one.
    for (const char* text : {"\xE2\x82\xAC", "\x7F", "\t", "\xF0\x9F\x99\x82", "\xC2\x85"}) {
        const std::vector<std::string> shown = cells(std::string(text) + "x");
        EXPECT_EQ(shown[0], none) << ::testing::PrintToString(text);
        EXPECT_EQ(shown[1], cell(U"x")) << ::testing::PrintToString(text) << " takes one cell";
        EXPECT_EQ(gui::textLength(text), 1) << ::testing::PrintToString(text);
    }
}

// CR LF is one break, while LF CR is two with an empty line between them. An empty text still
// gives one line, and a break at the end adds an empty one. Blanks at a wrap or at the end of a
// line are dropped, but leading blanks stay.
TEST(TextLines, BreaksAndWordWrap) {
    struct Case {
        const char* text;
        // Counted in characters and turned into pixels for the call. With 0 columns each line
        // still takes one character, so the wrapping always advances.
        int columns;
        // A word longer than the line is cut: 26 letters in 10 columns give 10, 10 and 6. The
        // first line of the long message has 59 characters but 61 bytes in UTF-8, so counting
        // bytes against its 60 columns would break it a word too early.
        std::vector<std::string> lines;
    } cases[] = {
        {"", 60, {""}},
        {"uno", 60, {"uno"}},
        {"uno\r\ndos", 60, {"uno", "dos"}},
        {"uno\rdos", 60, {"uno", "dos"}},
        {"uno\ndos", 60, {"uno", "dos"}},
        {"uno\n\rdos", 60, {"uno", "", "dos"}},
        {"uno\r\n\r\ndos", 60, {"uno", "", "dos"}},
        {"uno\r\n", 60, {"uno", ""}},
        {"\runo", 60, {"", "uno"}},
        {"uno dos tres cuatro", 10, {"uno dos", "tres", "cuatro"}},
        {"abcdefghij klm", 10, {"abcdefghij", "klm"}},        // the blank right after a full line
        {"abcdefghijklmnopqrstuvwxyz", 10, {"abcdefghij", "klmnopqrst", "uvwxyz"}},
        {"uno    dos", 5, {"uno", "dos"}},                    // the blanks at the wrap go
        {"  uno  ", 10, {"  uno"}},
        {"uno abcdefghijklm", 10, {"uno", "abcdefghij", "klm"}},
        {"Está más allá", 7, {"Está", "más", "allá"}},       // characters, not bytes
        {"áéíóúáéíóú", 10, {"áéíóúáéíóú"}},
        {"Est\xE1 seguro", 6, {"Est\xE1", "seguro"}},         // Latin-1
        {"abc", 0, {"a", "b", "c"}},                         // narrower than a character
        {"uno dos\rtres cuatro cinco", 11, {"uno dos", "tres cuatro", "cinco"}},
        {"Se han realizado cambios en los parámetros de configuración de la lectora.\r"
         "¿Está seguro de querer guardar estos cambios?",
         60,
         {"Se han realizado cambios en los parámetros de configuración", "de la lectora.",
          "¿Está seguro de querer guardar estos cambios?"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gui::textLines(c.text, c.columns * gui::kCharWidth), c.lines)
            << ::testing::PrintToString(c.text) << " in " << c.columns << " columns";
}

} // namespace
