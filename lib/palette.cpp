// Placeholder palette: replaced by the character data's palette.
#include "lib/palette.h"

const uint8_t palette_table[256][3] = {{12, 12, 12}};
