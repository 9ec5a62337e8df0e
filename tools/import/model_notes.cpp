// The report's lines on what the model holds that the files cannot: node
// scales that are baked or lost, and the cameras, lights and morph targets
// that are not imported.
#include <math.h>
#include <stdio.h>

#include <string>

#include "tools/import/import_stages.h"

// The scale of a node's own transform (its matrix's column lengths).
static DVec3 node_scale(const NodePose &p)
{
    if (!p.has_matrix) return p.s;
    const double *m = p.matrix.m;
    return DVec3{sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]), sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]),
                 sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10])};
}

static std::string node_name(const tinygltf::Model &g, int node)
{
    return g.nodes[node].name.empty() ? "node " + std::to_string(node) : "node " + g.nodes[node].name;
}

// What a node's scale becomes. A scale above the skeleton or on a rigid
// mesh's node is in where the vertices are placed; a non-uniform one above
// joints that turn still stretches their poses, which limbs (they only turn)
// cannot; on a joint, the limb cannot follow it at all.
static const char *scale_fate(const Importer *im, int node, bool uniform, const std::vector<char> &above_turning)
{
    bool joint = im->joint_of_node[node] >= 0 && !im->rigid_joint[node];
    if (joint) return "its limb only turns, so what it stretches shows in the vertex error";
    if (!uniform && above_turning[node])
        return "baked into the mesh; the limbs below it only turn, so what it stretches in their poses shows in the "
               "vertex error";
    return "baked into the mesh";
}

static void scale_notes(Importer *im)
{
    const Model &model = *im->model;
    int n = (int)model.g.nodes.size();
    std::vector<char> placing(n, 0), above_turning(n, 0);
    for (const GltfVertex &v : im->vertices) {
        int from = v.skin >= 0 ? im->joints[im->skins[v.skin].joint[0]] : v.node;
        for (int p = from; p >= 0 && !placing[p]; p = model.parent[p]) placing[p] = 1;
    }
    if (!model.g.animations.empty())
        for (int joint : im->joints)
            for (int p = model.parent[joint]; p >= 0 && !above_turning[p]; p = model.parent[p]) above_turning[p] = 1;
    for (int node = 0; node < n; node++) {
        DVec3 s = node_scale(im->node_rest[node]);
        double lo = std::min(s.x, std::min(s.y, s.z)), hi = std::max(s.x, std::max(s.y, s.z));
        bool uniform = !(hi - lo > 1e-6 * hi), joint = im->joint_of_node[node] >= 0 && !im->rigid_joint[node];
        // A uniform scale on a joint is left to the figures; one elsewhere
        // (a model in centimetres under a node scaled 0.01) is named.
        if (!placing[node] || (uniform && (joint || fabs(hi - 1) <= 1e-6))) continue;
        char line[512];
        if (uniform)
            snprintf(line, sizeof line, "%s has the scale %g: %s", node_name(model.g, node).c_str(), s.x,
                     scale_fate(im, node, true, above_turning));
        else
            snprintf(line, sizeof line, "%s has the non-uniform scale %g, %g, %g: %s", node_name(model.g, node).c_str(),
                     s.x, s.y, s.z, scale_fate(im, node, false, above_turning));
        im->result->report.notes.push_back(line);
    }
}

static void ignored_notes(Importer *im)
{
    const tinygltf::Model &g = im->model->g;
    std::vector<std::string> &notes = im->result->report.notes;
    if (!g.cameras.empty()) notes.push_back(std::to_string(g.cameras.size()) + " camera(s) not imported");
    if (!g.lights.empty()) notes.push_back(std::to_string(g.lights.size()) + " light(s) not imported");
    size_t morphed = 0;
    for (const tinygltf::Mesh &m : g.meshes)
        for (const tinygltf::Primitive &p : m.primitives) morphed += !p.targets.empty();
    if (morphed)
        notes.push_back("the morph targets of " + std::to_string(morphed) +
                        " primitive(s) not imported: their base shape is imported as it stands without them");
}

void model_notes(Importer *im)
{
    scale_notes(im);
    ignored_notes(im);
}
