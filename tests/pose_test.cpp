// Instances of a character: playing leaves the loaded records as they were
// read, and several instances of one character play side by side.
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "lib/character.h"
#include "lib/pose.h"
#include "tests/fixture.h"
#include "write/demo_figure.h"

namespace {

// The demo figure (stress_triangles 0) or a tessellated one, written once.
std::string demo_bed(int stress_triangles)
{
    const std::string dir = fixture_dir() + "pose_demo" + std::to_string(stress_triangles) + "/";
    struct stat st;
    if (stat((dir + "kep.bed").c_str(), &st) != 0) {
        mkdir(dir.c_str(), 0777);
        DemoCharacter dc;
        demo_build(&dc, stress_triangles);
        if (!demo_write(dir, dc)) abort();
    }
    return dir + "kep.bed";
}

void add(std::vector<uint8_t> *out, const void *bytes, size_t size)
{
    const uint8_t *b = (const uint8_t *)bytes;
    out->insert(out->end(), b, b + size);
}

template <typename T> void add_list(std::vector<uint8_t> *out, const T *list, int32_t count)
{
    add(out, list, (size_t)(count > 0 ? count : 0) * sizeof(T));
}

// Every byte of the records as loaded: the description, the shape and its
// transform, the skin and its binding, the skeleton with its limbs and what
// the binding made of it, and every motion.
std::vector<uint8_t> records_bytes(const Character *c)
{
    std::vector<uint8_t> out;
    for (const char *name : {c->bed->skel, c->bed->motn, c->bed->skin, c->bed->real}) add(&out, name, strlen(name) + 1);

    const Real *real = c->retr->real;
    add(&out, real, sizeof *real);
    add_list(&out, real->VertexList, real->VertexCount);
    add_list(&out, real->LineFaceList, real->LineFaceCount);
    add_list(&out, real->TrisFaceList, real->TrisFaceCount);
    add_list(&out, real->TrisMapList, real->TrisMapCount);
    add_list(&out, real->QuadFaceList, real->QuadFaceCount);
    add_list(&out, real->QuadMapList, real->QuadMapCount);
    for (int32_t t = 0; t < real->TextureCount; t++) {
        const Texture &texture = real->TextureList[t];
        add(&out, &texture, sizeof texture);
        add_list(&out, texture.bitmap, texture.width * texture.height);
    }
    add(&out, c->retr, sizeof *c->retr);
    add_list(&out, c->retr->MapList, c->retr->FaceCount);

    add(&out, c->sntr->skin, sizeof *c->sntr->skin);
    add_list(&out, c->sntr->skin->SkinList, c->sntr->skin->SkinCount);
    add_list(&out, c->sntr->VertLimbList, real->VertexCount + 1);

    const SkelTransform *sktr = c->sktr;
    const int32_t limbs = sktr->skel->LimbCount;
    add(&out, sktr->skel, sizeof *sktr->skel);
    add_list(&out, sktr->skel->LimbList, limbs);
    add(&out, sktr, sizeof *sktr);
    add_list(&out, sktr->SkelQuaternionList, limbs);
    for (const float *list : {sktr->SinList, sktr->CosList, sktr->ULenList, sktr->VLenList})
        add_list(&out, list, real->VertexCount);
    add_list(&out, sktr->VertNoList, real->VertexCount);
    add_list(&out, sktr->LimbVertEndList, limbs);

    for (const Motn *m = c->motions; m; m = m->next) {
        add(&out, m, sizeof *m);
        add_list(&out, m->DeltaList, m->motn.PoseCount);
        add_list(&out, m->AngleList, 3 * m->motn.LimbCount * m->motn.PoseCount);
    }
    return out;
}

// A motion played as the viewer steps it: the first pose started, then at
// each step one interpolation step, on reaching a pose the next one started
// (wrapping to 0), and the deformation.
struct Player {
    const Character *c;
    Pose *pose;
    const Motn *motion;
    int pose_no = 0;
    bool pending = true;

    void step()
    {
        if (pending) {
            motn_start_pose(motion, pose, pose_no);
            pending = false;
        }
        if (motn_next(pose) == 1) {
            pose_no = pose_no + 1 > motion->motn.PoseCount - 1 ? 0 : pose_no + 1;
            motn_start_pose(motion, pose, pose_no);
        }
        skel_deform(c->sktr, pose);
    }
};

// What a step shows: the working vertices and the limbs' points.
std::vector<uint8_t> shown(const Pose *pose)
{
    std::vector<uint8_t> out;
    add_list(&out, pose->VertexList, pose->VertexCount);
    add_list(&out, pose->LimbListS, pose->LimbCount);
    add_list(&out, pose->LimbListE, pose->LimbCount);
    return out;
}

} // namespace

