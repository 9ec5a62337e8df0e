// Playback at a steady rate: while play is on, one step_motion every
// 1 / step_rate seconds of playback_clock, woken by a GLUT timer so that the
// main loop sleeps in between. With step_rate 0 the idle callback steps on
// every call instead, as fast as the loop runs.
#pragma once

extern double step_rate; // -r num: steps per second, default 30; 0 on every idle call
// The playback's clock in seconds (monotonic); tests put their own in its place.
extern double (*playback_clock)(void);

#define STEP_RATE_DEFAULT 30.0
#define STEP_RATE_MIN 0.0625
#define STEP_RATE_MAX 1000.0

// Play turned on: the first step is due at once; with step_rate above 0 the
// timer is started (any timer still pending from before is disowned).
void playback_start(void);
// Makes the step that is due at playback_clock(), if one is, and gives the
// milliseconds until the next one is due; 1 when a step was made, else 0.
// A step late by more than a period moves the schedule on instead of
// making up the lost steps in a burst.
int playback_tick(int *wait_ms);
// Keys + and -: the rate doubled or halved within STEP_RATE_MIN and
// STEP_RATE_MAX (a change that would leave them is not made); with rate 0
// nothing changes. The next step comes one new period after the last one.
void playback_faster(void);
void playback_slower(void);
// Puts the rate, the clock and the schedule back to their start-up values.
void playback_reset(void);
