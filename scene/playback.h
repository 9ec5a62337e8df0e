// The playback schedule: while play is on, one step every 1 / step_rate
// seconds of the program's clock. The schedule only says when a step is due;
// the program makes the step and wakes itself (the viewer with a GLUT timer)
// for the next. With step_rate 0 the viewer steps on every idle call.
#pragma once

struct Schedule {
    double step_rate = 30.0; // steps per second; 0: on every idle call
    double next_due = 0.0;   // when the next step is due
    double last_step = 0.0;  // when the last one was made
};

// Play turned on at now: the first step is due at once.
void schedule_start(Schedule *schedule, double now);
// Whether a step is due at now (it is then counted as made), and in
// wait_ms the milliseconds until the next one is due. A step late by more
// than a period moves the schedule on instead of making up the lost steps
// in a burst.
bool schedule_tick(Schedule *schedule, double now, int *wait_ms);
// Keys + and -: the rate doubled or halved within STEP_RATE_MIN and
// STEP_RATE_MAX (a change that would leave them is not made); with rate 0
// nothing changes. The next step comes one new period after the last one:
// true, with the wait until then, when the rate changed while playing.
bool schedule_faster(Schedule *schedule, bool playing, double now, int *wait_ms);
bool schedule_slower(Schedule *schedule, bool playing, double now, int *wait_ms);
