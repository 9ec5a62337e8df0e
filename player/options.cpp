// Command line, fixed texts and the information blocks.
#include "player/options.h"

#include <GL/gl.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "player/playback.h"
#include "player/worker.h"

// Turns the command line into global settings and prints the program's fixed texts and information
// blocks. parse_options walks the words once, fetching values through option_value and converting
// them with decimal_value or rate_option. A word it cannot use is reported on stderr and parsing
// goes on, leaving the setting as it was. A repeated option overwrites the earlier value, but the
// first description path stays. bed_path remains null until a path is given, and description_path
// supplies the default.
char *bed_path = nullptr;
int slerp_steps = 5;
// After -m this points into argv, not to a copy, so argv must outlive its use.
const char *motion_name = "root";
bool list_motions = false;
bool verbose = false;
bool scale_textures = false;
bool want_usage = false;
bool want_version = false;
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
    "  F back  N previous  + - speed  i status  k aspect  W png  Home\n";

// Ends with its own newline, since print_usage writes it with fputs, which adds none.
const char usage_text[] =
    "usage: talvo [character.bed] [-i num] [-m str] [-n] [-v] [-s] [-r num] [--one-thread] [--frames num]\n"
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
    "  --frames num   draw num pictures one after another, then exit\n"
    "  --help         print this text and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "keys:\n"
    "  Esc, q         quit\n"
    "  0, 9           zoom in, zoom out\n"
    "  arrow keys     turn the figure within the screen (left, right) or tilt it\n"
    "  z, x           turn the figure about the vertical axis\n"
    "  Home           back to the start-up view\n"
    "  k              keep the figure's proportions, or fill the window\n"
    "  m, s, o        show or hide the shape, the skeleton, the axes\n"
    "  f, F           one step forward, one step back\n"
    "  p              play or stop\n"
    "  +, -           play twice as fast, half as fast\n"
    "  n, N           next motion, previous motion\n"
    "  a              alpha test on or off (transparent texels dropped)\n"
    "  b              texture filtering nearest or linear\n"
    "  w, W           save the window as sshot.tga, as the next talvo-NNNN.png\n"
    "  i              show or hide the status line\n"
    "  h              show or hide the help text\n"
    "  v              print the build text\n"
    "  r              redraw\n"
    "\n"
    "mouse:\n"
    "  left drag      turn (across as z and x do, up and down as the arrows do)\n"
    "  middle drag    move the figure\n"
    "  wheel          zoom in, zoom out\n";

// A value follows -i or -m only when the next argument exists and is not
// itself an option-like word.
static const char *option_value(int argc, char **argv, int *index)
{
    // In "-m -n" the value is refused and the index stays, so -n is still read as an option of its
    // own. For the same reason no negative number can be given as a value.
    if (*index + 1 >= argc || argv[*index + 1][0] == '-') return nullptr;
    *index += 1;
    return argv[*index];
}

// Decimal as atoi reads it (blanks, sign, digits up to the first other
// character), without atoi's overflow: out-of-range values are clamped.
static int decimal_value(const char *text)
{
    // Text without leading digits gives 0, and "12abc" gives 12; callers treat 0 as their default
    // or as off.
    long value = strtol(text, nullptr, 10);
    // Where long is wider than int, 3000000000 would not survive the cast; it becomes 2147483647
    // here.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return (int)value;
}

// -r: 0, or a rate the keys + and - could reach; the whole word a number.
static void rate_option(const char *value)
{
    char *end;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // reject a good rate.
    errno = 0;
    double rate = strtod(value, &end);
    // The three tests refuse a word with no number, one with a tail such as "30x", and one out of
    // range such as "1e999". The range is written as a negated acceptance so that "nan", for which
    // every comparison is false, is refused too.
    if (end == value || *end != '\0' || errno != 0 || !(rate == 0.0 || (rate >= STEP_RATE_MIN && rate <= STEP_RATE_MAX))) {
        fprintf(stderr, "-r wants 0 or %g to %g steps a second, not %s\n", STEP_RATE_MIN, STEP_RATE_MAX, value);
        return;
    }
    // Reached only by an accepted rate; a refused one leaves the earlier rate in force.
    step_rate = rate;
}

void parse_options(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // The long options must be matched before the length test below, which would take "--help"
        // for a description path because it is not two characters long.
        if (strcmp(arg, "--help") == 0) {
            want_usage = true;
            continue;
        }
        if (strcmp(arg, "--version") == 0) {
            want_version = true;
            continue;
        }
        // Long options of the viewer's own, beside the one-letter ones.
        if (strcmp(arg, "--one-thread") == 0) {
            one_thread = true;
            continue;
        }
        if (strcmp(arg, "--frames") == 0) {
            // option_value moves i onto the count, so the loop's own increment then passes it.
            const char *count = option_value(argc, argv, &i);
            if (!count) fprintf(stderr, "no argument supplied for --frames\n");
            else frame_limit = decimal_value(count) > 0 ? decimal_value(count) : 0;
            continue;
        }
        // Only a dash and one more character reaches the switch.
        if (arg[0] != '-' || strlen(arg) != 2) {
            if (bed_path) {
                fprintf(stderr, "unknown argument %s\n", arg);
                continue;
            }
            // The global owns this copy, unlike motion_name.
            bed_path = strdup(arg);
            FATAL_IF(!bed_path, "malloc(%u) failed", (unsigned)(strlen(arg) + 1));
            continue;
        }
        const char *value;
        switch (arg[1]) {
        case 'i':
            value = option_value(argc, argv, &i);
            // This break leaves only the switch; the loop goes on with the next word and
            // slerp_steps is unchanged.
            if (!value) {
                fprintf(stderr, "no argument supplied for -i\n");
                break;
            }
            slerp_steps = decimal_value(value);
            // Keeps the step count at least 1: "-i 0" and "-i abc" both read as 0 and give 5.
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
        case 'r':
            value = option_value(argc, argv, &i);
            if (!value) {
                fprintf(stderr, "no argument supplied for -r\n");
                break;
            }
            rate_option(value);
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
        // "--" alone also lands here, being two characters long with a dash as its letter.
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
    // The buffer is static so that the returned pointer stays valid after the call; the next call
    // writes over it, and longer text is cut to 127 characters.
    static char text[128];
    snprintf(text, sizeof text, BUILD_TEXT_FORMAT, GNU_CC_MAJOR, GNU_CC_MINOR, BUILD_NUMBER);
    return text;
}

const char *window_title(void)
{
    // A buffer apart from build_string's, so both results can be held at the same time.
    static char text[128];
    snprintf(text, sizeof text, WINDOW_TITLE_FORMAT, GNU_CC_MAJOR, GNU_CC_MINOR);
    return text;
}

void print_help(void)
{
    // help_text already ends with a newline, so this one leaves a blank line after it.
    printf("%s\n", help_text);
}

void print_usage(void)
{
    fputs(usage_text, stdout);
}

void print_version(void)
{
    printf("talvo %s\n", TALVO_VERSION);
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
    // The empty string stands in for null, which must not be passed to printf's %s.
    return text ? (const char *)text : "";
}

// Call it once a window has made its context current; before that the three values print as
// blanks.
void print_gl_info(void)
{
    printf("OpenGL Information\n");
    printf("Vendor   : %s\n", gl_text(GL_VENDOR));
    printf("Renderer : %s\n", gl_text(GL_RENDERER));
    printf("Version  : %s\n", gl_text(GL_VERSION));
}
