// The inspector's walk of a character's files, apart from its command line
// so that a fuzz target can run it on damaged files.
#include "tools/inspect/inspect_walk.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <map>
#include <string>
#include <vector>

#include "iff/eor.h"
#include "iff/mtn.h"
#include "iff/skl.h"
#include "iff/skn.h"
#include "lib/character.h"
#include "lib/diag.h"
#include "lib/strm.h"
#include "tools/inspect/tree.h"

// ---- summaries of what the readers made of a file

static void summary_real(FILE *out, const Real *real)
{
    fprintf(out, "shape \"%s\": %d vertices, %d line faces, %d triangle faces, %d quad faces\n", real->Name,
           real->VertexCount, real->LineFaceCount, real->TrisFaceCount, real->QuadFaceCount);
    fprintf(out, "  %d triangle maps, %d quad maps, %d textures\n", real->TrisMapCount, real->QuadMapCount,
           real->TextureCount);
    if (real->VertexCount > 0) {
        Vertex lo = real->VertexList[0], hi = lo;
        for (int32_t i = 1; i < real->VertexCount; i++) {
            const Vertex &v = real->VertexList[i];
            lo.x = v.x < lo.x ? v.x : lo.x, lo.y = v.y < lo.y ? v.y : lo.y, lo.z = v.z < lo.z ? v.z : lo.z;
            hi.x = v.x > hi.x ? v.x : hi.x, hi.y = v.y > hi.y ? v.y : hi.y, hi.z = v.z > hi.z ? v.z : hi.z;
        }
        fprintf(out, "  bounds (%d, %d, %d) to (%d, %d, %d)\n", lo.x, lo.y, lo.z, hi.x, hi.y, hi.z);
    }
    for (int32_t i = 0; i < real->TextureCount; i++) {
        const Texture &t = real->TextureList[i];
        fprintf(out, "  texture %d \"%s\" %d x %d\n", i, t.name, t.width, t.height);
    }
}

static void summary_skel(FILE *out, const Skeleton *skel)
{
    fprintf(out, "skeleton: %d limbs\n", skel->LimbCount);
    // Depth-first from each root, children in list order; parents come
    // before their children in the list, so a stack of pending limbs will do.
    std::vector<int32_t> stack, depth(skel->LimbCount, 0);
    for (int32_t root = skel->LimbCount - 1; root >= 0; root--)
        if (skel->LimbList[root].Parent < 0) stack.push_back(root);
    while (!stack.empty()) {
        int32_t i = stack.back();
        stack.pop_back();
        const Limb &l = skel->LimbList[i];
        fprintf(out, "  %*slimb %d", 2 * depth[i], "", i);
        if (l.Parent < 0)
            fprintf(out, " root");
        else
            fprintf(out, " length %d offset (%d, %d, %d) rest (%u, %u, %u)", l.Length, l.Offset.x, l.Offset.y, l.Offset.z,
                   l.SkelAngle.X, l.SkelAngle.Y, l.SkelAngle.Z);
        fprintf(out, " pose (%u, %u, %u)\n", l.PoseAngle.X, l.PoseAngle.Y, l.PoseAngle.Z);
        for (int32_t child = skel->LimbCount - 1; child > i; child--)
            if (skel->LimbList[child].Parent == i) {
                depth[child] = depth[i] + 1;
                stack.push_back(child);
            }
    }
}

static void summary_skin(FILE *out, const Skin *skin)
{
    fprintf(out, "skin: %d vertices bound\n", skin->SkinCount);
    if (skin->SkinCount == 0) return;
    // One pass: a hostile skin may spread its vertices over every limb
    // number a 16-bit entry can hold.
    std::map<int32_t, int32_t> bound;
    for (int32_t v = 0; v < skin->SkinCount; v++) bound[skin->SkinList[v]]++;
    for (const auto &[limb, n] : bound) fprintf(out, "  limb %d: %d vertices\n", limb, n);
}

