// Instances of a character in motion.
#include "lib/pose.h"

#include <string.h>

#include "lib/diag.h"
#include "lib/mem.h"

// Builds, copies and frees pose instances, each one a Pose block plus eight separately allocated
// lists. The limb and vertex counts set in pose_alloc size those lists, and pose_lists works the
// byte sizes out again from the same counts, so they must not change while the instance lives.
// Copying and freeing both walk the table from pose_lists, so a new list belongs there as well as
// in pose_alloc. Memory comes zeroed from mem_calloc and goes back through mem_free, which keeps
// the thread's open load record, if there is one, in step.
static void *pose_list(size_t bytes)
{
    // An empty list still takes one byte, so null can only mean failure.
    void *p = mem_calloc(1, bytes ? bytes : 1);
    FATAL_IF(!p, "malloc(%zu) failed", bytes);
    return p;
}

Pose *pose_alloc(int32_t limbs, int32_t vertices)
{
    Pose *pose = (Pose *)pose_list(sizeof(Pose));
    // A negative count gives empty lists instead of a huge size_t; the field keeps the raw value,
    // so pose_lists clamps it again.
    const size_t count = limbs > 0 ? (size_t)limbs : 0;
    pose->LimbCount = limbs;
    pose->VertexCount = vertices;
    pose->PoseAngleList = (LimbAngle *)pose_list(count * sizeof(LimbAngle));
    pose->AQuaternionList = (Quaternion *)pose_list(count * sizeof(Quaternion));
    pose->BQuaternionList = (Quaternion *)pose_list(count * sizeof(Quaternion));
    pose->ItrpQuaternionList = (Quaternion *)pose_list(count * sizeof(Quaternion));
    pose->TempQuaternionList = (Quaternion *)pose_list(count * sizeof(Quaternion));
    pose->LimbListS = (Vec3 *)pose_list(count * sizeof(Vec3));
    pose->LimbListE = (Vec3 *)pose_list(count * sizeof(Vec3));
    pose->VertexList = (Vec3 *)pose_list((vertices > 0 ? (size_t)vertices : 0) * sizeof(Vec3));
    return pose;
}

// The lists of an instance with their sizes, in one order for every use,
// the vertices last.
enum { POSE_LIST_COUNT = 8 };
struct PoseLists {
    void *list[POSE_LIST_COUNT];
    size_t bytes[POSE_LIST_COUNT];
};

static PoseLists pose_lists(const Pose *p)
{
    const size_t limbs = p->LimbCount > 0 ? (size_t)p->LimbCount : 0;
    const size_t vertices = p->VertexCount > 0 ? (size_t)p->VertexCount : 0;
    // With 20 limbs, each rotation list is 320 bytes and each point list 240.
    const size_t rotations = limbs * sizeof(Quaternion), points = limbs * sizeof(Vec3);
    return PoseLists{{p->PoseAngleList, p->AQuaternionList, p->BQuaternionList, p->ItrpQuaternionList,
                      p->TempQuaternionList, p->LimbListS, p->LimbListE, p->VertexList},
                     {limbs * sizeof(LimbAngle), rotations, rotations, rotations, rotations, points, points,
                      vertices * sizeof(Vec3)}};
}

Pose *pose_clone(const Pose *source)
{
    Pose *pose = pose_alloc(source->LimbCount, source->VertexCount);
    // Set here because pose_copy leaves the destination's step count alone.
    pose->SlerpStepCount = source->SlerpStepCount;
    pose_copy(pose, source);
    return pose;
}

// The first lists of source into dest (all of them, or all but the
// vertices, the last), and the interpolation position.
static void pose_copy_lists(Pose *dest, const Pose *source, int lists)
{
    // Equal counts guarantee that the source's byte sizes also fit dest's lists.
    FATAL_IF(dest->LimbCount != source->LimbCount || dest->VertexCount != source->VertexCount,
             "instance of %d limbs and %d vertices, copy of %d and %d", dest->LimbCount, dest->VertexCount,
             source->LimbCount, source->VertexCount);
    // memcpy must not be given overlapping blocks.
    if (dest == source) return;
    const PoseLists to = pose_lists(dest), from = pose_lists(source);
    for (int i = 0; i < lists; i++) memcpy(to.list[i], from.list[i], from.bytes[i]);
    dest->SlerpStep = source->SlerpStep;
}

void pose_copy(Pose *dest, const Pose *source)
{
    pose_copy_lists(dest, source, POSE_LIST_COUNT);
}

void pose_seed(Pose *dest, const Pose *source)
{
    // Copies entries 0 to 6 and stops before VertexList, entry 7.
    pose_copy_lists(dest, source, POSE_LIST_COUNT - 1);
    dest->SlerpStepCount = source->SlerpStepCount;
}

void pose_free(Pose *pose)
{
    if (!pose) return;
    // Takes the list pointers out before the block holding them is freed.
    const PoseLists lists = pose_lists(pose);
    for (void *list : lists.list) mem_free(list);
    mem_free(pose);
}
