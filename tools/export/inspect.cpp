// talvo_inspect: shows what is inside a character's files.
//
//   talvo_inspect file...
//
// For each IFF file (shape, skeleton, skin, motions) it prints the chunk
// tree, then reads the file with the viewer's own reader and prints what the
// reader made of it. A character description (.bed) shows its four paths
// and then each file in the viewer's loading order, and last the binding of
// the skin to the shape. A damaged file shows its tree up to the damage, and
// the reader's fatal report then ends the process with status 2, as in the
// viewer.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "iff/eor.h"
#include "iff/mtn.h"
#include "iff/skl.h"
#include "iff/skn.h"
#include "lib/diag.h"
#include "lib/strm.h"
#include "lib/character.h"
#include "tools/export/tree.h"

static const char usage_text[] =
    "usage: talvo_inspect file...\n"
    "  prints the chunk tree of each shape, skeleton, skin or motion file and what\n"
    "  the viewer's reader makes of it; a character description (.bed) shows its\n"
    "  four files in loading order and the skin's binding to the shape\n";

// ---- summaries of what the readers made of a file

static void summary_real(const Real *real)
{
    printf("shape \"%s\": %d vertices, %d line faces, %d triangle faces, %d quad faces\n", real->Name,
           real->VertexCount, real->LineFaceCount, real->TrisFaceCount, real->QuadFaceCount);
    printf("  %d triangle maps, %d quad maps, %d textures\n", real->TrisMapCount, real->QuadMapCount,
           real->TextureCount);
    if (real->VertexCount > 0) {
        Vertex lo = real->VertexList[0], hi = lo;
        for (int32_t i = 1; i < real->VertexCount; i++) {
            const Vertex &v = real->VertexList[i];
            lo.x = v.x < lo.x ? v.x : lo.x, lo.y = v.y < lo.y ? v.y : lo.y, lo.z = v.z < lo.z ? v.z : lo.z;
            hi.x = v.x > hi.x ? v.x : hi.x, hi.y = v.y > hi.y ? v.y : hi.y, hi.z = v.z > hi.z ? v.z : hi.z;
        }
        printf("  bounds (%d, %d, %d) to (%d, %d, %d)\n", lo.x, lo.y, lo.z, hi.x, hi.y, hi.z);
    }
    for (int32_t i = 0; i < real->TextureCount; i++) {
        const Texture &t = real->TextureList[i];
        printf("  texture %d \"%s\" %d x %d\n", i, t.name, t.width, t.height);
    }
}

static void summary_skel(const Skeleton *skel)
{
    printf("skeleton: %d limbs\n", skel->LimbCount);
    // Depth-first from each root, children in list order; parents come
    // before their children in the list, so a stack of pending limbs will do.
    std::vector<int32_t> stack, depth(skel->LimbCount, 0);
    for (int32_t root = skel->LimbCount - 1; root >= 0; root--)
        if (skel->LimbList[root].Parent < 0) stack.push_back(root);
    while (!stack.empty()) {
        int32_t i = stack.back();
        stack.pop_back();
        const Limb &l = skel->LimbList[i];
        printf("  %*slimb %d", 2 * depth[i], "", i);
        if (l.Parent < 0)
            printf(" root");
        else
            printf(" length %d offset (%d, %d, %d) rest (%u, %u, %u)", l.Length, l.Offset.x, l.Offset.y, l.Offset.z,
                   l.SkelAngle.X, l.SkelAngle.Y, l.SkelAngle.Z);
        printf(" pose (%u, %u, %u)\n", l.PoseAngle.X, l.PoseAngle.Y, l.PoseAngle.Z);
        for (int32_t child = skel->LimbCount - 1; child > i; child--)
            if (skel->LimbList[child].Parent == i) {
                depth[child] = depth[i] + 1;
                stack.push_back(child);
            }
    }
}

