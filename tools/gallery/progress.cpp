/*
 * Reports a run's progress as a bar redrawn in place or as plain lines. progress_begin takes no
 * lock and so must run before the worker threads start; the later reports hold the lock while they
 * change the counts and print. bar_draw and time_left take no lock themselves and rely on their
 * caller's.
 */
#include "tools/gallery/progress.h"

#include <time.h>
#include <unistd.h>

double progress_now()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

static std::string minutes(double seconds)
{
    // Rounded to the nearest second: 64.6 becomes 65, shown as 1:05. Hours are not split off, so
    // 3600 shows as 60:00.
    int whole = (int)(seconds + 0.5);
    char text[32];
    snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
    return text;
}

// The time left from the rate so far; unknown before the first is done.
static std::string time_left(const Progress *p)
{
    if (p->done == 0) return "--:--";
    // Average time per finished character times those left: 3 of 12 done in 30 seconds gives 10 *
    // 9 = 90, shown as 1:30.
    return minutes((progress_now() - p->making) / p->done * (p->total - p->done));
}

std::string progress_elapsed(const Progress *p)
{
    return minutes(progress_now() - p->start);
}

static void bar_draw(const Progress *p)
{
    const int width = 30;
    // Rounds down: 5 of 12 fills 12 of the 30 places. A total of zero shows a full bar instead of
    // dividing by it.
    int filled = p->total ? p->done * width / p->total : width;
    std::string bar(filled, '#');
    bar.append(width - filled, '.');
    std::string name = p->current.size() > 40 ? "..." + p->current.substr(p->current.size() - 37) : p->current;
    printf("\r\033[K[%s] %d/%d %s, %s left", bar.c_str(), p->done, p->total, name.c_str(), time_left(p).c_str());
    fflush(stdout);
}

void progress_begin(Progress *p, int total, bool quiet, double start)
{
    p->total = total;
    p->done = 0;
    p->terminal = isatty(STDOUT_FILENO);
    p->quiet = quiet;
    p->start = start;
    p->making = progress_now();
    if (!quiet && p->terminal) bar_draw(p);
}

void progress_started(Progress *p, const std::string &name)
{
    std::lock_guard<std::mutex> guard(p->lock);
    p->current = name;
    if (!p->quiet && p->terminal) bar_draw(p);
}

void progress_finished(Progress *p, const std::string &name, const std::string *failure_line)
{
    std::lock_guard<std::mutex> guard(p->lock);
    p->done++;
    bool bar = !p->quiet && p->terminal;
    if (failure_line) {
        if (bar) printf("\r\033[K");
        // Flushed before writing to standard error, so the bar is cleared before the failure's
        // line appears.
        fflush(stdout);
        fprintf(stderr, "%s\n", failure_line->c_str());
    }
    if (bar) {
        bar_draw(p);
    } else if (!p->quiet) {
        printf("%d/%d %s%s\n", p->done, p->total, name.c_str(), failure_line ? " failed" : "");
        fflush(stdout);
    }
}

void progress_end(Progress *p, const std::string &closing)
{
    std::lock_guard<std::mutex> guard(p->lock);
    if (!p->quiet) printf("%s%s\n", p->terminal ? "\r\033[K" : "", closing.c_str());
    fflush(stdout);
}
