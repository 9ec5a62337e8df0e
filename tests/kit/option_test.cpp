// The numeric option reader: what each word gives, against a range.
#include <math.h>

#include <gtest/gtest.h>

#include "tools/kit/option.h"

// Both ends of the range -3 to 10 belong to it: "-3" and " +10" pass, "-4" and "11" do not. A
// number outside is still stored, so a caller can report it.
TEST(OptionReader, WholeNumbers)
{
    // In rows that are not a number, the 0 in value is filler and is never compared.
    struct Case {
        const char *text;
        OptionStatus status;
        long value;
    } cases[] = {
        {"7", OPTION_OK, 7},
        {"-3", OPTION_OK, -3},
        {" +10", OPTION_OK, 10}, // strtol's blanks and sign
        {"-4", OPTION_OUT_OF_RANGE, -4},
        {"11", OPTION_OUT_OF_RANGE, 11},
        {"", OPTION_NOT_A_NUMBER, 0},
        {"5x", OPTION_NOT_A_NUMBER, 0},
        {"2.5", OPTION_NOT_A_NUMBER, 0},
        {"0x10", OPTION_NOT_A_NUMBER, 0},
        {"99999999999999999999", OPTION_NOT_A_NUMBER, 0}, // beyond a long
    };
    for (const Case &c : cases) {
        // No row holds 12345, so finding it after the call shows that a word that is no number
        // leaves the variable untouched.
        long value = 12345;
        EXPECT_EQ(option_whole(c.text, -3, 10, &value), c.status) << c.text;
        // The number read, when the word is one.
        EXPECT_EQ(value, c.status == OPTION_NOT_A_NUMBER ? 12345 : c.value) << c.text;
    }
}

TEST(OptionReader, RealNumbers)
{
    struct Case {
        const char *text;
        OptionStatus status;
        double value;
    } cases[] = {
        {"0.5", OPTION_OK, 0.5},
        {"1e1", OPTION_OK, 10},
        {"1e-9", OPTION_OK, 1e-9}, // the lower end itself
        {"10", OPTION_OK, 10},
        {"10.0001", OPTION_OUT_OF_RANGE, 10.0001},
        {"-1", OPTION_OUT_OF_RANGE, -1},
        {"inf", OPTION_OUT_OF_RANGE, INFINITY},
        {"1e400", OPTION_NOT_A_NUMBER, 0}, // beyond a double
        {"", OPTION_NOT_A_NUMBER, 0},
        {"1,5", OPTION_NOT_A_NUMBER, 0},
        {"x", OPTION_NOT_A_NUMBER, 0},
    };
    // Infinity equals itself, so its row can share the exact comparison below.
    for (const Case &c : cases) {
        double value = 12345;
        EXPECT_EQ(option_real(c.text, 1e-9, 10, &value), c.status) << c.text;
        EXPECT_EQ(value, c.status == OPTION_NOT_A_NUMBER ? 12345 : c.value) << c.text;
    }
    // NaN stands apart from the table because it compares unequal even to itself, so EXPECT_EQ on
    // the value would fail.
    double value = 0;
    EXPECT_EQ(option_real("nan", 1e-9, 10, &value), OPTION_OUT_OF_RANGE);
    EXPECT_TRUE(isnan(value));
}