static void summary_motn(FILE *out, const Motn *head)
{
    int32_t count = 0;
    for (const Motn *m = head->next; m; m = m->next) count++;
    fprintf(out, "motions: %d, in the viewer's order (the last in the file first)\n", count);
    for (const Motn *m = head->next; m; m = m->next)
        fprintf(out, "  \"%.77s\" %d limbs, %d poses\n", m->motn.Name, m->motn.LimbCount, m->motn.PoseCount);
}

// ---- one file

// Prints the file's tree, then reads it with the reader of its form type, or
// of expected when the file stands in a character description's slot (so
// that a file of another type draws the viewer's own report).
void inspect_iff(FILE *out, const char *path, const char *expected)
{
    IffStream *s = stream_init(path);
    fprintf(out, "%s: %d bytes\n", path, s->handle->size);
    tree_print(out, s->handle->data, s->handle->size);
    char type[5] = {0};
    if (s->handle->size >= 12) memcpy(type, s->handle->data + 8, 4);
    if (expected) memcpy(type, expected, 4);
    fflush(out);
    if (!strcmp(type, "REAL")) summary_real(out, eor_read(s));
    else if (!strcmp(type, "SKEL")) summary_skel(out, skl_read(s));
    else if (!strcmp(type, "SKIN")) summary_skin(out, skn_read(s));
    else if (!strcmp(type, "MOTN")) summary_motn(out, mtn_read(s));
    else {
        // Not one of the four: the header check or the type check fails.
        IffForm *form = iff_init(s);
        IffTag tag = iff_read_tag(form);
        // The type's bytes come from the file: escaped as every report does.
        char text[20], condition[64];
        snprintf(condition, sizeof condition, "unknown form type %s", iff_tag_text(tag, text, false));
        iff_fail(form, condition, __FILE__, __LINE__);
    }
}

void inspect_bed(FILE *out, const char *path)
{
    Bed *bed = bed_init(path);
    fprintf(out, "%s: character description\n  SKIN %s\n  SKEL %s\n  MOTN %s\n  REAL %s\n", path, bed->skin, bed->skel,
           bed->motn, bed->real);
    const char *files[4][2] = {{bed->skin, "SKIN"}, {bed->skel, "SKEL"}, {bed->motn, "MOTN"}, {bed->real, "REAL"}};
    for (auto &file : files) {
        fprintf(out, "\n");
        inspect_iff(out, file[0], file[1]);
    }
    fflush(out);
    // The binding, as the viewer makes it at start-up: its warning or fatal
    // report comes from the same checks.
    Character *c = character_load(path);
    CharacterSummary summary;
    inspect_summary(c, &summary);
    fprintf(out, "\n");
    inspect_summary_print(out, &summary);
    character_free(c);
}

// ---- the summary of a loaded character

void inspect_summary(const Character *c, CharacterSummary *s)
{
    const Real *real = c->retr->real;
    s->shape.assign(real->Name, strnlen(real->Name, sizeof real->Name));
    s->vertices = real->VertexCount;
    s->line_faces = real->LineFaceCount;
    s->triangle_faces = real->TrisFaceCount;
    s->quad_faces = real->QuadFaceCount;
    s->textured_faces = 0;
    for (int32_t f = 0; f < c->retr->FaceCount; f++) s->textured_faces += c->retr->MapList[f].Kind != MAP_NONE;
    s->textures = real->TextureCount;
    s->limbs = c->sktr->skel->LimbCount;
    s->motions.clear();
    for (const Motn *m = c->motions ? c->motions->next : nullptr; m; m = m->next)
        s->motions.push_back({std::string(m->motn.Name, strnlen(m->motn.Name, sizeof m->motn.Name)), m->motn.PoseCount});
}

void inspect_summary_print(FILE *out, const CharacterSummary *s)
{
    fprintf(out, "character: %d vertices bound to %d limbs; %d of %d triangle and quad faces textured\n", s->vertices,
            s->limbs, s->textured_faces, s->triangle_faces + s->quad_faces);
}

bool inspect_summary_of(const char *path, CharacterSummary *summary, std::string *report)
{
    char text[1024];
    Character *c = character_try_load(path, text, sizeof text);
    *report = c ? "" : text;
    if (!c) return false;
    inspect_summary(c, summary);
    character_free(c);
    return true;
}
