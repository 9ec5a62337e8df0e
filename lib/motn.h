// Motion library: a character's motion list, finding a motion by name, the
// default motion of a description, and the stepping from pose to pose.
//
// Each character owns its list (Character.motions): two characters loaded
// in one process never share or overwrite one another's motions.
//
// A transition of an instance (lib/pose.h) goes from its AQuaternionList to
// its BQuaternionList in SlerpStepCount steps: motn_start_pose, then
// motn_next until it returns 1. The motions themselves are only read.
#pragma once

#include "iff/mtn.h"
#include "lib/pose.h"
#include "lib/skel.h"

// The interpolation steps from pose to pose that every program plays with
// unless told otherwise (the viewer's -i).
#define MOTN_SLERP_STEPS_DEFAULT 5

// Loads the MOTN file at path; returns the head node of its list (its next
// is the first motion), which the caller owns.
Motn *motn_init(const char *path);
// Releases every node of a motion list made by mtn_read (null is fine).
void motn_free(Motn *head);

// Whether the motion is called name: its name is compared within its 77
// bytes, terminated there or not. The one comparison of motion names.
bool motn_name_is(const Motn *m, const char *name);
// The motion of that name in the list of head nearest the end of the file
// (the first in list order); null if none, or if head is null.
Motn *motn_lookup(const Motn *head, const char *name);
// As motn_lookup, but fatal ("!motn, motion NAME not found") if none.
Motn *motn_find(const Motn *head, const char *name);
// The motion a program starts with for the description at description_path
// when requested was asked for: "STAND_2" for the default description, named
// exactly "kep.bed" (a path naming it in a folder, even ./kep.bed, is not
// that), else requested; "root" stands for the first motion of the list.
const char *motn_default_name(const char *description_path, const char *requested);
// Writes pose PoseNo of motn into the instance's PoseAngleList; fatal if the
// skeleton has more limbs than the motion or PoseNo is not a pose of it.
void motn_apply(const Motn *motn, Pose *pose, int PoseNo);
// B becomes A; pose PoseNo becomes B; SlerpStep = 1.
void motn_start_pose(const Motn *motn, Pose *pose, int PoseNo);
// One interpolation step into ItrpQuaternionList; 1 when the pose is reached.
// Fatal ("slerp overflow") when called again after that.
int motn_next(Pose *pose);
