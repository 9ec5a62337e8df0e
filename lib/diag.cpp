// Diagnostics: the fatal report, the warning and the exit seam.
#include "lib/diag.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

void (*diag_exit_hook)(int status) = nullptr;

void diag_exit(int status)
{
    if (diag_exit_hook) diag_exit_hook(status);
    exit(status);
}

void fatal_report(const char *path, int line, const char *function, const char *condition, const char *detail, ...)
{
    va_list args;
    fprintf(stderr, "%s(%d)[%s]: %s, ", path, line, function, condition);
    va_start(args, detail);
    vfprintf(stderr, detail, args);
    va_end(args);
    fflush(stderr);
    // The leading newline of the prefix ends the diagnostic line.
    perror("\nsystem message");
    diag_exit(2);
}

void warn_report(const char *path, int line, const char *function, const char *format, ...)
{
    va_list args;
    fprintf(stderr, "%s(%d)[%s]: ", path, line, function);
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}
