// Motion file reader.
//
// Chunk  In    Size                    Layout
// MOTN   MOTN  83                      MotnHeader: 0 Name (NUL within 0..76), 77 i16 LimbCount,
//                                      79 unused[2], 81 i16 PoseCount; then a pad byte
// PRLE   MOTN  18 P + packed           P delta records of 18 bytes, then packed angle runs:
//                                      c = 0..128 copies the next c bytes, c = 129..255
//                                      repeats the next byte c - 128 times; unpacked,
//                                      exactly the 3 L P bytes of the AngleList (pad)
// POSE   MOTN  P (18 + 8 L) at least   per pose: 18 delta bytes, then per limb 8 bytes
//                                      of which 0, 1, 2 are the X, Y, Z angles (pad)
// A data chunk (PRLE or POSE) belongs to the header chunk right before it;
// L and P are that header's LimbCount and PoseCount.
#include "iff/mtn.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "lib/mem.h"

using namespace iff_id;

static constexpr IffTag MOTN = iff_tag("MOTN");
static constexpr IffTag PRLE = iff_tag("PRLE");
static constexpr IffTag POSE = iff_tag("POSE");

static void mtn_check_counts(IffForm *motn, const Motn *Motion, int GotHeader, int32_t size);
static void mtn_prle(IffForm *motn, Motn *Motion, int32_t size);
static void mtn_pose(IffForm *motn, Motn *Motion, int32_t size);
static void mtn_unpack(IffForm *motn, const uint8_t *data, int64_t PackedSize, uint8_t *AngleList, int64_t AngleSize);
static Motn *mtn_push(IffForm *motn, Motn *Motion);
static void *mtn_alloc(int64_t size);

Motn *mtn_read(IffStream *iff_stream)
{
    IffForm *motn = iff_init(iff_stream);
    IffTag name = iff_read_tag(motn);
    IFF_FAIL_IF(motn, name != MOTN);
    motn->tag = MOTN;
    IFF_FAIL_IF(motn, motn->size < 4);
    motn->size -= 4;

    // The node the first header fills: the list's last node, or the head
    // node itself for a file without motions.
    Motn *Motion = mtn_push(motn, nullptr);
    int GotHeader = 0;
    while (motn->size != 0) {
        IffTag tag = iff_read_tag(motn);
        int32_t size = iff_read_size(motn);
        switch (tag) {
        case MOTN:
            IFF_FAIL_IF(motn, size != 83);
            iff_read_block(motn, &Motion->motn, sizeof Motion->motn);
            // Every user prints the name: keep it inside its 77 bytes.
            if (!memchr(Motion->motn.Name, 0, sizeof Motion->motn.Name))
                Motion->motn.Name[sizeof Motion->motn.Name - 1] = 0;
            iff_pad(motn);
            GotHeader = 1;
            break;
        case PRLE:
            mtn_check_counts(motn, Motion, GotHeader, size);
            mtn_prle(motn, Motion, size);
            Motion = mtn_push(motn, Motion);
            GotHeader = 0;
            break;
        case POSE:
            // The notice comes first, before anything about the chunk is checked.
            fprintf(stderr, "%s motion is POSE, telescopic motion will be discarded\n", Motion->motn.Name);
            mtn_check_counts(motn, Motion, GotHeader, size);
            mtn_pose(motn, Motion, size);
            Motion = mtn_push(motn, Motion);
            GotHeader = 0;
            break;
        default:
            IFF_UNKNOWN(motn, tag);
        }
        motn->size -= size + 8;
        IFF_FAIL_IF(motn, motn->size < 0);
    }

    iff_free(motn);
    return Motion;
}

// A data chunk needs its own header, with counts that size the lists.
static void mtn_check_counts(IffForm *motn, const Motn *Motion, int GotHeader, int32_t size)
{
    IFF_FAIL_IF(motn, size < 0);
    IFF_FAIL_IF(motn, !GotHeader);
    IFF_FAIL_IF(motn, Motion->motn.LimbCount < 0);
    IFF_FAIL_IF(motn, Motion->motn.PoseCount < 0);
}

