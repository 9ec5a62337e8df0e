// The tools' shared command-line conventions.
#include "tools/cli.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Prints the tools' usage errors, refusals, help and version in one form. The two error functions
// exit with status 2, so callers need no return path after them, while cli_info_option prints and
// leaves the ending to its caller.
void cli_usage_error(const CliTool &tool, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fprintf(stderr, "%s: ", tool.name);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    fputs(tool.usage, stderr);
    exit(2);
}

void cli_fail(const CliTool &tool, const char *file, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fprintf(stderr, "%s: ", tool.name);
    if (file) fprintf(stderr, "%s: ", file);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    exit(2);
}

bool cli_info_option(const CliTool &tool, const char *arg)
{
    if (!strcmp(arg, "--help") || (tool.short_help && !strcmp(arg, "-h"))) {
        fputs(tool.usage, stdout);
        return true;
    }
    if (!strcmp(arg, "--version")) {
        printf("%s %s\n", tool.name, TALVO_VERSION);
        return true;
    }
    // Nothing was printed: arg is left for the caller's own parsing.
    return false;
}
