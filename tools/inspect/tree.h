// Chunk tree of an IFF file: a walk over the file's bytes that prints every
// FORM and chunk with its offset, size, tag and pad byte, and stops at the
// first place where the framing does not hold. It never ends the process:
// the file's reader then gives the report for the damage.
#pragma once

#include <stdint.h>
#include <stdio.h>

// Prints the tree of the size bytes at data to out, one line per FORM or
// chunk:
//   offset  size  tag (indented by depth; a FORM shows its type)  [+pad]
// and after the last line it could print, "damaged at offset N: why".
// Returns true when the whole file is framed soundly.
bool tree_print(FILE *out, const uint8_t *data, int32_t size);
