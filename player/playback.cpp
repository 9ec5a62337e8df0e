// The playback schedule and its timer.
#include "player/playback.h"

#include <GL/glut.h>
#include <math.h>
#include <time.h>

#include "player/input.h"
#include "player/scene.h"

static double monotonic_seconds(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

double step_rate = STEP_RATE_DEFAULT;
double (*playback_clock)(void) = monotonic_seconds;

static double next_due = 0.0; // when the next step is due
static double last_step = 0.0;
// Each start hands its timer a new number: a timer left over from an earlier
// start (play turned off and on again, or the rate changed) ends itself.
static int timer_generation = 0;

static void playback_timer(int generation)
{
    if (generation != timer_generation || !play_idle || step_rate <= 0.0) return;
    int wait_ms;
    if (playback_tick(&wait_ms)) glutPostRedisplay();
    glutTimerFunc((unsigned)wait_ms, playback_timer, generation);
}

static void timer_restart(int wait_ms)
{
    timer_generation++;
    glutTimerFunc((unsigned)wait_ms, playback_timer, timer_generation);
}

void playback_start(void)
{
    next_due = playback_clock();
    if (step_rate > 0.0) timer_restart(0);
}

int playback_tick(int *wait_ms)
{
    const double period = 1.0 / step_rate;
    double now = playback_clock();
    int stepped = 0;
    if (now >= next_due) {
        step_motion();
        stepped = 1;
        last_step = now;
        next_due = now - next_due > period ? now + period : next_due + period;
    }
    double wait = ceil((next_due - now) * 1000.0);
    *wait_ms = wait < 0.0 ? 0 : (int)wait;
    return stepped;
}

static void rate_change(double rate)
{
    if (step_rate <= 0.0 || rate < STEP_RATE_MIN || rate > STEP_RATE_MAX) return;
    step_rate = rate;
    if (!play_idle) return;
    next_due = last_step + 1.0 / rate;
    double wait = ceil((next_due - playback_clock()) * 1000.0);
    timer_restart(wait < 0.0 ? 0 : (int)wait);
}

void playback_faster(void)
{
    rate_change(step_rate * 2.0);
}

void playback_slower(void)
{
    rate_change(step_rate / 2.0);
}

void playback_reset(void)
{
    step_rate = STEP_RATE_DEFAULT;
    playback_clock = monotonic_seconds;
    next_due = last_step = 0.0;
    timer_generation++;
}
