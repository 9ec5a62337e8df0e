// The playback schedule.
#include "scene/playback.h"

#include <math.h>

#include "scene/options.h"

// The schedule lives in next_due and last_step, in seconds of the caller's clock: a tick that
// reaches next_due counts the step and moves it on, a rate change recomputes it from last_step.
void schedule_start(Schedule *s, double now)
{
    s->next_due = now;
}

// Whole milliseconds from now until the next step, never negative.
static int wait_until_due(const Schedule *s, double now)
{
    // Rounded up so that the wait never ends before the step is due: 33.3 ms gives 34.
    double wait = ceil((s->next_due - now) * 1000.0);
    return wait < 0.0 ? 0 : (int)wait;
}

bool schedule_tick(Schedule *s, double now, int *wait_ms)
{
    const double period = 1.0 / s->step_rate;
    bool due = now >= s->next_due;
    if (due) {
        s->last_step = now;
        // At 10 steps a second, a step due at 1.00 but made at 1.03 leaves the next at 1.10, so
        // small delays do not add up; made at 1.25, at 1.35.
        s->next_due = now - s->next_due > period ? now + period : s->next_due + period;
    }
    *wait_ms = wait_until_due(s, now);
    return due;
}

static bool rate_change(Schedule *s, double rate, bool playing, double now, int *wait_ms)
{
    if (s->step_rate <= 0.0 || rate < STEP_RATE_MIN || rate > STEP_RATE_MAX) return false;
    s->step_rate = rate;
    if (!playing) return false;
    s->next_due = s->last_step + 1.0 / rate;
    *wait_ms = wait_until_due(s, now);
    return true;
}

bool schedule_faster(Schedule *s, bool playing, double now, int *wait_ms)
{
    return rate_change(s, s->step_rate * 2.0, playing, now, wait_ms);
}

bool schedule_slower(Schedule *s, bool playing, double now, int *wait_ms)
{
    return rate_change(s, s->step_rate / 2.0, playing, now, wait_ms);
}
