/*
 * Starts a command with its output sent to two scratch files, polls until it ends, then reads the
 * files back and removes them. With files instead of pipes, a child that writes much is not held
 * up by a full pipe while the parent only polls. A command that cannot be started or waited for
 * gives status 127.
 */
#include "tools/gallery/spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char **environ;

static std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for pid, polling so that a stop request (Ctrl-C reaches this process
// alone when it was sent to it by pid) ends the child too.
static int wait_child(pid_t pid, const std::atomic<bool> *stop)
{
    bool ended = false;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        // A child ended by SIGTERM, signal 15, gives 143.
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0 && errno != EINTR) return 127;
        // The signal is sent once; the loop then goes on until the child is reaped, so its output
        // is read only after it has ended.
        if (stop && stop->load() && !ended) {
            kill(pid, SIGTERM);
            ended = true;
        }
        struct timespec pause = {0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

bool spawn_run(const std::vector<std::string> &argv, const std::string &scratch, const std::atomic<bool> *stop,
               SpawnResult *result)
{
    // Calls running at the same time need different scratch names, since each truncates and
    // removes its files.
    std::string out_path = scratch + ".stdout", err_path = scratch + ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The pointers borrow argv's strings, and argv must hold at least the path; the null ends the
    // list.
    std::vector<char *> args;
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
        result->status = 127;
        result->out.clear();
        result->err = "cannot run " + argv[0] + ": " + strerror(failed) + "\n";
        return false;
    }
    result->status = wait_child(pid, stop);
    result->out = file_text(out_path);
    result->err = file_text(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return true;
}
