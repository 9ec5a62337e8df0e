// Command line, fixed texts and the information blocks.
#include "player/options.h"

#include <GL/gl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "player/worker.h"

char *bed_path = nullptr;
int slerp_steps = 5;
const char *motion_name = "root";
bool list_motions = false;
bool verbose = false;
bool scale_textures = false;
int frame_limit = 0;

const char help_text[] =
    "keys: \n"
    "  esc exits\n"
    "  0, 9 zoom out/in\n"
    "  arrow keys rotate\n"
    "  z, x rotate\n"
    "  m toggle shape \n"
    "  s toggle skeleton \n"
    "  o toggle orts\n"
    "  n next motion\n"
    "  f step motion \n"
    "  p toggle play motion while idle\n"
    "  a toggle transparency via ALPHA_TEST (very slow in software)\n"
    "  b toggle texture filtering NEAREST, LINEAR\n"
    "  w produce screenshot sshot.tga \n"
    "  h toggle help screen\n"
    "\n"
    "arguments:\n"
    "        [character.bed] [-i num] [-m str] [-n] [-v] [-s]\n"
    "        -i num slerp steps (default 5)\n"
    "        -m str motion name (root is universaly accepted)\n"
    "        -n print motion names\n"
    "        -v be verbose \n"
    "        -s scale textures\n"
    "        defaults: kep.bed 5 STAND_2(scratch belly) no no no\n"
    "\n"
    "The description file names the character's REAL, SKIN, SKEL and MOTN\n"
    "files, each relative to the description's own folder. The motion moves\n"
    "one step for every f, or on its own while p has play on.\n"
    "--one-thread makes every step on the main thread; --frames num exits\n"
    "after num pictures.\n";

// A value follows -i or -m only when the next argument exists and is not
// itself an option-like word.
static const char *option_value(int argc, char **argv, int *index)
{
    if (*index + 1 >= argc || argv[*index + 1][0] == '-') return nullptr;
    *index += 1;
    return argv[*index];
}

// Decimal as atoi reads it (blanks, sign, digits up to the first other
// character), without atoi's overflow: out-of-range values are clamped.
static int decimal_value(const char *text)
{
    long value = strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return (int)value;
}

void parse_options(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // Long options of the viewer's own, beside the one-letter ones.
        if (strcmp(arg, "--one-thread") == 0) {
            one_thread = true;
            continue;
        }
        if (strcmp(arg, "--frames") == 0) {
            const char *count = option_value(argc, argv, &i);
            if (!count) fprintf(stderr, "no argument supplied for --frames\n");
            else frame_limit = decimal_value(count) > 0 ? decimal_value(count) : 0;
            continue;
        }
        if (arg[0] != '-' || strlen(arg) != 2) {
            if (bed_path) {
                fprintf(stderr, "unknown argument %s\n", arg);
                continue;
            }
            bed_path = strdup(arg);
            FATAL_IF(!bed_path, "malloc(%u) failed", (unsigned)(strlen(arg) + 1));
            continue;
        }
        const char *value;
        switch (arg[1]) {
        case 'i':
            value = option_value(argc, argv, &i);
            if (!value) {
                fprintf(stderr, "no argument supplied for -i\n");
                break;
            }
            slerp_steps = decimal_value(value);
            if (slerp_steps <= 0) slerp_steps = 5;
            break;
        case 'm':
            value = option_value(argc, argv, &i);
            if (!value) {
                fprintf(stderr, "no argument supplied for -m\n");
                break;
            }
            motion_name = value;
            break;
        case 'n':
            list_motions = true;
            break;
        case 's':
            scale_textures = true;
            break;
        case 'v':
            verbose = true;
            break;
        default:
            fprintf(stderr, "unknown option %s\n", arg);
            break;
        }
    }
}

const char *description_path(void)
{
    return bed_path ? bed_path : "kep.bed";
}

const char *build_string(void)
{
    static char text[128];
    snprintf(text, sizeof text, BUILD_TEXT_FORMAT, GNU_CC_MAJOR, GNU_CC_MINOR, BUILD_NUMBER);
    return text;
}

const char *window_title(void)
{
    static char text[128];
    snprintf(text, sizeof text, WINDOW_TITLE_FORMAT, GNU_CC_MAJOR, GNU_CC_MINOR);
    return text;
}

void print_help(void)
{
    printf("%s\n", help_text);
}

void print_build(void)
{
    printf("%s\n", build_string());
}

void print_info(void)
{
    printf("TALVO Information\n");
    printf("%s\n", build_string());
}

// glGetString gives null without a current context.
static const char *gl_text(GLenum name)
{
    const GLubyte *text = glGetString(name);
    return text ? (const char *)text : "";
}

void print_gl_info(void)
{
    printf("OpenGL Information\n");
    printf("Vendor   : %s\n", gl_text(GL_VENDOR));
    printf("Renderer : %s\n", gl_text(GL_RENDERER));
    printf("Version  : %s\n", gl_text(GL_VERSION));
}
