// Whole-or-nothing writes.
#include "tools/kit/whole.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

// Six characters of the temporary's name, from the system's random source
// (the clock and the process where it has none).
static void random_suffix(char *suffix)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != (ssize_t)sizeof bytes) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long mix = (unsigned long)now.tv_nsec * 2654435761u ^ (unsigned long)getpid() << 16;
        for (unsigned char &b : bytes) b = (unsigned char)(mix >>= 5);
    }
    for (int i = 0; i < 6; i++) suffix[i] = letters[bytes[i] % (sizeof letters - 1)];
    suffix[6] = 0;
}

bool whole_begin(WholeFile *file, const std::string &path)
{
    *file = WholeFile{};
    file->path = path;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        file->error = EISDIR;
        return false;
    }
    for (int attempt = 0; attempt < 100; attempt++) {
        char suffix[7];
        random_suffix(suffix);
        std::string temporary = dir + "." + name + ".part-" + suffix;
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            file->temporary = temporary;
            file->fd = fd;
            return true;
        }
        if (errno != EEXIST) break;
    }
    file->error = errno;
    return false;
}

FILE *whole_stream(WholeFile *file)
{
    if (!file->stream && file->fd >= 0) {
        file->stream = fdopen(file->fd, "wb");
        if (!file->stream) file->error = errno;
    }
    return file->stream;
}

bool whole_write(WholeFile *file, const void *data, size_t size)
{
    if (file->stream) {
        if (size && fwrite(data, 1, size, file->stream) != size) {
            file->error = errno ? errno : EIO;
            return false;
        }
        return true;
    }
    const char *p = (const char *)data;
    while (size) {
        ssize_t n = write(file->fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            file->error = n < 0 ? errno : EIO;
            return false;
        }
        p += n;
        size -= (size_t)n;
    }
    return true;
}

bool whole_finish(WholeFile *file)
{
    int error = 0;
    if (file->stream) {
        if ((fflush(file->stream) != 0 || ferror(file->stream)) && !error) error = errno ? errno : EIO;
        if (fsync(file->fd) != 0 && !error) error = errno;
        if (fclose(file->stream) != 0 && !error) error = errno;
    } else if (file->fd >= 0) {
        if (fsync(file->fd) != 0) error = errno;
        if (close(file->fd) != 0 && !error) error = errno;
    }
    file->stream = nullptr;
    file->fd = -1;
    if (!error) return true;
    file->error = error;
    whole_drop(file);
    return false;
}

bool whole_publish(WholeFile *file)
{
    if (rename(file->temporary.c_str(), file->path.c_str()) == 0) {
        file->temporary.clear();
        return true;
    }
    file->error = errno;
    whole_drop(file);
    return false;
}

void whole_drop(WholeFile *file)
{
    if (file->stream) fclose(file->stream);
    else if (file->fd >= 0) close(file->fd);
    file->stream = nullptr;
    file->fd = -1;
    if (!file->temporary.empty()) unlink(file->temporary.c_str());
    file->temporary.clear();
}

bool whole_write_file(const std::string &path, const void *data, size_t size, int *error)
{
    WholeFile file;
    bool written = whole_begin(&file, path) && whole_write(&file, data, size) && whole_finish(&file) &&
                   whole_publish(&file);
    if (!written) {
        *error = file.error;
        whole_drop(&file);
    }
    return written;
}

std::string whole_reason(int error)
{
    char text[128];
    return strerror_r(error, text, sizeof text);
}

bool whole_set_add(WholeSet *set, const std::string &path, const void *data, size_t size)
{
    WholeFile file;
    bool written = whole_begin(&file, path) && whole_write(&file, data, size) && whole_finish(&file);
    if (!written) {
        whole_drop(&file);
        set->failed = file;
        return false;
    }
    set->files.push_back(file);
    return true;
}

bool whole_set_publish(WholeSet *set)
{
    for (size_t i = 0; i < set->files.size(); i++) {
        if (whole_publish(&set->files[i])) continue;
        for (size_t j = 0; j < i; j++) unlink(set->files[j].path.c_str());
        for (size_t j = i + 1; j < set->files.size(); j++) whole_drop(&set->files[j]);
        set->failed = set->files[i];
        set->files.clear();
        return false;
    }
    set->files.clear();
    return true;
}

void whole_set_drop(WholeSet *set)
{
    for (WholeFile &file : set->files) whole_drop(&file);
    set->files.clear();
}

bool whole_folder_publish(const std::string &temporary, const std::string &path)
{
    std::error_code error;
    if (fs::exists(path, error)) {
        if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) return false;
    } else if (rename(temporary.c_str(), path.c_str()) != 0) {
        return false;
    }
    fs::remove_all(temporary, error);
    return true;
}

void whole_folder_remove(const std::string &path, const std::string &temporary)
{
    std::error_code error;
    fs::rename(path, temporary, error);
    fs::remove_all(error ? path : temporary, error);
}
