// The viewer's command line, its settings as one record, and the fixed
// texts and information it prints. The renderer parses the same command
// line through parse_options when it stands in for the viewer.
//
//   talvo [character.bed] [-i num] [-m str] [-n] [-v] [-s] [-r num] [--one-thread] [--draw lists|buffers] [--frames num] [--from dir]
//   talvo --help | --version
#pragma once

#include <stddef.h>

#include "lib/motn.h"
#include "tools/kit/option.h"

// Playback rates: the default, and the bounds of -r and of the keys + and -.
// -r takes 0 (a step on every idle call) or a rate from STEP_RATE_MIN to
// STEP_RATE_MAX, in the viewer and in every command that takes its -r.
#define STEP_RATE_DEFAULT 30.0
#define STEP_RATE_MIN 0.0625
#define STEP_RATE_MAX 1000.0

// Reads a value of -r: OPTION_OK with *rate set for 0 or a rate in the
// range, else what was wrong with the word.
OptionStatus step_rate_read(const char *text, double *rate);

// Each field's default is the value it has here.
struct Options {
    char *bed_path = nullptr;         // first plain argument (a copy, from --from's folder); null when none
    const char *from = nullptr;       // --from dir: the folder a relative description path is taken from
    int slerp_steps = MOTN_SLERP_STEPS_DEFAULT; // -i num: interpolation steps per pose
    const char *motion_name = "root"; // -m str: the argument itself
    bool list_motions = false;        // -n
    bool verbose = false;             // -v
    bool scale_textures = false;      // -s
    double step_rate = STEP_RATE_DEFAULT; // -r num: steps per second; 0 on every idle call
    bool one_thread = false;          // --one-thread: every step on the main thread
    bool draw_buffers = false;        // --draw buffers: buffers and shaders, no list compiled (--draw lists: off)
    int frame_limit = 0;              // --frames num: num pictures drawn, then exit 0; 0: off
    bool want_usage = false;          // --help
    bool want_version = false;        // --version
};

#define WINDOW_TITLE_FORMAT "TALVO Player Linux i586/GNU CC %d.%d, Built Jul 20 1999 23:46:15"
#define BUILD_TEXT_FORMAT "built Jul 20 1999 23:35:48 on Linux i586 with GNU CC %d.%d, Build %d"
#define GNU_CC_MAJOR 2
#define GNU_CC_MINOR 91
#define BUILD_NUMBER 151

// Fills options from the arguments after the command name; warnings go to
// stderr and parsing goes on. The words --help and --version, whole, only
// set want_usage and want_version. Fatal only if the path cannot be copied.
void parse_options(int argc, char **argv, Options *options);
// Frees what parse_options allocated; the record is back at its defaults.
void options_free(Options *options);
// bed_path, or "kep.bed" when no description was named.
const char *description_path(const Options *options);
// The build text and the window title, formatted into text.
void build_string(char *text, size_t size);
void window_title(char *text, size_t size);
// "talvo " and the version, a newline, on stdout.
void print_version(void);
// The build text and a newline on stdout.
void print_build(void);
// "TALVO Information" and the build text on stdout.
void print_info(void);
// The current context's vendor, renderer and version on stdout.
void print_gl_info(void);