static void summary_skin(const Skin *skin)
{
    printf("skin: %d vertices bound\n", skin->SkinCount);
    if (skin->SkinCount == 0) return;
    int32_t lo = skin->SkinList[0], hi = lo;
    for (int32_t v = 1; v < skin->SkinCount; v++) {
        lo = skin->SkinList[v] < lo ? skin->SkinList[v] : lo;
        hi = skin->SkinList[v] > hi ? skin->SkinList[v] : hi;
    }
    for (int32_t limb = lo; limb <= hi; limb++) {
        int32_t n = 0;
        for (int32_t v = 0; v < skin->SkinCount; v++) n += skin->SkinList[v] == limb;
        if (n) printf("  limb %d: %d vertices\n", limb, n);
    }
}

static void summary_motn(const Motn *head)
{
    int32_t count = 0;
    for (const Motn *m = head->next; m; m = m->next) count++;
    printf("motions: %d, in the viewer's order (the last in the file first)\n", count);
    for (const Motn *m = head->next; m; m = m->next)
        printf("  \"%.77s\" %d limbs, %d poses\n", m->motn.Name, m->motn.LimbCount, m->motn.PoseCount);
}

// ---- one file

static bool has_suffix(const char *path, const char *suffix)
{
    size_t n = strlen(path), k = strlen(suffix);
    return n >= k && strcasecmp(path + n - k, suffix) == 0;
}

// Prints the file's tree, then reads it with the reader of its form type, or
// of expected when the file stands in a character description's slot (so
// that a file of another type draws the viewer's own report).
static void inspect_iff(const char *path, const char *expected)
{
    IffStream *s = stream_init(path);
    printf("%s: %d bytes\n", path, s->handle->size);
    tree_print(stdout, s->handle->data, s->handle->size);
    char type[5] = {0};
    if (s->handle->size >= 12) memcpy(type, s->handle->data + 8, 4);
    if (expected) memcpy(type, expected, 4);
    fflush(stdout);
    if (!strcmp(type, "REAL")) summary_real(eor_read(s));
    else if (!strcmp(type, "SKEL")) summary_skel(skl_read(s));
    else if (!strcmp(type, "SKIN")) summary_skin(skn_read(s));
    else if (!strcmp(type, "MOTN")) summary_motn(mtn_read(s));
    else {
        // Not one of the four: the header check or the type check fails.
        IffForm *form = iff_init(s);
        IffTag tag = iff_read_tag(form);
        char condition[64];
        snprintf(condition, sizeof condition, "unknown form type %c%c%c%c", tag & 0xff, tag >> 8 & 0xff,
                 tag >> 16 & 0xff, tag >> 24 & 0xff);
        iff_fail(form, condition, __FILE__, __LINE__);
    }
}

static void inspect_bed(const char *path)
{
    Bed *bed = bed_init(path);
    printf("%s: character description\n  SKIN %s\n  SKEL %s\n  MOTN %s\n  REAL %s\n", path, bed->skin, bed->skel,
           bed->motn, bed->real);
    const char *files[4][2] = {{bed->skin, "SKIN"}, {bed->skel, "SKEL"}, {bed->motn, "MOTN"}, {bed->real, "REAL"}};
    for (auto &file : files) {
        printf("\n");
        inspect_iff(file[0], file[1]);
    }
    fflush(stdout);
    // The binding, as the viewer makes it at start-up: its warning or fatal
    // report comes from the same checks.
    Character &c = *character_load(path, 5);
    int32_t mapped = 0;
    for (int32_t f = 0; f < c.retr->FaceCount; f++) mapped += c.retr->MapList[f].Kind != MAP_NONE;
    printf("\ncharacter: %d vertices bound to %d limbs; %d of %d triangle and quad faces textured\n",
           c.retr->real->VertexCount, c.sktr->skel->LimbCount, mapped, c.retr->FaceCount);
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fputs(usage_text, stderr);
        return 2;
    }
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-h") || !strcmp(argv[i], "--help")) {
            fputs(usage_text, stdout);
            return 0;
        }
    }
    for (int i = 1; i < argc; i++) {
        if (i > 1) printf("\n");
        if (has_suffix(argv[i], ".bed")) inspect_bed(argv[i]);
        else inspect_iff(argv[i], nullptr);
        fflush(stdout);
    }
    return 0;
}
