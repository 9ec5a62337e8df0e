// The command line, the fixed texts and the information blocks.
#include "scene/options.h"

#include <GL/gl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"

// A value follows an option only when the next argument exists and is not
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

OptionStatus step_rate_read(const char *text, double *rate)
{
    double value;
    OptionStatus status = option_real(text, 0.0, STEP_RATE_MAX, &value);
    if (status == OPTION_OK && value != 0.0 && value < STEP_RATE_MIN) return OPTION_OUT_OF_RANGE;
    if (status == OPTION_OK) *rate = value;
    return status;
}

// The number after one of the options the viewer adds (-r, --frames), as
// read: a word that is not a number is left for the next argument, so
// `-r x.bed` still opens x.bed; a number out of range is taken and warned
// about. True when the value is good.
static bool number_taken(char **argv, int *index, OptionStatus status, const char *warning)
{
    if (status == OPTION_OK) return true;
    fprintf(stderr, warning, argv[*index]);
    if (status == OPTION_NOT_A_NUMBER) *index -= 1;
    return false;
}

static const char RATE_WARNING[] = "-r wants 0 or 0.0625 to 1000 steps a second, not %s\n";
static const char FRAMES_WARNING[] = "--frames wants a number of pictures from 1 to 2147483647, not %s\n";

// -r: 0, or a rate the keys + and - could reach.
static void rate_option(int argc, char **argv, int *index, Options *options)
{
    const char *text = option_value(argc, argv, index);
    if (!text) {
        fprintf(stderr, "no argument supplied for %s\n", argv[*index]);
        return;
    }
    double rate = 0;
    if (number_taken(argv, index, step_rate_read(text, &rate), RATE_WARNING)) options->step_rate = rate;
}

// --frames: a whole count, written as any number is (1e3 is 1000).
static void frames_option(int argc, char **argv, int *index, Options *options)
{
    const char *text = option_value(argc, argv, index);
    if (!text) {
        fprintf(stderr, "no argument supplied for %s\n", argv[*index]);
        return;
    }
    double count = 0;
    OptionStatus status = option_real(text, 1, INT_MAX, &count);
    if (status == OPTION_OK && count != (double)(int)count) status = OPTION_OUT_OF_RANGE;
    if (number_taken(argv, index, status, FRAMES_WARNING)) options->frame_limit = (int)count;
}

// --draw lists or --draw buffers.
static void draw_option(int argc, char **argv, int *index, Options *options)
{
    const char *value = option_value(argc, argv, index);
    if (!value) fprintf(stderr, "no argument supplied for --draw\n");
    else if (strcmp(value, "lists") == 0) options->draw_buffers = false;
    else if (strcmp(value, "buffers") == 0) options->draw_buffers = true;
    else fprintf(stderr, "--draw wants lists or buffers, not %s\n", value);
}

// The viewer's original one-letter options.
static void letter_option(int argc, char **argv, int *index, Options *options)
{
    const char *arg = argv[*index];
    const char *value;
    switch (arg[1]) {
    case 'i':
        value = option_value(argc, argv, index);
        if (!value) {
            fprintf(stderr, "no argument supplied for -i\n");
            break;
        }
        options->slerp_steps = decimal_value(value);
        if (options->slerp_steps <= 0) options->slerp_steps = MOTN_SLERP_STEPS_DEFAULT;
        break;
    case 'm':
        value = option_value(argc, argv, index);
        if (!value) {
            fprintf(stderr, "no argument supplied for -m\n");
            break;
        }
        options->motion_name = value;
        break;
    case 'r': rate_option(argc, argv, index, options); break;
    case 'n': options->list_motions = true; break;
    case 's': options->scale_textures = true; break;
    case 'v': options->verbose = true; break;
    default: fprintf(stderr, "unknown option %s\n", arg); break;
    }
}

// The description's path: from --from's folder when it is relative.
static void path_take(Options *options, const char *arg)
{
    const bool joined = options->from && arg[0] != '/';
    const size_t size = (joined ? strlen(options->from) + 1 : 0) + strlen(arg) + 1;
    options->bed_path = (char *)malloc(size);
    FATAL_IF(!options->bed_path, "malloc(%u) failed", (unsigned)size);
    if (joined) snprintf(options->bed_path, size, "%s/%s", options->from, arg);
    else snprintf(options->bed_path, size, "%s", arg);
}

void parse_options(int argc, char **argv, Options *options)
{
    const char *path = nullptr;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "--help") == 0) options->want_usage = true;
        else if (strcmp(arg, "--version") == 0) options->want_version = true;
        else if (strcmp(arg, "--one-thread") == 0) options->one_thread = true;
        else if (strcmp(arg, "--frames") == 0) frames_option(argc, argv, &i, options);
        else if (strcmp(arg, "--draw") == 0) draw_option(argc, argv, &i, options);
        else if (strcmp(arg, "--from") == 0) {
            const char *dir = option_value(argc, argv, &i);
            if (!dir) fprintf(stderr, "no argument supplied for --from\n");
            else options->from = dir;
        } else if (arg[0] != '-' || strlen(arg) != 2) {
            if (path) fprintf(stderr, "unknown argument %s\n", arg);
            else path = arg;
        } else {
            letter_option(argc, argv, &i, options);
        }
    }
    // After every option, so that --from may stand anywhere.
    if (path) path_take(options, path);
}

void options_free(Options *options)
{
    free(options->bed_path);
    *options = Options();
}

const char *description_path(const Options *options)
{
    return options->bed_path ? options->bed_path : "kep.bed";
}

void build_string(char *text, size_t size)
{
    snprintf(text, size, BUILD_TEXT_FORMAT, GNU_CC_MAJOR, GNU_CC_MINOR, BUILD_NUMBER);
}

void window_title(char *text, size_t size)
{
    snprintf(text, size, WINDOW_TITLE_FORMAT, GNU_CC_MAJOR, GNU_CC_MINOR);
}

void print_version(void)
{
    printf("talvo %s\n", TALVO_VERSION);
}

void print_build(void)
{
    char text[128];
    build_string(text, sizeof text);
    printf("%s\n", text);
}

void print_info(void)
{
    printf("TALVO Information\n");
    print_build();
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
