// The one range of -r, 0 or 0.0625 to 1000 steps a second, in every command
// that takes it: the viewer warns and goes on, talvo_render refuses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "scene/options.h"
#include "tests/render/render_run.h"

namespace {

struct RateCase {
    const char *word;
    // How the word fares: a rate taken, a number out of the range, or no
    // number at all (which the viewer leaves for the next argument).
    enum { TAKEN, OUT_OF_RANGE, NOT_A_NUMBER } fate;
};

const RateCase RATE_CASES[] = {
    {"0", RateCase::TAKEN},          {"0.0624", RateCase::OUT_OF_RANGE}, {"0.0625", RateCase::TAKEN},
    {"1000", RateCase::TAKEN},       {"1000.1", RateCase::OUT_OF_RANGE}, {"fast", RateCase::NOT_A_NUMBER},
    {"30x", RateCase::NOT_A_NUMBER},
};

} // namespace

TEST(RateOption, TheViewerWarnsAndGoesOn)
{
    for (const RateCase &c : RATE_CASES) {
        SCOPED_TRACE(c.word);
        const char *argv[] = {"talvo", "-r", c.word, "kep.bed"};
        Options options;
        testing::internal::CaptureStderr();
        parse_options(4, (char **)argv, &options);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.fate == RateCase::TAKEN) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(options.step_rate, atof(c.word));
            EXPECT_STREQ(options.bed_path, "kep.bed");
        } else {
            // A word that is no number is the description; then kep.bed is
            // one argument too many.
            const bool left = c.fate == RateCase::NOT_A_NUMBER;
            EXPECT_EQ(err, std::string("-r wants 0 or 0.0625 to 1000 steps a second, not ") + c.word + "\n" +
                               (left ? "unknown argument kep.bed\n" : ""));
            EXPECT_EQ(options.step_rate, STEP_RATE_DEFAULT);
            EXPECT_STREQ(options.bed_path, left ? c.word : "kep.bed");
        }
        options_free(&options);
    }
}

TEST(RateOption, TheRendererRefusesWhatTheViewerWarnsAbout)
{
    std::string dir = test_dir();
    for (const RateCase &c : RATE_CASES) {
        SCOPED_TRACE(c.word);
        Outcome run = render(dir, std::string("other.bed --size 16x12 -o rate.png -r ") + c.word);
        if (c.fate == RateCase::TAKEN) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err.rfind(std::string("talvo_render: bad value for -r: ") + c.word + "\n", 0), 0u) << run.err;
        }
    }
    // At 0 a step has no time: what is timed is refused.
    for (const char *timed : {"--time 1", "--animate", "--turntable"}) {
        Outcome run = render(dir, std::string("other.bed -r 0 -o rate.gif ") + timed);
        EXPECT_EQ(run.status, 2) << timed;
        EXPECT_EQ(run.err.rfind("talvo_render: --time, --animate and --turntable need a rate above 0", 0), 0u)
            << run.err;
    }
}
