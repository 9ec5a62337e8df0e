// Opening a named file for reading: without blocking, regular files only.
#include "lib/file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

FILE *file_open_regular(const char *path, int *error)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    struct stat status;
    const bool known = fstat(fd, &status) == 0;
    if (!known || !S_ISREG(status.st_mode)) {
        *error = known ? FILE_NOT_REGULAR : errno;
        close(fd);
        return nullptr;
    }
    // A regular file never blocks; the flag only mattered for the open.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *fp = fdopen(fd, "rb");
    if (!fp) {
        *error = errno;
        close(fd);
        return nullptr;
    }
    *error = 0;
    return fp;
}

const char *file_error_text(int error)
{
    return error == FILE_NOT_REGULAR ? "not a regular file" : strerror(error);
}
