// Diagnostics: the fatal report, the warning, the exit seam and the catch of
// a thread's reports.
#include "lib/diag.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {
// Where diag_try wants the report of its thread.
struct DiagCatch {
    char *report;
    size_t report_size;
};
// Thrown by diag_fail inside diag_try, caught there alone.
struct DiagCaught {};
} // namespace

void (*diag_exit_hook)(int status) = nullptr;

// The calling thread's innermost diag_try; null outside one.
static thread_local DiagCatch *diag_catch;

void diag_exit(int status)
{
    if (diag_exit_hook) diag_exit_hook(status);
    exit(status);
}

void diag_text_open(DiagText *t)
{
    t->text = nullptr;
    t->length = 0;
    t->out = open_memstream(&t->text, &t->length);
    if (!t->out) t->out = stderr;
}

void diag_text_fail(DiagText *t)
{
    const bool whole = t->out != stderr;
    if (whole) fclose(t->out);
    if (diag_catch) {
        const char *text = whole ? t->text : "(out of memory for the report)\n";
        snprintf(diag_catch->report, diag_catch->report_size, "%s", text);
        free(t->text);
        throw DiagCaught();
    }
    if (whole) fputs(t->text, stderr);
    fflush(stderr);
    free(t->text);
    diag_exit(2);
}

bool diag_try(void (*body)(void *context), void *context, char *report, size_t report_size)
{
    char unused[1];
    DiagCatch here = {report_size ? report : unused, report_size ? report_size : sizeof unused};
    DiagCatch *outer = diag_catch;
    here.report[0] = 0;
    diag_catch = &here;
    try {
        body(context);
    } catch (const DiagCaught &) {
        diag_catch = outer;
        return false;
    }
    diag_catch = outer;
    return true;
}

// strerror_r's text: GNU's returns it, the XSI form (other C libraries, the
// page's build) writes it into message.
[[maybe_unused]] static const char *error_text(const char *text, const char *)
{
    return text;
}
[[maybe_unused]] static const char *error_text(int failed, const char *message)
{
    return failed ? "Unknown error" : message;
}

void fatal_report(const char *path, int line, const char *function, const char *condition, const char *detail, ...)
{
    // The system message is the error of the failed call before the check.
    const int error = errno;
    DiagText t;
    diag_text_open(&t);
    va_list args;
    fprintf(t.out, "%s(%d)[%s]: %s, ", path, line, function, condition);
    va_start(args, detail);
    vfprintf(t.out, detail, args);
    va_end(args);
    // As perror("\nsystem message") writes it: its newline ends the diagnostic line.
    char message[256];
    fprintf(t.out, "\nsystem message: %s\n", error_text(strerror_r(error, message, sizeof message), message));
    diag_text_fail(&t);
}

void warn_report(const char *path, int line, const char *function, const char *format, ...)
{
    va_list args;
    fprintf(stderr, "%s(%d)[%s]: ", path, line, function);
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}
