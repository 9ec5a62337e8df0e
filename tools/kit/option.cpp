// Numeric option values.
#include "tools/kit/option.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>

// Both readers parse with strtol or strtod, refuse a word that is not wholly a number, and store
// the value before testing the inclusive range.
OptionStatus option_whole(const char *text, long low, long high, long *value)
{
    char *end = nullptr;
    errno = 0;
    long number = strtol(text, &end, 10);
    // Since errno was cleared, a nonzero value comes from this parse.
    if (end == text || *end || errno) return OPTION_NOT_A_NUMBER;
    *value = number;
    return number < low || number > high ? OPTION_OUT_OF_RANGE : OPTION_OK;
}

OptionStatus option_real(const char *text, double low, double high, double *value)
{
    char *end = nullptr;
    errno = 0;
    double number = strtod(text, &end);
    if (end == text || *end || errno) return OPTION_NOT_A_NUMBER;
    *value = number;
    return isfinite(number) && number >= low && number <= high ? OPTION_OK : OPTION_OUT_OF_RANGE;
}