TEST(Pose, PlayingEveryMotionLeavesTheRecordsAsRead)
{
    for (int stress : {0, 20000}) {
        SCOPED_TRACE(stress);
        Character *c = character_load(demo_bed(stress).c_str());
        const std::vector<uint8_t> loaded = records_bytes(c);
        const std::vector<uint8_t> stored_pose = shown(c->pose);
        Pose *pose = character_pose(c, MOTN_SLERP_STEPS_DEFAULT);
        EXPECT_EQ(shown(pose), stored_pose) << "a new instance starts in the stored pose";
        int motions = 0;
        for (const Motn *m = c->motions->next; m; m = m->next, motions++) {
            // Every pose reached, and the wrap back to pose 0.
            Player player = {c, pose, m};
            for (int s = 0; s < (m->motn.PoseCount + 1) * MOTN_SLERP_STEPS_DEFAULT; s++) player.step();
        }
        EXPECT_GT(motions, 3);
        EXPECT_TRUE(records_bytes(c) == loaded) << "a loaded record changed";
        EXPECT_EQ(shown(c->pose), stored_pose) << "the character's own instance is not the one played";
        pose_free(pose);
        character_free(c);
    }
}

// Two instances of one character play different motions, steps interleaved,
// and a third is copied from the first midway; each shows at every step what
// an instance playing its motion alone shows.
TEST(Pose, InstancesPlayApartFromOneAnother)
{
    Character *c = character_load(demo_bed(0).c_str());
    const Motn *first = c->motions->next, *second = first->next;
    ASSERT_NE(second, nullptr);
    const int steps = 40, copied_at = 17;
    auto alone = [&](const Motn *m, int slerp_steps) {
        std::vector<std::vector<uint8_t>> out;
        Player player = {c, character_pose(c, slerp_steps), m};
        for (int s = 0; s < steps; s++) {
            player.step();
            out.push_back(shown(player.pose));
        }
        pose_free(player.pose);
        return out;
    };
    const std::vector<std::vector<uint8_t>> first_alone = alone(first, 5), second_alone = alone(second, 3);
    EXPECT_NE(first_alone[steps - 1], second_alone[steps - 1]);

    Player a = {c, character_pose(c, 5), first}, b = {c, character_pose(c, 3), second};
    Player copy = {c, character_pose(c, 9), first};
    for (int s = 0; s < steps; s++) {
        a.step();
        b.step();
        EXPECT_EQ(shown(a.pose), first_alone[s]) << "step " << s;
        EXPECT_EQ(shown(b.pose), second_alone[s]) << "step " << s;
        if (s == copied_at) {
            // The copy takes the step state and keeps its own step count.
            pose_copy(copy.pose, a.pose);
            EXPECT_EQ(copy.pose->SlerpStepCount, 9);
            copy.pose->SlerpStepCount = 5;
            copy.pose_no = a.pose_no;
            copy.pending = false;
        } else if (s > copied_at) {
            copy.step();
            EXPECT_EQ(shown(copy.pose), first_alone[s]) << "step " << s;
        }
    }
    pose_free(a.pose);
    pose_free(b.pose);
    pose_free(copy.pose);
    character_free(c);
}

// The overlapped step makes each step on an instance seeded from the step
// before without its vertices: the one it is made on last showed some other
// step, whose vertices the deformation must leave no trace of.
TEST(Pose, SeededInstanceMakesTheSameSteps)
{
    Character *c = character_load(demo_bed(0).c_str());
    const Motn *first = c->motions->next, *second = first->next;
    ASSERT_NE(second, nullptr);
    Player a = {c, character_pose(c, 5), first}, stale = {c, character_pose(c, 3), second};
    for (int s = 0; s < 12; s++) {
        a.step();
        stale.step();
    }
    ASSERT_NE(shown(a.pose), shown(stale.pose));
    pose_seed(stale.pose, a.pose);
    EXPECT_EQ(stale.pose->SlerpStepCount, 5) << "the step count is what the step reads";
    Player seeded = {c, stale.pose, first, a.pose_no, false};
    for (int s = 0; s < 20; s++) {
        a.step();
        seeded.step();
        EXPECT_EQ(shown(seeded.pose), shown(a.pose)) << "step " << s;
    }
    pose_free(a.pose);
    pose_free(seeded.pose);
    character_free(c);
}
