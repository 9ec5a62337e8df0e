// The label font of contact sheets and the status line, by the pixels it
// draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/kit/label.h"

// The white pixels of text drawn at scale 1 on black, one string of '#' and
// '.' per row: the glyphs without their shadow, which is the same shape one
// pixel down and right.
static std::vector<std::string> white_pixels(const std::string &text)
{
    Picture picture;
    picture.width = 6 * (int)text.size() + 1;
    picture.height = 9;
    picture.rgba.assign((size_t)picture.width * picture.height * 4, 0);
    label_draw(&picture, 0, 0, text.c_str(), 1);
    std::vector<std::string> rows;
    for (int y = 0; y < picture.height; y++) {
        std::string row;
        for (int x = 0; x < picture.width; x++) row += picture.rgba[((size_t)y * picture.width + x) * 4] == 255 ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST(LabelFont, BarIsAVerticalStroke)
{
    std::vector<std::string> bar = white_pixels("|");
    std::vector<std::string> expected = {"..#....", "..#....", "..#....", "..#....", "..#....", "..#....", "..#....",
                                         ".......", "......."};
    EXPECT_EQ(bar, expected);
}

// Every printable character that upper-casing leaves has a glyph of its
// own: none is drawn as the box of a character the font lacks, and no two
// look alike. Lower-case letters are their capitals.
TEST(LabelFont, EveryPrintableCharacterHasItsOwnGlyph)
{
    const std::vector<std::string> box = white_pixels("\x7f");
    std::vector<std::pair<char, std::vector<std::string>>> seen;
    for (char c = ' '; c <= '~'; c++) {
        if (c >= 'a' && c <= 'z') {
            EXPECT_EQ(white_pixels(std::string(1, c)), white_pixels(std::string(1, (char)(c - 'a' + 'A')))) << c;
            continue;
        }
        std::vector<std::string> glyph = white_pixels(std::string(1, c));
        EXPECT_NE(glyph, box) << "no glyph for '" << c << "'";
        for (const auto &other : seen) EXPECT_NE(glyph, other.second) << "'" << c << "' looks like '" << other.first << "'";
        seen.emplace_back(c, glyph);
    }
}

// A Blender action's name keeps its separator.
TEST(LabelFont, ActionNameReadsAsWritten)
{
    EXPECT_NE(white_pixels("ARMATURE|ACTION"), white_pixels("ARMATUREDACTION"));
    EXPECT_EQ(white_pixels("Armature|Action"), white_pixels("ARMATURE|ACTION"));
}
