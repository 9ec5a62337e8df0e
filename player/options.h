// Command line, the viewer's fixed texts and the information it prints.
//
//   talvo [character.bed] [-i num] [-m str] [-n] [-v] [-s] [-r num] [--one-thread] [--frames num]
//   talvo --help | --version
#pragma once

// Settings, set once by parse_options before anything is loaded.
extern char *bed_path;           // first plain argument (a copy); null when none
extern int slerp_steps;          // -i num: interpolation steps per pose, default 5
extern const char *motion_name;  // -m str: the argument itself, default "root"
extern bool list_motions;        // -n
extern bool verbose;             // -v
extern bool scale_textures;      // -s
extern bool want_usage;          // --help
extern bool want_version;        // --version
// -r num sets step_rate (player/playback.h).
extern int frame_limit;          // --frames num: num pictures drawn one after another, then exit 0; 0: off
// --one-thread: one_thread of player/worker.h

extern const char help_text[];
// --help: the usage, every option, key and mouse action.
extern const char usage_text[];

#define WINDOW_TITLE_FORMAT "TALVO Player Linux i586/GNU CC %d.%d, Built Jul 20 1999 23:46:15"
#define BUILD_TEXT_FORMAT "built Jul 20 1999 23:35:48 on Linux i586 with GNU CC %d.%d, Build %d"
#define GNU_CC_MAJOR 2
#define GNU_CC_MINOR 91
#define BUILD_NUMBER 151

// Fills the settings from the arguments after the command name; warnings go
// to stderr and parsing goes on. The words --help and --version, whole,
// only set want_usage and want_version. Fatal only if the path cannot be copied.
void parse_options(int argc, char **argv);
// bed_path, or "kep.bed" when no description was named.
const char *description_path(void);
// The build text, formatted into one static buffer.
const char *build_string(void);
// The window title, formatted into one static buffer.
const char *window_title(void);
// usage_text on stdout.
void print_usage(void);
// "talvo " and the version, a newline, on stdout.
void print_version(void);
// help_text and a newline on stdout.
void print_help(void);
// The build text and a newline on stdout.
void print_build(void);
// "TALVO Information" and the build text on stdout.
void print_info(void);
// The current context's vendor, renderer and version on stdout; needs the window.
void print_gl_info(void);
