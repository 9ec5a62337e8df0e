// Character description: the four data-file paths, each taken relative to
// the description file's directory.
#include "lib/bed.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "lib/file.h"
#include "lib/mem.h"

static char *get_path(const char *path);

Bed *bed_init(const char *path)
{
    // A FIFO, a directory or a device is refused before a line is read: a
    // FIFO may block for ever, /dev/zero gives empty lines for ever.
    int error;
    FILE *fp = mem_file(file_open_regular(path, &error));
    const bool regular = error != FILE_NOT_REGULAR;
    FATAL_IF(!regular, "%s is not a regular file", path);
    errno = error;
    FATAL_IF(!fp, "can't open %s", path);
    Bed *bed = (Bed *)mem_malloc(sizeof(Bed));
    FATAL_IF(!bed, "malloc(%u) failed", (unsigned)sizeof(Bed));
    char *bedpath = get_path(path);
    bed->skel = nullptr;
    bed->motn = nullptr;
    bed->skin = nullptr;
    bed->real = nullptr;

    // A longer line is read in pieces of 255 characters, each taken as a line;
    // a value therefore always fits its buffer.
    char line[256], value[256];
    while (fgets(line, sizeof line, fp)) {
        char *comment = strchr(line, ';');
        if (comment) *comment = 0;
        if (strlen(line) <= 5) continue;
        char **field;
        if (sscanf(line, "REAL = %255s", value) == 1) field = &bed->real;
        else if (sscanf(line, "SKIN = %255s", value) == 1) field = &bed->skin;
        else if (sscanf(line, "SKEL = %255s", value) == 1) field = &bed->skel;
        else if (sscanf(line, "MOTN = %255s", value) == 1) field = &bed->motn;
        else continue;
        size_t prefix = bedpath ? strlen(bedpath) : 0;
        size_t size = prefix + strlen(value) + 1;
        char *file = (char *)mem_malloc(size);
        FATAL_IF(!file, "malloc(%u) failed", (unsigned)size);
        if (prefix) memcpy(file, bedpath, prefix);
        strcpy(file + prefix, value);
        mem_free(*field);
        *field = file;
    }

    FATAL_IF(!bed->skin, "no SKIN found in %s", path);
    FATAL_IF(!bed->real, "no REAL found in %s", path);
    FATAL_IF(!bed->skel, "no SKEL found in %s", path);
    FATAL_IF(!bed->motn, "no MOTN found in %s", path);
    mem_free(bedpath);
    mem_fclose(fp);
    return bed;
}

void bed_free(Bed *bed)
{
    mem_free(bed->skin);
    mem_free(bed->skel);
    mem_free(bed->motn);
    mem_free(bed->real);
    mem_free(bed);
}

// The directory of path up to its rightmost slash or backslash, or null when
// there is none after the first character.
static char *get_path(const char *path)
{
    size_t n = strlen(path);
    for (size_t i = n - 1; n && i >= 1; i--) {
        if (path[i] != '/' && path[i] != '\\') continue;
        char *bedpath = (char *)mem_malloc(i + 2);
        FATAL_IF(!bedpath, "malloc(%u) failed", (unsigned)(i + 2));
        memcpy(bedpath, path, i + 1);
        bedpath[i + 1] = 0;
        return bedpath;
    }
    return nullptr;
}
