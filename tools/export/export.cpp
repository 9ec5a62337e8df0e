// talvo_export: writes a character as glTF 2.0.
//
//   talvo_export character.bed output.gltf|output.glb [-t seconds]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "lib/character.h"
#include "tools/export/gltf.h"

static const char usage_text[] =
    "usage: talvo_export character.bed output.gltf|output.glb [-t seconds]\n"
    "  writes the character in its rest pose with its skeleton, textures and one\n"
    "  animation per motion; a .gltf comes with its .bin and PNG files beside it\n"
    "  -t seconds  time from one pose to the next (default 0.1667: the viewer's\n"
    "              5 slerp steps at 30 steps a second)\n";

[[noreturn]] static void usage(const char *message, const char *argument)
{
    if (message) fprintf(stderr, message, argument);
    fputs(usage_text, stderr);
    exit(2);
}

int main(int argc, char **argv)
{
    const char *bed_path = nullptr, *out_path = nullptr;
    GltfOptions options = {GLTF_POSE_SECONDS};
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-h") || !strcmp(argv[i], "--help")) {
            fputs(usage_text, stdout);
            return 0;
        }
        if (!strcmp(argv[i], "-t")) {
            char *end = nullptr;
            double seconds = i + 1 < argc ? strtod(argv[i + 1], &end) : 0;
            if (!end || *end || !(seconds > 0) || seconds > 3600) usage("-t needs a time in seconds above 0\n", "");
            options.pose_seconds = (float)seconds;
            i++;
        } else if (argv[i][0] == '-' && argv[i][1]) {
            usage("unknown option %s\n", argv[i]);
        } else if (!bed_path) {
            bed_path = argv[i];
        } else if (!out_path) {
            out_path = argv[i];
        } else {
            usage("unknown argument %s\n", argv[i]);
        }
    }
    if (!out_path) usage(nullptr, nullptr);

    Character &character = *character_load(bed_path, 5);
    GltfAsset asset;
    gltf_build(&character, &options, &asset);
    gltf_write(&asset, out_path);
    printf("wrote %s: %d vertices, %d triangles, %d lines, %d joints, %d textures, %d animations\n", out_path,
           asset.vertex_count, asset.triangle_count, asset.line_count, character.sktr->skel->LimbCount,
           (int)asset.images.size(), asset.animation_count);
    return 0;
}
