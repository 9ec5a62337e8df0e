// The step records and going back over them.
#include "player/history.h"

#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "player/scene.h"
#include "player/shape.h"

// Keeps a ring of small step records and rebuilds an earlier step from them. history_init saves
// the skeleton's rotations and angles and makes record 0 of them; history_record then appends one
// record for each forward step. history_back drops the newest record and restores the one before
// it, recomputing the rotations through source_rotations, then the deformation and the two display
// lists. The viewer's globals and the skeleton are read and written in place, so a record must be
// taken once the step has updated them.
struct StepRecord {
    Motn *current_motion;
    int32_t pose_no;
    bool pose_pending;
    bool start; // the state before the first step: the stored pose
    PoseSource a, b;
    int32_t slerp_step;
};

// At 30 steps a second, about nine minutes of steps.
enum { HISTORY_DEPTH = 1 << 14 };
static StepRecord ring[HISTORY_DEPTH];
static long first_kept = 0, last_kept = 0; // ring[n % HISTORY_DEPTH] for n in first..last
static PoseSource a_source, b_source;
// Until history_init has run, slot 0 holds no state, so history_record moves first_kept to 1 and
// history_back stops there.
static bool have_start = false;

// The skeleton as the start-up left it.
static Quaternion *start_a, *start_b;
static LimbAngle *start_angles;
// No limb count equals -1, so history_back refuses before history_init has run.
static int32_t start_limbs = -1;

// A request for 0 bytes becomes 1, because realloc may return null for size 0 and that would be
// taken for a failure. A null old makes it a plain allocation, so history_init can be run again
// and reuse its buffers.
static void *keep_alloc(void *old, size_t bytes)
{
    void *p = realloc(old, bytes ? bytes : 1);
    FATAL_IF(!p, "malloc(%u) failed", (unsigned)bytes);
    return p;
}

void history_init(void)
{
    const int32_t limbs = sktr->skel->LimbCount;
    const size_t rotations = (size_t)limbs * sizeof(Quaternion);
    start_a = (Quaternion *)keep_alloc(start_a, rotations);
    start_b = (Quaternion *)keep_alloc(start_b, rotations);
    start_angles = (LimbAngle *)keep_alloc(start_angles, (size_t)limbs * sizeof(LimbAngle));
    memcpy(start_a, sktr->AQuaternionList, rotations);
    memcpy(start_b, sktr->BQuaternionList, rotations);
    for (int32_t i = 0; i < limbs; i++) start_angles[i] = sktr->skel->LimbList[i].PoseAngle;
    start_limbs = limbs;

    a_source = b_source = PoseSource{nullptr, 0};
    first_kept = last_kept = 0;
    ring[0] = StepRecord{current_motion, pose_no, pose_pending, true, a_source, b_source, sktr->SlerpStep};
    have_start = true;
}

void history_transition(PoseSource *from, PoseSource *to)
{
    *from = a_source;
    *to = b_source;
}

void history_record(PoseSource from, PoseSource to)
{
    a_source = from;
    b_source = to;
    last_kept++;
    // With 16384 slots, step 16384 lands on slot 0 and overwrites the start, so first_kept becomes
    // 1.
    if (last_kept - first_kept >= HISTORY_DEPTH) first_kept = last_kept - HISTORY_DEPTH + 1;
    if (!have_start && first_kept == 0) first_kept = 1; // no start to go back to
    ring[last_kept % HISTORY_DEPTH] =
        StepRecord{current_motion, pose_no, pose_pending, false, a_source, b_source, sktr->SlerpStep};
}

// The rotations of source into dest, through the limbs' PoseAngle and
// BQuaternionList as motn_start_pose computes them.
static void source_rotations(PoseSource source, Quaternion *dest)
{
    const size_t rotations = (size_t)sktr->skel->LimbCount * sizeof(Quaternion);
    if (!source.motion) {
        memcpy(dest, start_b, rotations);
        return;
    }
    motn_apply(source.motion, sktr, source.pose);
    skel_pose_quaternions(sktr);
    // When dest is BQuaternionList itself the result is already in place, and memcpy must not be
    // given overlapping ranges.
    if (dest != sktr->BQuaternionList) memcpy(dest, sktr->BQuaternionList, rotations);
}

bool history_back(void)
{
    // The saved start arrays are sized for start_limbs, so another limb count would copy past
    // their end.
    if (last_kept <= first_kept || start_limbs != sktr->skel->LimbCount) return false;
    last_kept--;
    const StepRecord &r = ring[last_kept % HISTORY_DEPTH];
    current_motion = r.current_motion;
    pose_no = r.pose_no;
    pose_pending = r.pose_pending;
    a_source = r.a;
    b_source = r.b;
    const size_t rotations = (size_t)sktr->skel->LimbCount * sizeof(Quaternion);
    if (r.start) {
        memcpy(sktr->AQuaternionList, start_a, rotations);
        memcpy(sktr->BQuaternionList, start_b, rotations);
        for (int32_t i = 0; i < start_limbs; i++) sktr->skel->LimbList[i].PoseAngle = start_angles[i];
        sktr->SlerpStep = r.slerp_step;
        skel_deform_from_angles(sktr, retr, sntr);
    } else {
        // A comes before B: computing A goes through BQuaternionList and would overwrite a B
        // already restored.
        source_rotations(r.a, sktr->AQuaternionList);
        source_rotations(r.b, sktr->BQuaternionList);
        if (r.slerp_step == 1) {
            // The step reached its pose and started the next transition from it.
            memcpy(sktr->ItrpQuaternionList, sktr->AQuaternionList, rotations);
            sktr->SlerpStep = 1;
        } else {
            // Set one lower because motn_next makes the step again: a record of 3 starts from 2.
            sktr->SlerpStep = r.slerp_step - 1;
            motn_next(sktr);
        }
        skel_deform(sktr, retr, sntr);
    }
    shape_list(list_base + LIST_SHAPE, retr);
    skeleton_list(list_base + LIST_SKELETON, sktr);
    return true;
}

long history_steps(void)
{
    // It rises and falls by one with each step and is not reduced when old records drop out of the
    // ring.
    return last_kept;
}
