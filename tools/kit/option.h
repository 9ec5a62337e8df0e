// The one reader of numeric option values for every command. It reads the
// whole word as a number and checks it against the caller's range; what the
// caller says about a bad value is its own (the viewer warns and goes on,
// the tools refuse with exit status 2), so the reader only answers how the
// word fared.
#pragma once

enum OptionStatus {
    OPTION_OK,           // the whole word is a number within the range
    OPTION_NOT_A_NUMBER, // empty, something after the number, or beyond what the type holds
    OPTION_OUT_OF_RANGE, // a number, outside [low, high] (a real: or not finite)
};

// A whole decimal number (strtol's form: blanks, a sign, digits) from low
// to high. *value is the number read when the word is one (OPTION_OK or
// OPTION_OUT_OF_RANGE), so that a message may tell which side it fell on.
OptionStatus option_whole(const char *text, long low, long high, long *value);
// A real number (strtod's form, "inf" and "nan" too) from low to high, both
// finite; *value as for option_whole.
OptionStatus option_real(const char *text, double low, double high, double *value);
