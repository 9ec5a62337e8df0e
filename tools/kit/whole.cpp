// Whole-or-nothing writes.
#include "tools/kit/whole.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// What a signal handler reads: the pending temporaries, each in a slot of
// fixed size claimed with an atomic exchange (its path written before it is
// marked in use), and the count of sets being published. A process forked
// from this one keeps the slots of its parent but removes none of them.

enum { SLOT_FREE, SLOT_CLAIMED, SLOT_USED };

struct PendingSlot {
    std::atomic<int> state{SLOT_FREE};
    pid_t owner = 0;
    char path[PATH_MAX];
};

static const int SLOT_COUNT = 256;

struct FileId {
    dev_t device;
    ino_t inode;
};

// The process's one record: the temporaries a signal removes, the sets
// being published, and the files read (under their lock).
struct WholeProcess {
    PendingSlot pending[SLOT_COUNT];
    std::atomic<int> publishing{0};
    std::atomic<bool> guarded{false};
    std::mutex inputs_lock;
    std::vector<FileId> inputs;
};

static WholeProcess whole_process;
static PendingSlot *const pending = whole_process.pending;

// Keeps the temporary's path where a signal finds it; -1 when every slot is
// taken (the temporary is then removed by its owner alone).
static int pending_add(const std::string &path)
{
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < SLOT_COUNT; i++) {
        int expected = SLOT_FREE;
        if (!pending[i].state.compare_exchange_strong(expected, SLOT_CLAIMED)) continue;
        memcpy(pending[i].path, path.c_str(), path.size() + 1);
        pending[i].owner = getpid();
        pending[i].state.store(SLOT_USED, std::memory_order_release);
        return i;
    }
    return -1;
}

static void pending_remove(int *slot)
{
    if (*slot >= 0) pending[*slot].state.store(SLOT_FREE, std::memory_order_release);
    *slot = -1;
}

void whole_signal_undo(void)
{
    // A set being published in another thread (this one's signals are
    // held while it publishes) is let become whole first.
    for (int waited = 0; whole_process.publishing.load() > 0 && waited < 2000; waited++) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    pid_t self = getpid();
    for (PendingSlot &slot : whole_process.pending)
        if (slot.state.load(std::memory_order_acquire) == SLOT_USED && slot.owner == self) unlink(slot.path);
}

