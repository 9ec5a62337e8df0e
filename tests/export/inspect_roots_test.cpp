// The inspector's skeleton tree when the skeleton has several roots, the
// last limb of the list among them: every root is walked, in list order,
// each followed by its own limbs.
#include <gtest/gtest.h>

#include "tests/fixture.h"

TEST(Inspect, EveryRootOfTheSkeletonDownToTheLastLimb)
{
    // 0 and 2 and 4 are roots; 1 hangs on 0, 3 on 2, 4 (the last) on nothing.
    std::vector<Limb> limbs = {make_limb(-1, 0), make_limb(0, 5), make_limb(-1, 0), make_limb(2, 7), make_limb(-1, 0)};
    limb_pose_angle(&limbs[4], 1, 2, 3);
    std::string path = fixture_file("roots_skel.iff", skel_file(limbs));
    CommandRun run = command_run(std::string(TALVO_INSPECT) + " " + path);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string tree = "skeleton: 5 limbs\n"
                             "  limb 0 root pose (0, 0, 0)\n"
                             "    limb 1 length 5 offset (0, 0, 0) rest (0, 0, 0) pose (0, 0, 0)\n"
                             "  limb 2 root pose (0, 0, 0)\n"
                             "    limb 3 length 7 offset (0, 0, 0) rest (0, 0, 0) pose (0, 0, 0)\n"
                             "  limb 4 root pose (1, 2, 3)\n";
    ASSERT_GE(run.out.size(), tree.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - tree.size()), tree) << run.out;
}
