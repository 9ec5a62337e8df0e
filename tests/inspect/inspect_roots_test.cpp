// The inspector's skeleton tree when the skeleton has several roots, the
// last limb of the list among them: every root is walked, in list order,
// each followed by its own limbs, and nothing past the list's last whole
// record is taken for a limb.
#include <gtest/gtest.h>

#include "tests/fixture.h"

// The skeleton of these limbs, its LIMB chunk followed by the bytes of a
// record cut short (the reader keeps whole records only).
static Bytes skel_file_with_tail(const std::vector<Limb> &limbs, const Bytes &tail)
{
    IffWriter w;
    iffw_form_begin(&w, "SKEL");
    iffw_chunk_begin(&w, "VERS");
    iffw_put_i16(&w, 2);
    iffw_chunk_end(&w);
    Bytes list((const uint8_t *)limbs.data(), (const uint8_t *)(limbs.data() + limbs.size()));
    list.insert(list.end(), tail.begin(), tail.end());
    iffw_chunk(&w, "LIMB", list.data(), list.size());
    iffw_form_end(&w);
    return w.out;
}

TEST(Inspect, EveryRootOfTheSkeletonDownToTheLastLimb)
{
    // 0 and 2 and 4 are roots; 1 hangs on 0, 3 on 2, 4 (the last) on nothing.
    std::vector<Limb> limbs = {make_limb(-1, 0), make_limb(0, 5), make_limb(-1, 0), make_limb(2, 7), make_limb(-1, 0)};
    limb_pose_angle(&limbs[4], 1, 2, 3);
    // Nine unused bytes and a parent of -1: a root, were a walk to start
    // past the list. (The sanitizer build sees a walk that reads past the
    // list in the first row, whose list ends its heap block.)
    const Bytes root_cut_short = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    struct Case {
        const char *name;
        Bytes file;
    } cases[] = {
        {"whole", skel_file(limbs)},
        {"cut_short_record", skel_file_with_tail(limbs, root_cut_short)},
    };
    const std::string tree = "skeleton: 5 limbs\n"
                             "  limb 0 root pose (0, 0, 0)\n"
                             "    limb 1 length 5 offset (0, 0, 0) rest (0, 0, 0) pose (0, 0, 0)\n"
                             "  limb 2 root pose (0, 0, 0)\n"
                             "    limb 3 length 7 offset (0, 0, 0) rest (0, 0, 0) pose (0, 0, 0)\n"
                             "  limb 4 root pose (1, 2, 3)\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = fixture_file(std::string("roots_") + c.name + "_skel.iff", c.file);
        CommandRun run = command_run(std::string(TALVO_INSPECT) + " " + path);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_GE(run.out.size(), tree.size()) << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - tree.size()), tree) << run.out;
    }
}