static void whole_signal(int signal_number)
{
    whole_signal_undo();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

static const int GUARDED_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// The kit's handler, for the signals that have none of their own (an
// ignored signal stays ignored).
static void guard_install(void)
{
    for (int signal_number : GUARDED_SIGNALS) {
        struct sigaction now;
        if (sigaction(signal_number, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
        struct sigaction action = {};
        action.sa_handler = whole_signal;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

// The guarded signals held in this thread while a step that makes or
// renames files runs, so that none comes between the system call and its
// record.
static void signals_hold(sigset_t *saved)
{
    if (!whole_process.guarded.exchange(true)) guard_install();
    sigset_t block;
    sigemptyset(&block);
    for (int signal_number : GUARDED_SIGNALS) sigaddset(&block, signal_number);
    pthread_sigmask(SIG_BLOCK, &block, saved);
}

static void signals_release(const sigset_t *saved)
{
    pthread_sigmask(SIG_SETMASK, saved, nullptr);
}

// ---------------------------------------------------------------------------
// Names.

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

static std::string folder_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The file a chain of symbolic links at path leads to (path itself when it
// is none); a chain too long is left for the rename to replace.
static std::string link_target(const std::string &path)
{
    std::string at = path;
    for (int hop = 0; hop < 40; hop++) {
        char text[PATH_MAX];
        ssize_t n = readlink(at.c_str(), text, sizeof text - 1);
        if (n < 0) return at;
        text[n] = 0;
        at = text[0] == '/' ? std::string(text) : folder_of(at) + text;
    }
    return path;
}

// A hidden name beside path that nothing has yet, ".NAME.KIND-XXXXXX",
// made by make (an open with O_EXCL, a link) until one is free.
template <typename Make> static bool name_beside(const std::string &path, const char *kind, std::string *made, Make make)
{
    std::string dir = folder_of(path), name = path.substr(dir.size());
    for (int attempt = 0; attempt < 100; attempt++) {
        char suffix[7];
        random_suffix(suffix);
        std::string candidate = dir + "." + name + "." + kind + "-" + suffix;
        if (make(candidate)) {
            *made = candidate;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The files read.

void whole_input_add(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::lock_guard<std::mutex> hold(whole_process.inputs_lock);
    whole_process.inputs.push_back({st.st_dev, st.st_ino});
}

bool whole_is_input(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    std::lock_guard<std::mutex> hold(whole_process.inputs_lock);
    for (const FileId &id : whole_process.inputs)
        if (id.device == st.st_dev && id.inode == st.st_ino) return true;
    return false;
}

bool whole_same_file(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// ---------------------------------------------------------------------------
// One file.

// A device or FIFO opened for writing; a FIFO nobody reads is an error
// rather than a wait for ever.
static bool through_open(WholeFile *file)
{
    int fd = open(file->target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        file->error = errno == ENXIO ? WHOLE_NO_READER : errno;
        return false;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file->fd = fd;
    file->through = true;
    return true;
}

static bool begin_at(WholeFile *file, const std::string &path, bool through_allowed)
{
    bool sync = file->sync;
    *file = WholeFile{};
    file->sync = sync;
    file->path = path;
    if (path.empty() || path.back() == '/') {
        file->error = EISDIR;
        return false;
    }
    file->target = link_target(path);
    if (whole_is_input(file->target)) {
        file->error = WHOLE_IS_INPUT;
        return false;
    }
    struct stat st;
    if (stat(file->target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        if (through_allowed) return through_open(file);
        file->error = WHOLE_NOT_REGULAR;
        return false;
    }
    sigset_t saved;
    signals_hold(&saved);
    bool made = name_beside(file->target, "part", &file->temporary, [file](const std::string &candidate) {
        file->fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return file->fd >= 0;
    });
    if (made) file->slot = pending_add(file->temporary);
    else file->error = errno;
    signals_release(&saved);
    return made;
}

static bool begin(WholeFile *file, const std::string &path, bool through_allowed)
{
    // The looks at the name (links, what is there) leave errno as it was:
    // a reader's report later tells the system's message of its own.
    int caller_errno = errno;
    bool begun = begin_at(file, path, through_allowed);
    if (begun) errno = caller_errno;
    return begun;
}

bool whole_begin(WholeFile *file, const std::string &path)
{
    return begin(file, path, true);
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
    bool sync = file->sync && !file->through;
    if (file->stream) {
        if ((fflush(file->stream) != 0 || ferror(file->stream)) && !error) error = errno ? errno : EIO;
        if (sync && fsync(file->fd) != 0 && !error) error = errno;
        if (fclose(file->stream) != 0 && !error) error = errno;
    } else if (file->fd >= 0) {
        if (sync && fsync(file->fd) != 0) error = errno;
        if (close(file->fd) != 0 && !error) error = errno;
    }
    file->stream = nullptr;
    file->fd = -1;
    if (!error) return true;
    file->error = error;
    whole_drop(file);
    return false;
}

// The folder's entries synced, so that a rename survives a crash.
static void folder_sync(const std::string &path)
{
    std::string dir = folder_of(path);
    int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool whole_publish(WholeFile *file)
{
    if (file->through) return true;
    sigset_t saved;
    signals_hold(&saved);
    bool renamed = rename(file->temporary.c_str(), file->target.c_str()) == 0;
    if (renamed) {
        pending_remove(&file->slot);
        file->temporary.clear();
    } else {
        file->error = errno;
    }
    signals_release(&saved);
    if (!renamed) {
        whole_drop(file);
        return false;
    }
    if (file->sync) folder_sync(file->target);
    return true;
}

void whole_drop(WholeFile *file)
{
    if (file->stream) fclose(file->stream);
    else if (file->fd >= 0) close(file->fd);
    file->stream = nullptr;
    file->fd = -1;
    if (file->folder) {
        std::error_code error;
        if (!file->temporary.empty()) fs::remove_all(file->temporary, error);
    } else if (!file->temporary.empty()) {
        unlink(file->temporary.c_str());
    }
    pending_remove(&file->slot);
    file->temporary.clear();
}

bool whole_write_file_sync(const std::string &path, const void *data, size_t size, bool sync, int *error)
{
    WholeFile file;
    file.sync = sync;
    bool written = whole_begin(&file, path) && whole_write(&file, data, size) && whole_finish(&file) &&
                   whole_publish(&file);
    if (!written) {
        *error = file.error;
        whole_drop(&file);
    }
    return written;
}

bool whole_write_file(const std::string &path, const void *data, size_t size, int *error)
{
    return whole_write_file_sync(path, data, size, true, error);
}

std::string whole_reason(int error)
{
    if (error == WHOLE_NOT_REGULAR) return "it is not a regular file";
    if (error == WHOLE_IS_INPUT) return "it is one of the files read";
    if (error == WHOLE_NO_READER) return "it is a FIFO nobody reads";
    char text[128];
    return strerror_r(error, text, sizeof text);
}

// ---------------------------------------------------------------------------
// Sets.

bool whole_set_add(WholeSet *set, const std::string &path, const void *data, size_t size)
{
    WholeFile file;
    file.sync = set->sync;
    bool written = begin(&file, path, false) && whole_write(&file, data, size) && whole_finish(&file);
    if (!written) {
        whole_drop(&file);
        set->failed = file;
        return false;
    }
    // Two files of one set at one name (through links) would leave the
    // first unseen.
    for (const WholeFile &other : set->files)
        if (other.target == file.target) {
            file.error = EEXIST;
            whole_drop(&file);
            set->failed = file;
            return false;
        }
    set->files.push_back(file);
    return true;
}

void whole_set_add_folder(WholeSet *set, const std::string &temporary, const std::string &path)
{
    WholeFile folder;
    folder.path = folder.target = path;
    folder.temporary = temporary;
    folder.folder = true;
    set->files.push_back(folder);
}

// How one member was put in place, to be taken back.
enum Placed { PLACED_NEW, PLACED_OVER_OLD, PLACED_EXCHANGED };

struct Placing {
    Placed how;
    std::string old; // PLACED_OVER_OLD: the old file, linked aside
};

// Puts one member in place; false (errno) when it cannot be.
static bool member_place(WholeFile *file, Placing *placing)
{
    struct stat st;
    bool exists = lstat(file->target.c_str(), &st) == 0;
    if (file->folder) {
        if (exists) {
            placing->how = PLACED_EXCHANGED;
            return renameat2(AT_FDCWD, file->temporary.c_str(), AT_FDCWD, file->target.c_str(), RENAME_EXCHANGE) == 0;
        }
        placing->how = PLACED_NEW;
        return rename(file->temporary.c_str(), file->target.c_str()) == 0;
    }
    placing->how = PLACED_NEW;
    if (exists && S_ISREG(st.st_mode)) {
        const std::string &target = file->target;
        if (!name_beside(target, "old", &placing->old, [&target](const std::string &candidate) {
                return link(target.c_str(), candidate.c_str()) == 0;
            }))
            return false;
        placing->how = PLACED_OVER_OLD;
    }
    if (rename(file->temporary.c_str(), file->target.c_str()) == 0) return true;
    int error = errno;
    if (placing->how == PLACED_OVER_OLD) unlink(placing->old.c_str());
    errno = error;
    return false;
}

// Takes a member back out: the old file or folder where it was, or none.
static void member_unplace(WholeFile *file, const Placing &placing)
{
    switch (placing.how) {
    case PLACED_NEW:
        if (file->folder) rename(file->target.c_str(), file->temporary.c_str());
        else unlink(file->target.c_str());
        break;
    case PLACED_OVER_OLD:
        rename(placing.old.c_str(), file->target.c_str());
        break;
    case PLACED_EXCHANGED:
        renameat2(AT_FDCWD, file->temporary.c_str(), AT_FDCWD, file->target.c_str(), RENAME_EXCHANGE);
        break;
    }
}

bool whole_set_publish(WholeSet *set)
{
    std::vector<WholeFile> &files = set->files;
    std::vector<Placing> placed(files.size());
    sigset_t saved;
    signals_hold(&saved);
    whole_process.publishing++;
    size_t done = 0;
    while (done < files.size() && member_place(&files[done], &placed[done])) done++;
    bool whole = done == files.size();
    if (whole) {
        for (size_t i = 0; i < files.size(); i++) {
            if (placed[i].how == PLACED_OVER_OLD) unlink(placed[i].old.c_str());
            if (!files[i].folder || placed[i].how == PLACED_NEW) {
                pending_remove(&files[i].slot);
                files[i].temporary.clear();
            }
        }
    } else {
        files[done].error = errno;
        for (size_t i = done; i-- > 0;) member_unplace(&files[i], placed[i]);
    }
    whole_process.publishing--;
    signals_release(&saved);
    if (whole) {
        // The old folders, now under their temporaries' names.
        for (WholeFile &file : files) whole_drop(&file);
        if (set->sync && !files.empty()) folder_sync(files.back().target);
    } else {
        set->failed = files[done];
        for (WholeFile &file : files) whole_drop(&file);
    }
    files.clear();
    return whole;
}

void whole_set_drop(WholeSet *set)
{
    for (WholeFile &file : set->files) whole_drop(&file);
    set->files.clear();
}

// ---------------------------------------------------------------------------
// Folders.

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
