// The viewer's usage: its options, the key table, the mouse.
#include "scene/usage.h"

#include <stdio.h>

#include "scene/keys.h"

// Prints the help text to standard output in three parts: the options, the keys and the mouse. The
// first and last are fixed strings here, while key_usage writes the keys between them. The
// defaults quoted, such as 5 interpolation steps and 30 steps a second, are plain text, so a
// default changed in the program must be changed here as well.
static const char usage_options[] =
    "usage: talvo [character.bed] [-i num] [-m str] [-n] [-v] [-s] [-r num] [--one-thread]\n"
    "             [--draw lists|buffers] [--frames num] [--from dir]\n"
    "       talvo --help | --version\n"
    "\n"
    "  character.bed  the character description (default kep.bed)\n"
    "  -i num         interpolation steps from one pose to the next (default 5)\n"
    "  -m str         the motion to play (default root, the first of the list);\n"
    "                 kep.bed always plays STAND_2: name it ./kep.bed to choose\n"
    "  -n             print the motion names\n"
    "  -v             be verbose: information, the motion, every pose reached\n"
    "  -s             stretch textures to their power-of-two size\n"
    "  -r num         steps a second while playing (default 30; 0: on every idle call)\n"
    "  --one-thread   make every step on the main thread (no overlapped steps)\n"
    "  --draw lists|buffers\n"
    "                 draw with display lists compiled every step (default), or with\n"
    "                 vertex buffers and shaders, only the positions uploaded\n"
    "  --frames num   draw num pictures one after another, then exit\n"
    "  --from dir     take a relative character.bed from the folder dir\n"
    "  --help         print this text and exit\n"
    "  --version      print the version and exit\n"
    "\n";

// Begins with an empty line to set the mouse apart from the keys, as the options text ends with
// one.
static const char usage_mouse[] =
    "\n"
    "mouse:\n"
    "  left drag      turn (across as z and x do, up and down as the arrows do)\n"
    "  middle drag    move the figure\n"
    "  wheel          zoom in, zoom out\n";

void print_usage(void)
{
    // fputs adds no newline and reads no format, so the strings carry their own line ends and a
    // percent sign would print as it stands.
    fputs(usage_options, stdout);
    key_usage(stdout);
    fputs(usage_mouse, stdout);
}
