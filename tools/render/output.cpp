// The output file.
#include "tools/render/output.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tools/kit/refusal.h"
#include "tools/kit/whole.h"

// The one output of the process. What a signal handler reads (the paths, the
// descriptor and the flags) is set with the signals blocked, and the paths
// stay fixed until the file is committed.
struct Output {
    std::string final_path;
    WholeFile whole; // not in place: the temporary renamed over final_path
    FILE *file = nullptr;
    int fd = -1;
    bool in_place = false;
    bool created = false; // in place: made by this process, removed on failure
    bool pending = false; // begun and not yet committed
    bool guarded = false; // the clean-up at exit and the signal handlers installed
};

static Output output;

// Whatever the process wrote is taken back: the temporary file or the file
// it created removed, a file that was there before emptied. Only calls that
// are safe in a signal handler.
static void output_undo(void)
{
    if (!output.pending) return;
    if (!output.in_place) {
        if (!output.whole.temporary.empty()) unlink(output.whole.temporary.c_str());
    } else if (output.created)
        unlink(output.final_path.c_str());
    else if (output.fd >= 0) {
        // A file that cannot be emptied is left as it is.
        if (ftruncate(output.fd, 0) != 0) return;
    } else if (truncate(output.final_path.c_str(), 0) != 0) {
        return;
    }
}

static void output_discard(void)
{
    output_undo();
    output.pending = false;
    if (!output.in_place) whole_drop(&output.whole);
    else if (output.file) fclose(output.file);
    output.file = nullptr;
    output.fd = -1;
}

// A thumbnail daemon ends a renderer that takes too long with SIGTERM.
static void output_signal(int signal_number)
{
    output_undo();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void output_fail(const char *reason)
{
    refusal_print(stderr, "talvo_render", Refusal{output.final_path, std::string("can't write: ") + reason});
    output_discard();
    exit(2);
}

// A fault in the drawing (the OpenGL driver's, when it cannot get memory)
// takes the file back too and says so before the process ends as it would.
static void output_fault(int signal_number)
{
    static const char text[] = "talvo_render: the drawing failed (a fault in the OpenGL driver: out of memory?)\n";
    output_undo();
    ssize_t written = write(2, text, sizeof text - 1);
    (void)written;
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// The signals that end the process and would leave the file behind: the
// handlers are installed once, and the signals wait (held) while the file
// is made and recorded, so that a file never exists unrecorded.
static void signals_hold(sigset_t *saved)
{
    if (!output.guarded) {
        atexit(output_discard);
        signal(SIGTERM, output_signal);
        signal(SIGINT, output_signal);
        signal(SIGHUP, output_signal);
        signal(SIGSEGV, output_fault);
        signal(SIGBUS, output_fault);
        signal(SIGABRT, output_fault);
        output.guarded = true;
    }
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &block, saved);
}

static void signals_release(const sigset_t *saved)
{
    pthread_sigmask(SIG_SETMASK, saved, nullptr);
}

// Records the file that now exists and wraps its descriptor; the signals
// are let through again.
static FILE *output_open(int fd, sigset_t *saved)
{
    output.fd = fd;
    output.pending = true;
    signals_release(saved);
    output.file = fdopen(fd, "wb");
    if (!output.file) output_fail(strerror(errno));
    return output.file;
}

FILE *output_begin(const char *path)
{
    output.final_path = path;
    size_t slash = output.final_path.rfind('/');
    if (output.final_path.size() == (slash == std::string::npos ? 0 : slash + 1)) output_fail("no file name");
    sigset_t saved;
    signals_hold(&saved);
    if (!whole_begin(&output.whole, output.final_path)) {
        signals_release(&saved);
        output_fail(whole_reason(output.whole.error).c_str());
    }
    output.fd = output.whole.fd;
    output.pending = true;
    signals_release(&saved);
    output.file = whole_stream(&output.whole);
    if (!output.file) output_fail(whole_reason(output.whole.error).c_str());
    return output.file;
}

FILE *output_begin_in_place(const char *path)
{
    output.final_path = path;
    output.in_place = true;
    if (whole_is_input(path)) output_fail(whole_reason(WHOLE_IS_INPUT).c_str());
    sigset_t saved;
    signals_hold(&saved);
    // An existing file is truncated, a missing one created; should another
    // process make or remove it in between, the other open is tried again.
    for (int attempt = 0; attempt < 4; attempt++) {
        // A FIFO nobody reads is an error (ENXIO), not a wait for ever.
        int fd = open(path, O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            int flags = fcntl(fd, F_GETFL);
            if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            return output_open(fd, &saved);
        }
        if (errno != ENOENT) break;
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            output.created = true;
            return output_open(fd, &saved);
        }
        if (errno != EEXIST) break;
    }
    int error = errno;
    signals_release(&saved);
    output_fail(error == ENXIO ? whole_reason(WHOLE_NO_READER).c_str() : strerror(error));
}

void output_commit(void)
{
    if (!output.in_place) {
        output.file = nullptr;
        output.fd = -1;
        if (!whole_finish(&output.whole) || !whole_publish(&output.whole))
            output_fail(whole_reason(output.whole.error).c_str());
        output.pending = false;
        return;
    }
    bool failed = fflush(output.file) != 0 || ferror(output.file) != 0;
    failed |= fclose(output.file) != 0;
    output.file = nullptr;
    output.fd = -1;
    if (failed) output_fail(strerror(errno ? errno : EIO));
    output.pending = false;
}
