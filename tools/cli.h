// The command-line conventions the tools share: a wrong command line is one
// line "NAME: what is wrong" and then the usage on standard error, with exit
// status 2; --help prints the usage on standard output and --version the
// name and the version, both ending the tool with status 0.
#pragma once

#include "tools/kit/refusal.h"

struct CliTool {
    const char *name;  // as the messages and --version name it
    const char *usage; // the usage text, from its "usage: NAME" line on
    bool short_help;   // -h is taken as --help too
};

// Writes "NAME: " and the formatted text, a newline and the usage on
// standard error and exits with status 2.
[[noreturn]] void cli_usage_error(const CliTool &tool, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// A refusal of the tool's own, for its user: one line "NAME: FILE: what is
// wrong" on standard error (no source position, no condition, no system
// message) and exit status 2. file may be null when no file is at fault.
[[noreturn]] void cli_fail(const CliTool &tool, const char *file, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// The same for a refusal record (its file may be empty).
[[noreturn]] void cli_refuse(const CliTool &tool, const Refusal &refusal);

// An allocation that fails anywhere in the tool ends it with the one line
// "NAME: out of memory" and exit status 2, its temporaries removed (the
// kit's and those its clean-up at exit removes); set first in main.
void cli_memory_guard(void);

// Records the character's files (the description and the four it names)
// as files the tool reads, so that no output of the tool replaces one
// (tools/kit/whole.h). A description that cannot be opened is left for the
// load to report; one that lacks an entry ends in the reader's report.
void cli_character_inputs(const char *bed_path);

// Answers arg when it is --help (or -h where the tool takes it) or --version
// and returns true: the tool then exits with status 0.
bool cli_info_option(const CliTool &tool, const char *arg);
