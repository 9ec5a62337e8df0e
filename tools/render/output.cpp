// The output file.
#include "tools/render/output.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

static std::string final_path, temp_path;
static FILE *file = nullptr;

static void output_discard(void)
{
    if (file) fclose(file);
    file = nullptr;
    if (!temp_path.empty()) unlink(temp_path.c_str());
    temp_path.clear();
}

void output_fail(const char *reason)
{
    fprintf(stderr, "talvo_render: %s: can't write: %s\n", final_path.c_str(), reason);
    output_discard();
    exit(2);
}

FILE *output_begin(const char *path)
{
    final_path = path;
    size_t slash = final_path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
    if (name.empty()) output_fail("no file name");
    std::string pattern = dir + "." + name + ".XXXXXX";
    int fd = mkstemp(&pattern[0]);
    if (fd < 0) output_fail(strerror(errno));
    temp_path = pattern;
    atexit(output_discard);
    // mkstemp makes the file private; a picture is as readable as any file
    // the user creates.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file = fdopen(fd, "wb");
    if (!file) output_fail(strerror(errno));
    return file;
}

void output_commit(void)
{
    bool failed = ferror(file) != 0;
    failed |= fclose(file) != 0;
    file = nullptr;
    if (failed) output_fail(strerror(errno ? errno : EIO));
    if (rename(temp_path.c_str(), final_path.c_str()) != 0) output_fail(strerror(errno));
    temp_path.clear();
}
