#include "tools/gallery/worker.h"

#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/gallery/pages/pictures.h"
#include "tools/gallery/wire.h"

extern char **environ;

// How often a worker's thread looks at the stop flag while it waits.
static const int STOP_POLL_MS = 20;
// The end of a dead worker's standard error that its character's report keeps.
static const off_t ERRORS_KEPT = 4096;

static void close_fd(int *fd)
{
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

static void spawn_actions(posix_spawn_file_actions_t *actions, const int to_worker[2], const int from_worker[2],
                          int errors, int lock)
{
    posix_spawn_file_actions_init(actions);
    posix_spawn_file_actions_adddup2(actions, to_worker[0], 0);
    posix_spawn_file_actions_adddup2(actions, from_worker[1], 1);
    posix_spawn_file_actions_adddup2(actions, errors, 2);
    if (lock >= 0) posix_spawn_file_actions_adddup2(actions, lock, WORKER_LOCK_FD);
}

bool worker_start(WorkerProcess *w, int lock, std::string *error)
{
    int to_worker[2], from_worker[2];
    if (pipe2(to_worker, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + strerror(errno);
        return false;
    }
    if (pipe2(from_worker, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + strerror(errno);
        close(to_worker[0]);
        close(to_worker[1]);
        return false;
    }
    // Appended to, so that emptying it before each character starts the
    // worker's writes from its start again.
    w->errors = memfd_create("talvo_gallery worker stderr", MFD_CLOEXEC);
    if (w->errors >= 0) fcntl(w->errors, F_SETFL, O_APPEND);
    int errors = w->errors >= 0 ? w->errors : open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (errors < 0) {
        *error = std::string("cannot open a file for its errors: ") + strerror(errno);
        for (int fd : {to_worker[0], to_worker[1], from_worker[0], from_worker[1]}) close(fd);
        return false;
    }
    posix_spawn_file_actions_t actions;
    spawn_actions(&actions, to_worker, from_worker, errors, lock);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The gallery ignores SIGPIPE (a dead worker's pipe is told by write's
    // error); its worker takes the default.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    char name[] = "talvo_gallery", arg[sizeof GALLERY_WORKER_ARG], parent[24];
    memcpy(arg, GALLERY_WORKER_ARG, sizeof arg);
    snprintf(parent, sizeof parent, "%d", (int)getpid());
    char *argv[] = {name, arg, parent, nullptr};
    w->made = 0;
    int failed = posix_spawn(&w->pid, "/proc/self/exe", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (errors != w->errors) close(errors);
    close(to_worker[0]);
    close(from_worker[1]);
    w->requests = to_worker[1];
    w->replies = from_worker[0];
    if (!failed) return true;
    *error = std::string("cannot start a worker process: ") + strerror(failed);
    w->pid = -1;
    close_fd(&w->requests);
    close_fd(&w->replies);
    close_fd(&w->errors);
    return false;
}

// Waits for the reply's first bytes, ending the worker when *stop is set
// meanwhile; false when the worker's output ended with no reply.
static bool reply_wait(WorkerProcess *w, const std::atomic<bool> *stop)
{
    bool ended = false;
    for (;;) {
        struct pollfd ready = {w->replies, POLLIN, 0};
        int n = poll(&ready, 1, STOP_POLL_MS);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
        // Ended at once: the gallery removes what it leaves.
        if (stop->load() && !ended) {
            kill(w->pid, SIGKILL);
            ended = true;
        }
    }
}

static int wait_status(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

// What the worker wrote on standard error while it made the character: its
// last ERRORS_KEPT bytes.
static std::string errors_text(int fd)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) return std::string();
    off_t from = st.st_size > ERRORS_KEPT ? st.st_size - ERRORS_KEPT : 0;
    std::string text((size_t)(st.st_size - from), '\0');
    ssize_t n = pread(fd, &text[0], text.size(), from);
    text.resize(n > 0 ? (size_t)n : 0);
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

// A worker ended by a signal from outside (the user, the kernel's memory
// killer, a limit) fails its character for a reason of the machine; one
// that crashed (SIGSEGV, SIGABRT...) of the character's.
static FailureCause death_cause(int status)
{
    if (status < 0) return CAUSE_MACHINE;
    if (!WIFSIGNALED(status)) return CAUSE_CHARACTER;
    for (int signal : {SIGKILL, SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGXFSZ, SIGXCPU})
        if (WTERMSIG(status) == signal) return CAUSE_MACHINE;
    return CAUSE_CHARACTER;
}

static std::string death_report(int status, const std::string &errors)
{
    std::string how;
    if (status < 0) how = "was lost";
    else if (WIFSIGNALED(status))
        how = "was ended by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    else how = "ended with status " + std::to_string(WEXITSTATUS(status));
    return "the worker process making this character " + how + "\n" + errors;
}

// The worker is gone or useless: its end waited for and what it leaves of
// the character removed.
static void worker_lost(WorkerProcess *w, const CharacterJob *job, const std::atomic<bool> *stop,
                        CharacterOutcome *outcome)
{
    close_fd(&w->requests);
    close_fd(&w->replies);
    if (stop->load()) kill(w->pid, SIGKILL);
    int status = wait_status(w->pid);
    w->pid = -1;
    *outcome = CharacterOutcome{};
    outcome->interrupted = stop->load();
    if (!outcome->interrupted) {
        outcome->report = death_report(status, errors_text(w->errors));
        outcome->cause = death_cause(status);
    }
    close_fd(&w->errors);
    gallery_character_abandon(job, outcome->interrupted || outcome->cause != CAUSE_CHARACTER);
}

void worker_character(WorkerProcess *w, const CharacterJob *job, const std::atomic<bool> *stop,
                      CharacterOutcome *outcome)
{
    if (w->errors >= 0 && ftruncate(w->errors, 0) != 0) close_fd(&w->errors);
    std::string reply;
    if (!wire_write_frame(w->requests, wire_job(job)) || !reply_wait(w, stop) ||
        !wire_read_frame(w->replies, &reply) || !wire_read_outcome(reply, outcome)) {
        worker_lost(w, job, stop, outcome);
        return;
    }
    if (++w->made >= WORKER_CHARACTERS) worker_end(w);
}

void worker_end(WorkerProcess *w)
{
    if (w->pid < 0) return;
    close_fd(&w->requests);
    close_fd(&w->replies);
    wait_status(w->pid);
    *w = WorkerProcess();
}

// ---- the worker's side

// Set by SIGTERM, which the worker gets when the gallery has ended before
// it (PR_SET_PDEATHSIG): a signal handler reaches nothing but a static.
static std::atomic<bool> parent_gone(false);

static void on_parent_gone(int)
{
    parent_gone.store(true);
}

int worker_serve(pid_t parent)
{
    struct sigaction action = {};
    action.sa_handler = on_parent_gone;
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The gallery may have ended before the line above: then nothing comes.
    if (getppid() != parent) return 0;
    // The replies have standard output to themselves: whatever a library
    // prints goes to standard error.
    int replies = dup(1);
    // Ended with the gallery, even one killed outright: a worker left
    // behind would go on writing into OUT.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(2, 1);
    GalleryDrawer drawer;
    pictures_jobs(&drawer.pictures);
    picture_context_open(&drawer.context, &drawer.pictures);
    // On Ctrl-C the gallery kills its workers and removes what they leave;
    // should the gallery itself be killed, the worker removes it.
    std::string request;
    while (!parent_gone.load() && wire_read_frame(0, &request)) {
        CharacterJob job;
        if (!wire_read_job(request, &job)) return 2;
        job.stop = &parent_gone;
        job.draw = gallery_draw;
        job.drawer = &drawer;
        CharacterOutcome outcome;
        gallery_character(&job, &outcome);
        if (!wire_write_frame(replies, wire_outcome(&outcome))) break;
        // What the character's pictures freed goes back to the system, so
        // that the next character, smaller or not, starts from little.
        malloc_trim(0);
    }
    picture_context_close(&drawer.context);
    return 0;
}