// The delta records are read first, as they stand first in the chunk: a
// chunk that ends inside them is reported at that read. The bound on the
// angle list comes before its allocation, so that a few packed bytes cannot
// ask for gigabytes.
static void mtn_prle(IffForm *motn, Motn *Motion, int32_t size)
{
    int64_t L = Motion->motn.LimbCount, P = Motion->motn.PoseCount;
    int64_t DeltaSize = (int64_t)sizeof(MotnDelta) * P;
    int64_t PackedSize = size - DeltaSize;
    int64_t AngleSize = 3 * L * P;
    iff_need(motn, (int32_t)DeltaSize);
    Motion->DeltaList = (MotnDelta *)mtn_alloc(DeltaSize);
    IFF_FAIL_IF(motn, !Motion->DeltaList);
    iff_read_block(motn, Motion->DeltaList, (int32_t)DeltaSize);
    IFF_FAIL_IF(motn, PackedSize < 0);
    // Two packed bytes unpack to 127 at most: a longer list cannot be filled.
    IFF_FAIL_IF(motn, AngleSize > 64 * PackedSize);
    iff_need(motn, (int32_t)PackedSize);

    uint8_t *data = (uint8_t *)mtn_alloc(PackedSize);
    Motion->AngleList = (uint8_t *)mtn_alloc(AngleSize);
    IFF_FAIL_IF(motn, !data);
    IFF_FAIL_IF(motn, !Motion->AngleList);
    iff_read_block(motn, data, (int32_t)PackedSize);
    mtn_unpack(motn, data, PackedSize, Motion->AngleList, AngleSize);
    iff_pad(motn);
    mem_free(data);
}

// The runs must fill the list exactly: none may read past the packed bytes or
// write past the list, and the list may not be left short.
static void mtn_unpack(IffForm *motn, const uint8_t *data, int64_t PackedSize, uint8_t *AngleList, int64_t AngleSize)
{
    int64_t Packed = 0, Unpacked = 0;
    while (Packed < PackedSize) {
        int control = data[Packed++];
        if (control <= 128) {
            int count = control;
            IFF_FAIL_IF(motn, Packed + count > PackedSize);
            IFF_FAIL_IF(motn, Unpacked + count > AngleSize);
            memcpy(AngleList + Unpacked, data + Packed, (size_t)count);
            Packed += count;
            Unpacked += count;
        } else {
            int count = control - 128;
            IFF_FAIL_IF(motn, Packed + 1 > PackedSize);
            IFF_FAIL_IF(motn, Unpacked + count > AngleSize);
            memset(AngleList + Unpacked, data[Packed++], (size_t)count);
            Unpacked += count;
        }
    }
    IFF_FAIL_IF(motn, Unpacked < AngleSize);
}

static void mtn_pose(IffForm *motn, Motn *Motion, int32_t size)
{
    int64_t L = Motion->motn.LimbCount, P = Motion->motn.PoseCount;
    int64_t PoseSize = (int64_t)sizeof(MotnDelta) + 8 * L;
    IFF_FAIL_IF(motn, size < P * PoseSize);
    iff_need(motn, size);

    uint8_t *data = (uint8_t *)mtn_alloc(size);
    Motion->DeltaList = (MotnDelta *)mtn_alloc((int64_t)sizeof(MotnDelta) * P);
    Motion->AngleList = (uint8_t *)mtn_alloc(3 * L * P);
    IFF_FAIL_IF(motn, !data);
    IFF_FAIL_IF(motn, !Motion->DeltaList);
    IFF_FAIL_IF(motn, !Motion->AngleList);
    iff_read_block(motn, data, size);
    for (int64_t p = 0; p < P; p++) {
        const uint8_t *pose = data + p * PoseSize;
        memcpy(&Motion->DeltaList[p], pose, sizeof(MotnDelta));
        for (int64_t l = 0; l < L; l++) {
            const uint8_t *limb = pose + sizeof(MotnDelta) + 8 * l;
            Motion->AngleList[l * P + p] = limb[0];
            Motion->AngleList[L * P + l * P + p] = limb[1];
            Motion->AngleList[2 * L * P + l * P + p] = limb[2];
        }
    }
    mem_free(data);
    iff_pad(motn);
}

// A new empty node in front of the list; the next header fills it.
static Motn *mtn_push(IffForm *motn, Motn *Motion)
{
    struct Motn *Motn = (struct Motn *)mem_calloc(1, sizeof(struct Motn));
    IFF_FAIL_IF(motn, !Motn);
    Motn->next = Motion;
    return Motn;
}

// One byte at least, so that an empty list is not taken for a failure.
static void *mtn_alloc(int64_t size)
{
    return mem_malloc(size ? (size_t)size : 1);
}
