// Skin file reader.
//
// Chunk  In    Size          Layout
// LINK   SKIN  2 x SkinCount i16 limb number of vertex v at 2 v; the only
//                            chunk, ending exactly where the form ends
#include "iff/skn.h"

#include <stdlib.h>

#include "lib/diag.h"
#include "lib/mem.h"

using namespace iff_id;

static constexpr IffTag SKIN = iff_tag("SKIN");
static constexpr IffTag LINK = iff_tag("LINK");

Skin *skn_read(IffStream *iff_stream)
{
    IffForm *skin = iff_init(iff_stream);
    IffTag name = iff_read_tag(skin);
    IFF_FAIL_IF(skin, name != SKIN);
    skin->tag = SKIN;
    // The form must at least hold its type before its size is charged for it.
    IFF_FAIL_IF(skin, skin->size < 4);
    skin->size -= 4;

    name = iff_read_tag(skin);
    int32_t size = iff_read_size(skin);
    IFF_FAIL_IF(skin, name != LINK);
    IFF_FAIL_IF(skin, size != skin->size - 8);
    // A form too short for the chunk header would match a negative size.
    IFF_FAIL_IF(skin, size < 0);
    iff_need(skin, size);

    Skin *Skin = (struct Skin *)mem_calloc(1, sizeof(struct Skin));
    IFF_FAIL_IF(skin, !Skin);
    // One byte at least, so that an empty list is not taken for a failure.
    Skin->SkinList = (int16_t *)mem_malloc(size ? (size_t)size : 1);
    IFF_FAIL_IF(skin, !Skin->SkinList);
    Skin->SkinCount = size / (int32_t)sizeof *Skin->SkinList;
    iff_read_block(skin, Skin->SkinList, size);

    iff_free(skin);
    return Skin;
}

void skn_free(Skin *skin)
{
    if (!skin) return;
    mem_free(skin->SkinList);
    mem_free(skin);
}
