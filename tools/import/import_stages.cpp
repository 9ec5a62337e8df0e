// glTF 2.0 import into the character records: the stages run in order, and
// a refusal of any of them turned into the failure for the caller.
#include "tools/import/gltf_import.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>

#include <algorithm>

#include "tools/import/import_stages.h"

void import_fail(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw Refusal{"", text};
}

// The skin of the first node that has both a mesh and a skin, or -1 for a
// model without skins.
static int first_skin(const Model &model)
{
    for (const tinygltf::Node &n : model.g.nodes)
        if (n.mesh >= 0 && n.skin >= 0) {
            if (n.skin >= (int)model.g.skins.size())
                import_fail("a node names the skin %d, which does not exist", n.skin);
            return n.skin;
        }
    bool meshes = false;
    for (const tinygltf::Node &n : model.g.nodes) meshes = meshes || n.mesh >= 0;
    if (!meshes) import_fail("the model has no mesh: no node holds one");
    return -1;
}

// The largest extent of the vertices' bounds, the measure of the errors.
static double figure_size(const ShapeRecords &shape)
{
    if (shape.vertices.empty()) return 0;
    int32_t lo[3], hi[3];
    const Vertex &v0 = shape.vertices[0];
    lo[0] = hi[0] = v0.x, lo[1] = hi[1] = v0.y, lo[2] = hi[2] = v0.z;
    for (const Vertex &v : shape.vertices) {
        int32_t c[3] = {v.x, v.y, v.z};
        for (int k = 0; k < 3; k++) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
    }
    double size = 0;
    for (int k = 0; k < 3; k++) size = std::max(size, (double)hi[k] - lo[k]);
    return size;
}

static void import_stages(const uint8_t *data, size_t size, const std::string &base_dir, const ImportOptions &options,
                          ImportResult *result)
{
    if (!(options.scale > 0) || !isfinite(options.scale)) import_fail("the scale %g is not above 0", options.scale);
    if (options.scale < GLTF_SCALE_MIN || options.scale > GLTF_SCALE_MAX)
        import_fail("the scale %g is not from %g to %g", options.scale, GLTF_SCALE_MIN, GLTF_SCALE_MAX);
    if (!(options.pose_seconds > 0) || !isfinite(options.pose_seconds))
        import_fail("the pose time %g is not above 0", options.pose_seconds);
    Model model;
    model_load(data, size, base_dir, options, &model);
    Importer im;
    im.model = &model;
    im.options = &options;
    im.result = result;
    im.skin_index = first_skin(model);
    skeleton_read(&im);
    mesh_read(&im);
    skeleton_build(&im);
    model_notes(&im);
    motions_build(&im);
    result->report.figure_size = figure_size(result->shape);
}

bool import_gltf(const uint8_t *data, size_t size, const std::string &base_dir, const char *name,
                 const ImportOptions &options, ImportResult *result, Refusal *failure)
{
    *result = ImportResult();
    try {
        import_stages(data, size, base_dir, options, result);
        return true;
    } catch (const Refusal &f) {
        *failure = f;
        if (failure->file.empty()) failure->file = name;
        *result = ImportResult();
        return false;
    }
}
