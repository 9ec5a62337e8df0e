// Skeleton file reader.
//
// Chunk  In    Size          Layout
// VERS   SKEL  2             i16 version, must be 2
// LIMB   SKEL  39 x LimbCount exactly once; Limb records (pad after an odd size):
//                              0 unused[9]    9 i16 Parent (-1 root, else an earlier limb)
//                             11 SkelAngle X, Y, Z at 11, 13, 15 (1/256 turn)
//                             17 PoseAngle X, Y, Z at 17, 19, 21
//                             23 i32 Length  27 i32 Offset x, y, z
// LOCK   SKEL  any           skipped (pad)
// SENS   SKEL  any           skipped (pad)
#include "iff/skl.h"

#include <stdio.h>
#include <stdlib.h>

#include "lib/diag.h"
#include "lib/mem.h"

using namespace iff_id;

static constexpr IffTag SKEL = iff_tag("SKEL");
static constexpr IffTag VERS = iff_tag("VERS");
static constexpr IffTag LIMB = iff_tag("LIMB");
static constexpr IffTag LOCK = iff_tag("LOCK");
static constexpr IffTag SENS = iff_tag("SENS");

static void skl_check_parents(IffForm *skel, const Skeleton *Skeleton);

Skeleton *skl_read(IffStream *iff_stream)
{
    IffForm *skel = iff_init(iff_stream);
    Skeleton *Skeleton = (struct Skeleton *)mem_calloc(1, sizeof(struct Skeleton));
    IffTag name = iff_read_tag(skel);
    IFF_FAIL_IF(skel, !Skeleton);
    IFF_FAIL_IF(skel, name != SKEL);
    skel->tag = SKEL;
    IFF_FAIL_IF(skel, skel->size < 4);
    skel->size -= 4;

    int GotLimbs = 0;
    while (skel->size != 0) {
        IffTag tag = iff_read_tag(skel);
        int32_t size = iff_read_size(skel);
        switch (tag) {
        case LOCK:
        case SENS:
            IFF_FAIL_IF(skel, size < 0);
            iff_skip(skel, size);
            iff_pad(skel);
            break;
        case VERS: {
            // A longer chunk would leave the stream out of step with the level.
            IFF_FAIL_IF(skel, size != 2);
            int16_t version = iff_read_short(skel);
            IFF_FAIL_IF(skel, version != 2);
            break;
        }
        case LIMB:
            IFF_FAIL_IF(skel, GotLimbs == 1);
            IFF_FAIL_IF(skel, size < 0);
            iff_need(skel, size);
            Skeleton->LimbCount = size / (int32_t)sizeof(Limb);
            Skeleton->LimbList = (Limb *)mem_malloc(size ? (size_t)size : 1);
            IFF_FAIL_IF(skel, !Skeleton->LimbList);
            iff_read_block(skel, Skeleton->LimbList, size);
            skl_check_parents(skel, Skeleton);
            iff_pad(skel);
            GotLimbs = 1;
            break;
        default:
            IFF_UNKNOWN(skel, tag);
        }
        skel->size -= size + 8;
        IFF_FAIL_IF(skel, skel->size < 0);
    }
    IFF_FAIL_IF(skel, GotLimbs != 1);

    iff_free(skel);
    return Skeleton;
}

// Every walk over the limbs goes forward, parents before children: a root
// is -1, every other parent an earlier limb.
static void skl_check_parents(IffForm *skel, const Skeleton *Skeleton)
{
    for (int32_t LimbNo = 0; LimbNo < Skeleton->LimbCount; LimbNo++) {
        int16_t Parent = Skeleton->LimbList[LimbNo].Parent;
        IFF_FAIL_IF(skel, Parent < -1);
        IFF_FAIL_IF(skel, Parent >= LimbNo);
    }
}

void skl_free(Skeleton *skeleton)
{
    if (!skeleton) return;
    mem_free(skeleton->LimbList);
    mem_free(skeleton);
}
