// Motion library: a character's motion list, finding a motion, the default
// motion, and the stepping from pose to pose.
#include "lib/motn.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "lib/mem.h"
#include "lib/strm.h"

Motn *motn_init(const char *path)
{
    return mtn_read(stream_init(path));
}

void motn_free(Motn *head)
{
    for (Motn *node = head; node;) {
        Motn *next = node->next;
        mem_free(node->DeltaList);
        mem_free(node->AngleList);
        mem_free(node);
        node = next;
    }
}

bool motn_name_is(const Motn *m, const char *name)
{
    const size_t length = strlen(name);
    return strnlen(m->motn.Name, sizeof m->motn.Name) == length && memcmp(m->motn.Name, name, length) == 0;
}

Motn *motn_lookup(const Motn *head, const char *name)
{
    for (Motn *m = head ? head->next : nullptr; m; m = m->next)
        if (motn_name_is(m, name)) return m;
    return nullptr;
}

Motn *motn_find(const Motn *head, const char *name)
{
    Motn *motn = motn_lookup(head, name);
    FATAL_IF(!motn, "motion %s not found", name);
    return motn;
}

const char *motn_default_name(const char *description_path, const char *requested)
{
    // The default character always starts scratching its belly.
    return strcmp(description_path, "kep.bed") == 0 ? "STAND_2" : requested;
}

void motn_apply(const Motn *motn, Pose *pose, int PoseNo)
{
    const int32_t LimbCountSkel = pose->LimbCount;
    const int32_t LimbCountMotn = motn->motn.LimbCount;
    const int32_t P = motn->motn.PoseCount;
    FATAL_IF(LimbCountSkel > LimbCountMotn, "limb count in skeleton is bigger than in motion %d %d", LimbCountSkel,
             LimbCountMotn);
    FATAL_IF(PoseNo < 0 || PoseNo > motn->motn.PoseCount - 1, "pose overflow %u in %.77s", (unsigned)PoseNo,
             motn->motn.Name);

    // The planes are laid out by the motion's limb count; limbs of the
    // motion beyond the skeleton's are not read.
    LimbAngle *angles = pose->PoseAngleList;
    const uint8_t *x_plane = motn->AngleList;
    const uint8_t *y_plane = x_plane + (size_t)LimbCountMotn * P;
    const uint8_t *z_plane = y_plane + (size_t)LimbCountMotn * P;
    for (int32_t l = 0; l < LimbCountSkel; l++) angles[l].X = x_plane[(size_t)l * P + PoseNo];
    for (int32_t l = 0; l < LimbCountSkel; l++) angles[l].Y = y_plane[(size_t)l * P + PoseNo];
    for (int32_t l = 0; l < LimbCountSkel; l++) angles[l].Z = z_plane[(size_t)l * P + PoseNo];
}

void motn_start_pose(const Motn *motn, Pose *pose, int PoseNo)
{
    memcpy(pose->AQuaternionList, pose->BQuaternionList, (size_t)pose->LimbCount * sizeof(Quaternion));
    motn_apply(motn, pose, PoseNo);
    skel_pose_quaternions(pose);
    pose->SlerpStep = 1;
}

int motn_next(Pose *pose)
{
    // Named so because the report has always printed its condition so.
    Pose *const sktr = pose;
    FATAL_IF(sktr->SlerpStep > sktr->SlerpStepCount, "slerp overflow %u %u", (unsigned)sktr->SlerpStep,
             (unsigned)sktr->SlerpStepCount);
    const int32_t s = pose->SlerpStep;
    const int32_t N = pose->SlerpStepCount;
    const int32_t LimbCount = pose->LimbCount;
    // With INT32_MAX steps the count past the last one is not an i32: the
    // step stays on the pose, which a further call lands on again.
    pose->SlerpStep = s < INT32_MAX ? s + 1 : s;
    // The last step lands on the pose itself, exactly.
    if (s == N) {
        memcpy(pose->ItrpQuaternionList, pose->BQuaternionList, (size_t)LimbCount * sizeof(Quaternion));
        return 1;
    }
    const float t = (float)((double)s / N);
    const Quaternion *a = pose->AQuaternionList;
    const Quaternion *b = pose->BQuaternionList;
    Quaternion *itrp = pose->ItrpQuaternionList;
    for (int32_t i = 0; i < LimbCount; i++) {
        // The pose left at start-up is all zero, not a rotation: slerp from
        // it gives the first pose scaled by sin(t pi / 2), which turns a
        // vertex the same way but, multiplied down a deep chain for a small
        // t, underflows to zero and then to NaN. The first pose itself is
        // what each step of that transition shows.
        if (a[i].x == 0 && a[i].y == 0 && a[i].z == 0 && a[i].w == 0) itrp[i] = b[i];
        else quat_slerp(&itrp[i], &a[i], &b[i], t);
    }
    return 0;
}
