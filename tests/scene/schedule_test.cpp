// The playback schedule the viewer's timer follows: when a step is due and
// how long the viewer sleeps until the next, on a clock of its own.
#include <gtest/gtest.h>

#include "scene/options.h"
#include "scene/playback.h"

// One call on the schedule at a time, in order: what it answers.
enum Call { TICK, FASTER, SLOWER };
struct Expect {
    Call call;
    double now;
    bool answer; // due, or the rate changed while playing
    int wait_ms; // -1: not given
};

static void run_calls(double rate, bool playing, const std::vector<Expect> &calls, const char *name)
{
    Schedule s;
    s.step_rate = rate;
    schedule_start(&s, 0.0);
    for (size_t i = 0; i < calls.size(); i++) {
        const Expect &e = calls[i];
        int wait = -1;
        bool answer = e.call == TICK     ? schedule_tick(&s, e.now, &wait)
                      : e.call == FASTER ? schedule_faster(&s, playing, e.now, &wait)
                                         : schedule_slower(&s, playing, e.now, &wait);
        EXPECT_EQ(answer, e.answer) << name << ", call " << i;
        EXPECT_EQ(wait, e.wait_ms) << name << ", call " << i;
    }
}

TEST(Schedule, StepsWaitsAndRateChanges)
{
    // 8 steps a second (times a binary fraction, so that the waits are
    // exact): due at once, then every 125 ms; waits round up.
    run_calls(8, true, {{TICK, 0.0, true, 125}, {TICK, 0.0625, false, 63}, {TICK, 0.125, true, 125}}, "steady");
    // A step late by more than a period moves the schedule on: no burst.
    run_calls(8, true, {{TICK, 0.0, true, 125}, {TICK, 0.375, true, 125}, {TICK, 0.4375, false, 63}}, "late");
    // Late by less than a period: the next stays on the beat.
    run_calls(8, true, {{TICK, 0.0, true, 125}, {TICK, 0.1875, true, 63}}, "slightly late");
    // + after the last step: the next comes one new period after it, at
    // once when that is already past.
    run_calls(8, true, {{TICK, 0.0, true, 125}, {FASTER, 0.03125, true, 32}}, "faster");
    run_calls(8, true, {{TICK, 0.0, true, 125}, {FASTER, 0.09375, true, 0}, {TICK, 0.09375, true, 32}},
              "faster, overdue");
    run_calls(8, true, {{TICK, 0.0, true, 125}, {SLOWER, 0.03125, true, 219}}, "slower");
    // Not playing: the rate changes, nothing is scheduled.
    run_calls(8, false, {{FASTER, 0.0, false, -1}, {TICK, 0.0, true, 63}}, "faster, stopped");
}

TEST(Schedule, RateStaysWithinItsBounds)
{
    Schedule s;
    int wait = -1;
    s.step_rate = STEP_RATE_MAX;
    EXPECT_FALSE(schedule_faster(&s, true, 0.0, &wait));
    EXPECT_EQ(s.step_rate, STEP_RATE_MAX);
    s.step_rate = STEP_RATE_MIN;
    EXPECT_FALSE(schedule_slower(&s, true, 0.0, &wait));
    EXPECT_EQ(s.step_rate, STEP_RATE_MIN);
    s.step_rate = 0; // -r 0: every idle call, no rate to change
    EXPECT_FALSE(schedule_faster(&s, true, 0.0, &wait));
    EXPECT_EQ(s.step_rate, 0);
    EXPECT_EQ(wait, -1);
    s.step_rate = STEP_RATE_MAX / 2;
    EXPECT_TRUE(schedule_faster(&s, true, 0.0, &wait));
    EXPECT_EQ(s.step_rate, STEP_RATE_MAX);
}
