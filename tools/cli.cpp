// The tools' shared command-line conventions.
#include "tools/cli.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "lib/bed.h"
#include "lib/file.h"
#include "tools/kit/whole.h"

// Gives command-line tools one way to report errors, answer information options and register their
// input files. The failing paths end the process with status 2, so callers need no code after
// them. cli_fail formats its text and leaves the printing to cli_refuse, whereas a usage error
// prints directly and adds the usage text.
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
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? (size_t)length : 0, '\0');
    // The size counts the terminating null, which lands on the string's own terminator.
    if (length > 0) vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    cli_refuse(tool, Refusal{file ? file : "", text});
}

void cli_refuse(const CliTool &tool, const Refusal &refusal)
{
    refusal_print(stderr, tool.name, refusal);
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
    return false;
}

void cli_character_inputs(const char *bed_path)
{
    whole_input_add(bed_path);
    int error = 0;
    // Opened only to see whether it can be; bed_init then reads the file by its path.
    FILE *file = file_open_regular(bed_path, &error);
    if (!file) return;
    fclose(file);
    Bed *bed = bed_init(bed_path);
    for (const char *path : {bed->real, bed->skin, bed->skel, bed->motn}) whole_input_add(path);
    bed_free(bed);
}

// The process's own name is the tool's (program_invocation_short_name):
// a handler of new has no other way to it.
static void out_of_memory(void)
{
    // With no handler set, an allocation that fails during the clean-up throws instead of entering
    // this function again.
    std::set_new_handler(nullptr);
    whole_signal_undo();
    fprintf(stderr, "%s: out of memory\n", program_invocation_short_name);
    exit(2);
}

void cli_memory_guard(void)
{
    std::set_new_handler(out_of_memory);
}
