#include "tools/gallery/lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

// How often a waiting run tries the lock again.
static const long LOCK_POLL_NS = 100 * 1000 * 1000;

// Where the bytes of the shards' count n and of shard k are.
static const off_t LOCK_COUNT_BYTES = (off_t)1 << 32, LOCK_SHARD_BYTES = 2;

// LOCK_DOOR: another shard is at the door for a moment, not a run that
// holds the lock.
enum LockTry { LOCK_TAKEN, LOCK_BUSY, LOCK_DOOR, LOCK_FAILED };

// One byte's lock of the open file description, not waiting.
static LockTry byte_lock(int fd, off_t at, short type)
{
    struct flock l = {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = at;
    l.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &l) == 0) return LOCK_TAKEN;
    return errno == EAGAIN || errno == EACCES ? LOCK_BUSY : LOCK_FAILED;
}

static void byte_unlock(int fd, off_t at, off_t length)
{
    struct flock l = {};
    l.l_type = F_UNLCK;
    l.l_whence = SEEK_SET;
    l.l_start = at;
    l.l_len = length;
    fcntl(fd, F_OFD_SETLK, &l);
}

// The kind of lock that another holds on the byte (F_UNLCK: none).
static short byte_held(int fd, off_t at)
{
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = at;
    l.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &l) != 0) return F_WRLCK;
    return l.l_type;
}

// Shard k of n: through the door, joins the shards of the same n that hold
// the run, or starts their run when none does.
static LockTry shard_lock(int fd, int k, int n)
{
    LockTry door = byte_lock(fd, 0, F_WRLCK);
    if (door != LOCK_TAKEN) return door == LOCK_BUSY ? LOCK_DOOR : door;
    LockTry got = LOCK_BUSY;
    short held = byte_held(fd, 1);
    if (held == F_UNLCK || (held == F_RDLCK && byte_held(fd, LOCK_COUNT_BYTES + n) == F_RDLCK)) {
        got = byte_lock(fd, 1, F_RDLCK);
        if (got == LOCK_TAKEN) got = byte_lock(fd, LOCK_COUNT_BYTES + n, F_RDLCK);
        if (got == LOCK_TAKEN) got = byte_lock(fd, LOCK_SHARD_BYTES + k, F_WRLCK);
        if (got != LOCK_TAKEN) byte_unlock(fd, 1, 0);
    }
    byte_unlock(fd, 0, 1);
    return got;
}

int gallery_lock(const std::string &out, int k, int n, const std::atomic<bool> *stop, std::string *error)
{
    std::string path = out + "/" + GALLERY_LOCK_NAME;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = std::string("cannot open ") + GALLERY_LOCK_NAME + ": " + strerror(errno);
        return -2;
    }
    bool told = false;
    for (;;) {
        LockTry got = n ? shard_lock(fd, k, n) : byte_lock(fd, 1, F_WRLCK);
        if (got == LOCK_TAKEN) return fd;
        if (got == LOCK_FAILED) {
            *error = std::string("cannot lock ") + GALLERY_LOCK_NAME + ": " + strerror(errno);
            close(fd);
            return -2;
        }
        if (got == LOCK_DOOR) {
            struct timespec moment = {0, LOCK_POLL_NS / 100};
            nanosleep(&moment, nullptr);
            continue;
        }
        if (!told) {
            fprintf(stderr, "talvo_gallery: %s: another run is writing into it: waiting for it to end\n", out.c_str());
            told = true;
        }
        if (stop->load()) {
            close(fd);
            return -1;
        }
        struct timespec pause = {0, LOCK_POLL_NS};
        nanosleep(&pause, nullptr);
    }
}
