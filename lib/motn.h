// Motion library: the loaded motion list, and the stepping from pose to pose.
//
// A transition goes from AQuaternionList to BQuaternionList in SlerpStepCount
// steps: motn_start_pose, then motn_next until it returns 1.
#pragma once

#include "iff/mtn.h"
#include "lib/skel.h"

// Loads the MOTN file at path and stores its motion list; returns the head node.
Motn *motn_init(const char *path);
// The stored head node (its next is the first motion).
Motn *motn_list(void);
// Makes a motion list already in memory the stored one (motn_list, motn_find).
void motn_use(Motn *head);
// Releases a motion list made by mtn_read.
void motn_free(Motn *head);

// The motion of that name nearest the end of the file; fatal if none.
Motn *motn_find(const char *name);
// Writes pose PoseNo of motn into every limb's PoseAngle; fatal if the
// skeleton has more limbs than the motion or PoseNo is not a pose of it.
void motn_apply(Motn *motn, SkelTransform *sktr, int PoseNo);
// B becomes A; pose PoseNo becomes B; SlerpStep = 1.
void motn_start_pose(Motn *motn, SkelTransform *sktr, int PoseNo);
// One interpolation step into ItrpQuaternionList; 1 when the pose is reached.
// Fatal ("slerp overflow") when called again after that.
int motn_next(SkelTransform *sktr);
