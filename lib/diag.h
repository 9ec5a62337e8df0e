// Diagnostics: the one way a failed check is reported.
//
// A failed check never returns to its caller. The checking function writes
//   path(line)[function]: condition, detail
// on standard error, without a newline of its own; perror("\nsystem message")
// then ends that line and adds the system's error text on a second one, and
// the process exits with status 2. The condition text is the failed condition
// exactly as it stands in the code: FATAL_IF stringifies it.
//
// A program that must outlive a bad file (one loading many characters) runs
// the load inside diag_try: a report on that thread is then handed back as
// text instead, and the load is left where it failed.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Every packed record of the data files (vertices, faces, limbs, motion
// headers) is read in place from the file's little-endian bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the data files are read in place: little-endian host only");

// Writes the two-line report and ends the process with status 2.
[[noreturn]] void fatal_report(const char *path, int line, const char *function, const char *condition,
                               const char *detail, ...) __attribute__((format(printf, 5, 6)));

// The skin warning's form: "path(line)[function]: " and the text; no flush,
// no system message, and the process goes on.
void warn_report(const char *path, int line, const char *function, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// A failed check's report as it is being written: into memory, so that it
// can go to diag_try or to standard error whole. (Should memory be short, out
// is standard error itself.)
struct DiagText {
    FILE *out;
    char *text;
    size_t length;
};
// Starts the text; write the report with fprintf(t->out, ...).
void diag_text_open(DiagText *t);
// Ends the check: inside diag_try the text goes back to it; otherwise it is
// written on standard error and the process ends through diag_exit(2).
[[noreturn]] void diag_text_fail(DiagText *t);

// Runs body(context) with the calling thread's reports caught: a failed check
// inside it leaves body at once (unwinding its stack), its report, as it would
// have been printed, goes into report (report_size bytes at most, cut short
// and always terminated), and diag_try returns false. True when body returned
// (report is then empty). Other threads' reports are not affected.
bool diag_try(void (*body)(void *context), void *context, char *report, size_t report_size);

// Ends the process after a report: exit(status), unless a harness (fuzzer,
// in-process test) has installed a hook, which must not return (it unwinds
// back to the harness, e.g. by throwing).
extern void (*diag_exit_hook)(int status);
[[noreturn]] void diag_exit(int status);

// FATAL_IF names the line its name stands on in every compiler: as a name
// alone it is expanded where it stands, so the line is taken there, before
// the check's arguments (which may run over several lines, where g++ would
// number the call by its first line and clang by its last) are read.
#define FATAL_IF                                                                      \
    switch (const int fatal_line = __LINE__; 0)                                       \
    default:                                                                          \
        FATAL_IF_AT_LINE
#define FATAL_IF_AT_LINE(condition, ...)                                              \
    do {                                                                              \
        if (condition) fatal_report(__FILE__, fatal_line, __func__, #condition, __VA_ARGS__); \
    } while (0)

#define WARN(...) warn_report(__FILE__, __LINE__, __func__, __VA_ARGS__)
