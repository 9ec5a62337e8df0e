// talvo_export: writes a character as glTF 2.0.
//
//   talvo_export [options] character.bed output.gltf|output.glb
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "lib/character.h"
#include "tools/cli.h"
#include "tools/export/gltf.h"
#include "tools/kit/option.h"

// Turns a command line into one glTF export. The arguments fill a GltfOptions and two paths, and
// the paths are checked before the character is loaded. gltf_export then gets the loaded character
// and the options, and hands back either a GltfAsset, whose counts make the closing summary, or a
// Refusal. Warnings gathered in the asset go to stderr in both cases, so stdout carries only the
// summary line.
static const char usage_text[] =
    "usage: talvo_export [options] character.bed output.gltf|output.glb\n"
    "  writes the character in its rest pose with its skeleton, textures and one\n"
    "  animation per motion; a .glb is one file, a .gltf comes with its .bin and\n"
    "  PNG files beside it\n"
    "  --scale factor  metres per model unit (default 0.001: the model units are\n"
    "                  millimetres, and the demo figure stands 1.77 m tall)\n"
    "  -t seconds      time from one pose to the next (default 0.1667: the viewer's\n"
    "                  5 slerp steps at 30 steps a second)\n"
    "  -m name         the motion whose animation comes first, the others following\n"
    "                  in the viewer's list order (default: the one the viewer starts\n"
    "                  with, STAND_2 for a description named kep.bed, else the first\n"
    "                  of the list; root: the first of the list)\n"
    "  --unlit         flat colours as in the viewer (KHR_materials_unlit); some\n"
    "                  viewers then draw textured faces white\n"
    "  --origin where  ground (the default): the figure stands on the ground, its\n"
    "                  lowest point at height 0; model: the model's own origin (the\n"
    "                  root limbs' joint, the demo figure's hips) at glTF's origin\n"
    "  -h, --help      print this help\n"
    "  --version       print the version\n"
    "what consumers show: three.js and assimp read the skeleton, the textured mesh\n"
    "and the animations, the lines moving with their limbs, and assimp converts\n"
    "them to COLLADA; f3d 1.3.1 frames the whole figure and shows the textures'\n"
    "colours (with --unlit, textured faces white); the lengths in metres keep the\n"
    "figure inside Blender's default clipping distance\n";

static const CliTool tool = {"talvo_export", usage_text, true};

// The option's value: the next argument, which must be there.
static const char *option_value(int argc, char **argv, int *i)
{
    // The index moves only after this check, so argv[*i] still names the option in the message.
    if (*i + 1 >= argc) cli_usage_error(tool, "%s needs a value", argv[*i]);
    // Moving the caller's index makes its loop skip the value. The value is taken whatever it
    // looks like: "-m --unlit" asks for a motion called "--unlit".
    return argv[++*i];
}

// Callers use the result unchecked: text that option_real does not accept for lo to hi ends in a
// usage error naming the option and its range.
static double number_in(const char *option, const char *text, double lo, double hi)
{
    double value;
    if (option_real(text, lo, hi, &value) != OPTION_OK)
        cli_usage_error(tool, "%s needs a number from %g to %g, not %s", option, lo, hi, text);
    return value;
}

int main(int argc, char **argv)
{
    const char *bed_path = nullptr, *out_path = nullptr;
    // The origin is not listed here, so it starts from its default initialisation until --origin
    // sets it.
    GltfOptions options = {GLTF_POSE_SECONDS, GLTF_DEFAULT_SCALE, false, nullptr};
    for (int i = 1; i < argc; i++) {
        // Kept apart from argv[i], because option_value moves i while arg must go on naming the
        // option.
        const char *arg = argv[i];
        if (cli_info_option(tool, arg)) return 0;
        if (!strcmp(arg, "-t")) {
            // Not zero: every key of an animation needs a time of its own.
            options.pose_seconds =
                (float)number_in(arg, option_value(argc, argv, &i), GLTF_POSE_SECONDS_MIN, GLTF_POSE_SECONDS_MAX);
        } else if (!strcmp(arg, "--scale")) {
            options.scale = number_in(arg, option_value(argc, argv, &i), GLTF_SCALE_MIN, GLTF_SCALE_MAX);
        } else if (!strcmp(arg, "-m")) {
            options.first_motion = option_value(argc, argv, &i);
        } else if (!strcmp(arg, "--unlit")) {
            options.unlit = true;
        } else if (!strcmp(arg, "--origin")) {
            const char *where = option_value(argc, argv, &i);
            if (!strcmp(where, "ground")) options.origin = GLTF_ORIGIN_GROUND;
            else if (!strcmp(where, "model")) options.origin = GLTF_ORIGIN_MODEL;
            else cli_usage_error(tool, "--origin needs ground or model, not %s", where);
        } else if (arg[0] == '-' && arg[1]) {
            // A lone "-" has no second character, so it falls through and counts as a path.
            cli_usage_error(tool, "unknown option %s", arg);
        } else if (!bed_path) {
            // Paths are told apart by order alone, the description first and the output second;
            // options may stand before, between or after them.
            bed_path = arg;
        } else if (!out_path) {
            out_path = arg;
        } else {
            cli_usage_error(tool, "one argument too many: %s", arg);
        }
    }
    if (!bed_path) cli_usage_error(tool, "no character description given");
    if (!out_path) cli_usage_error(tool, "no output file given (.gltf or .glb)");
    size_t n = strlen(out_path);
    // The length tests keep the pointer from starting before the string: "a.GLB" has 5 characters,
    // so the comparison starts at offset 1 and matches, case being ignored.
    bool glb = n >= 4 && !strcasecmp(out_path + n - 4, ".glb"), gltf = n >= 5 && !strcasecmp(out_path + n - 5, ".gltf");
    if (!glb && !gltf) cli_usage_error(tool, "the output file must end in .gltf or .glb: %s", out_path);
    // Still null only when -m was not given. The name "root" stands for the first motion of the
    // list.
    if (!options.first_motion) options.first_motion = motn_default_name(bed_path, "root");

    Character &character = *character_load(bed_path);
    GltfAsset asset;
    Refusal error;
    bool exported = gltf_export(&character, &options, out_path, &asset, &error);
    for (const std::string &warning : asset.warnings) fprintf(stderr, "%s: %s: %s\n", tool.name, bed_path, warning.c_str());
    if (!exported) {
        // An unknown motion name is refused with no file set, so the message falls back on the
        // description's path.
        if (error.file.empty()) error.file = bed_path;
        cli_refuse(tool, error);
    }
    // The counts are of what was written, not of the shape: a quad adds two triangles, a vertex
    // used by two materials counts twice, and a line joining two limbs counts as one line though
    // its two ribbons take 12 indices.
    printf("wrote %s: %d vertices, %d triangles, %d lines, %d joints, %d textures, %d animations\n", out_path,
           asset.vertex_count, asset.triangle_count, asset.line_count, character.sktr->skel->LimbCount,
           (int)asset.images.size(), asset.animation_count);
    return 0;
}
