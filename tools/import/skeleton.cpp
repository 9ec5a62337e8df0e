// The skeleton: the skins on one joint hierarchy merged into one bind space,
// their joints as limbs in parent-first order, and the limbs' rest frames.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <set>

#include "tools/import/import_stages.h"

static SkinPart skin_part_read(const Model &model, int index)
{
    const tinygltf::Skin &skin = model.g.skins[index];
    int n = (int)model.g.nodes.size();
    if (skin.joints.empty()) import_fail("skin %d has no joints", index);
    SkinPart part;
    part.index = index;
    std::set<int> seen;
    for (int node : skin.joints) {
        if (node < 0 || node >= n) import_fail("skin %d names the joint node %d, which does not exist", index, node);
        if (!seen.insert(node).second) import_fail("skin %d names node %d twice", index, node);
        part.joint.push_back(node); // a node for now; a skeleton joint once the joints are known
    }
    part.inverse_binds.assign(skin.joints.size(), dmat4_identity());
    if (skin.inverseBindMatrices >= 0) {
        std::vector<double> m = accessor_read_as(model, skin.inverseBindMatrices, "inverse bind matrices", 16);
        if (m.size() < skin.joints.size() * 16)
            import_fail("skin %d has %zu inverse bind matrices for %zu joints", index, m.size() / 16,
                        skin.joints.size());
        for (size_t j = 0; j < skin.joints.size(); j++)
            memcpy(part.inverse_binds[j].m, &m[j * 16], 16 * sizeof(double));
    }
    DMat4 check = dmat4_identity();
    for (size_t j = 0; j < skin.joints.size(); j++)
        if (!dmat4_inverse_affine(part.inverse_binds[j], &check))
            import_fail("skin %d: joint %zu has a singular inverse bind matrix", index, j);
    part.to_common = dmat4_identity();
    return part;
}

// The skeleton: the joints of every skin on the hierarchy of the first
// skinned mesh node's skin (a model may give each part of its mesh a skin of
// its own, listing the joints that part uses), one joint per node; their
// parents among the joints, limbs in parent-first order, and where the bind
// space sits.

static bool dmat4_near(const DMat4 &a, const DMat4 &b, double tolerance)
{
    for (int i = 0; i < 16; i++)
        if (fabs(a.m[i] - b.m[i]) > tolerance) return false;
    return true;
}

// The skins on the hierarchy of the first skinned mesh node's skin: the
// trees its joints are in. Another skin belongs to it when all of its
// joints do (a model may give each part of its mesh a skin of its own,
// listing the joints that part uses).
static void skins_gather(Importer *im)
{
    const Model &model = *im->model;
    const tinygltf::Model &g = model.g;
    int n = (int)g.nodes.size();
    SkinPart first = skin_part_read(model, im->skin_index);
    std::vector<int> root = tree_roots(model);
    std::set<int> trees;
    for (int node : first.joint) trees.insert(root[node]);
    im->skin_part_of[im->skin_index] = 0;
    im->skins.push_back(first);
    std::vector<char> used(g.skins.size(), 0);
    for (const tinygltf::Node &nd : g.nodes) {
        if (nd.mesh < 0 || nd.skin < 0) continue;
        if (nd.skin >= (int)g.skins.size()) import_fail("a node names the skin %d, which does not exist", nd.skin);
        used[nd.skin] = 1;
    }
    // The mesh nodes' skins in node order, then the skins no mesh node
    // uses (the exporter's skin of every limb, joints that no vertex
    // follows among them), so that the skeleton keeps those joints too.
    std::vector<int> order;
    for (const tinygltf::Node &nd : g.nodes)
        if (nd.mesh >= 0 && nd.skin >= 0) order.push_back(nd.skin);
    for (int s = 0; s < (int)g.skins.size(); s++)
        if (!used[s]) order.push_back(s);
    for (int skin : order) {
        if (im->skin_part_of[skin] >= 0) continue;
        bool same = true;
        for (int node : g.skins[skin].joints) same = same && node >= 0 && node < n && trees.count(root[node]);
        if (!same) continue;
        im->skin_part_of[skin] = (int)im->skins.size();
        im->skins.push_back(skin_part_read(model, skin));
    }
}

// The skeleton's joints: every node some skin names, in node order, each
// with its parent joint, the nearest ancestor that is a joint.
static void joints_number(Importer *im)
{
    const Model &model = *im->model;
    int n = (int)model.g.nodes.size();
    im->joint_of_node.assign(n, -1);
    for (const SkinPart &part : im->skins)
        for (int node : part.joint) im->joint_of_node[node] = 0;
    for (int node = 0; node < n; node++)
        if (im->rigid_joint[node]) im->joint_of_node[node] = 0;
    for (int node = 0; node < n; node++)
        if (im->joint_of_node[node] >= 0) {
            im->joint_of_node[node] = (int)im->joints.size();
            im->joints.push_back(node);
        }
    size_t count = im->joints.size();
    for (SkinPart &part : im->skins)
        for (int &j : part.joint) j = im->joint_of_node[j];
    if (count > (size_t)FORMAT_MAX_LIMBS - 1)
        import_fail("the model has %zu joints, over the limit of %d limbs", count, FORMAT_MAX_LIMBS - 1);
    im->joint_parent.assign(count, -1);
    for (size_t j = 0; j < count; j++)
        for (int p = model.parent[im->joints[j]]; p >= 0; p = model.parent[p])
            if (im->joint_of_node[p] >= 0) {
                im->joint_parent[j] = im->joint_of_node[p];
                break;
            }
}

// One bind space for all: the first skin's. A skin that shares a joint with
// the skins before it is placed by that joint (should it put its other
// joints elsewhere, that shows in the vertex error), any other by where the
// stored pose puts both; a step within float rounding of none is none, so
// that skins written with one bind space keep it exactly.
static void bind_spaces_merge(Importer *im, const std::vector<DMat4> &world)
{
    size_t count = im->joints.size();
    std::vector<char> known(count, 0);
    im->inverse_binds.assign(count, dmat4_identity());
    if (im->skins.empty()) return;
    const SkinPart &base = im->skins[0];
    DMat4 base_place = dmat4_mul(world[im->joints[base.joint[0]]], base.inverse_binds[0]), check;
    if (!dmat4_inverse_affine(base_place, &check)) import_fail("the skin's bind pose is singular");
    for (SkinPart &part : im->skins) {
        DMat4 step = dmat4_identity(), inverse;
        size_t shared = 0;
        while (shared < part.joint.size() && !known[part.joint[shared]]) shared++;
        if (shared < part.joint.size()) {
            if (!dmat4_inverse_affine(im->inverse_binds[part.joint[shared]], &inverse))
                import_fail("joint node %d's inverse bind matrix is singular", im->joints[part.joint[shared]]);
            step = dmat4_mul(inverse, part.inverse_binds[shared]);
        } else {
            inverse = check;
            step = dmat4_mul(inverse, dmat4_mul(world[im->joints[part.joint[0]]], part.inverse_binds[0]));
        }
        if (!dmat4_inverse_affine(step, &inverse)) import_fail("skin %d's bind pose is singular", part.index);
        if (dmat4_near(step, dmat4_identity(), 1e-6)) step = inverse = dmat4_identity();
        part.to_common = step;
        for (size_t j = 0; j < part.joint.size(); j++) {
            int joint = part.joint[j];
            if (known[joint]) continue;
            im->inverse_binds[joint] = dmat4_mul(part.inverse_binds[j], inverse);
            known[joint] = 1;
        }
    }
}

// A skinned model's props: a mesh node without a skin that is no joint and
// under none becomes a limb of its own, with the nodes above it up to the
// skeleton's (a node above a joint stays none), so that the model keeps
// both its skinned body and its rigid parts.
static void props_find(Importer *im)
{
    const Model &model = *im->model;
    int n = (int)model.g.nodes.size();
    std::vector<char> skin_joint(n, 0), above(n, 0);
    for (const SkinPart &part : im->skins)
        for (int node : part.joint) skin_joint[node] = 1;
    for (int node = 0; node < n; node++)
        if (skin_joint[node])
            for (int p = node; p >= 0 && !above[p]; p = model.parent[p]) above[p] = 1;
    for (int node = 0; node < n; node++) {
        const tinygltf::Node &nd = model.g.nodes[node];
        if (nd.mesh < 0 || nd.skin >= 0) continue;
        bool under_joint = false;
        for (int p = node; p >= 0 && !under_joint; p = model.parent[p]) under_joint = skin_joint[p];
        if (under_joint) continue;
        for (int p = node; p >= 0 && !above[p] && !im->rigid_joint[p]; p = model.parent[p]) im->rigid_joint[p] = 1;
    }
}

// Animated nodes between a skin's joints that are no joint themselves
// (a converter's helper between two bones): each becomes a limb of its own,
// so that its motion stays with it rather than only with the joints below.
static void between_nodes_find(Importer *im)
{
    const Model &model = *im->model;
    const tinygltf::Model &g = model.g;
    int n = (int)g.nodes.size();
    std::vector<char> skin_joint(n, 0), animated(n, 0), below(n, 0);
    for (const SkinPart &part : im->skins)
        for (int node : part.joint) skin_joint[node] = 1;
    for (const tinygltf::Animation &a : g.animations)
        for (const tinygltf::AnimationChannel &ch : a.channels)
            if (ch.target_node >= 0 && ch.target_node < n && ch.target_path != "weights") animated[ch.target_node] = 1;
    // below: a node with a skin joint above it.
    for (int node = 0; node < n; node++)
        for (int p = model.parent[node]; p >= 0; p = model.parent[p])
            if (skin_joint[p]) {
                below[node] = 1;
                break;
            }
    for (int node = 0; node < n; node++) {
        if (!skin_joint[node]) continue;
        for (int p = model.parent[node]; p >= 0 && !skin_joint[p]; p = model.parent[p])
            if (animated[p] && below[p]) im->rigid_joint[p] = 1;
    }
}

// A node that holds a mesh without a skin, or leads to one, in a model
// without skins: each becomes a limb that its mesh follows rigidly. When no
// animation moves any of them, the model is static: one limb holds it all.
static void rigid_nodes_find(Importer *im)
{
    const Model &model = *im->model;
    const tinygltf::Model &g = model.g;
    int n = (int)g.nodes.size();
    im->rigid_joint.assign(n, 0);
    if (im->skin_index >= 0) {
        props_find(im);
        between_nodes_find(im);
        return;
    }
    for (int node = 0; node < n; node++)
        if (g.nodes[node].mesh >= 0)
            for (int p = node; p >= 0 && !im->rigid_joint[p]; p = model.parent[p]) im->rigid_joint[p] = 1;
    bool moved = false;
    for (const tinygltf::Animation &a : g.animations)
        for (const tinygltf::AnimationChannel &ch : a.channels)
            moved = moved || (ch.target_node >= 0 && ch.target_node < n && im->rigid_joint[ch.target_node] &&
                              ch.target_path != "weights");
    if (!moved) {
        im->static_model = true;
        im->result->report.static_model = true;
        im->rigid_joint.assign(n, 0);
    }
}

// The bind space's place: the first root joint's stored pose times its
// inverse bind matrix (for a model posed in its bind pose, the same for
// every joint); the glTF world itself for a model without skins. A rigid
// joint's bind pose is where it stands.
static void bind_space_place(Importer *im, const std::vector<DMat4> &world)
{
    size_t count = im->joints.size();
    im->skeleton_place = dmat4_identity();
    DMat4 check = dmat4_identity();
    if (!im->skins.empty()) {
        size_t first_root = 0;
        while (first_root < count && (im->joint_parent[first_root] >= 0 || im->rigid_joint[im->joints[first_root]]))
            first_root++;
        im->skeleton_place = dmat4_mul(world[im->joints[first_root]], im->inverse_binds[first_root]);
        if (!dmat4_inverse_affine(im->skeleton_place, &check)) import_fail("the skin's bind pose is singular");
    }
    for (size_t j = 0; j < count; j++) {
        int node = im->joints[j];
        if (!im->rigid_joint[node]) continue;
        if (!dmat4_inverse_affine(world[node], &im->inverse_binds[j]))
            import_fail("node %d's stored pose is singular", node);
        im->inverse_binds[j] = dmat4_mul(im->inverse_binds[j], im->skeleton_place);
    }
    for (size_t j = 0; j < count; j++)
        if (!dmat4_inverse_affine(im->inverse_binds[j], &check))
            import_fail("joint node %d's inverse bind matrix is singular", im->joints[j]);
}

// Where the root joints stand in model space. Unturned and together at one
// point, they are the viewer's root limbs, which stay at the origin: that
// point becomes the origin (a placement above the skeleton, such as a
// translation standing the figure on the ground, is taken off the whole
// model), and true is returned. False when a root joint is turned or they
// stand apart.
static bool roots_place(Importer *im)
{
    size_t count = im->joints.size();
    bool first = true, together = true;
    DVec3 at = {0, 0, 0};
    for (size_t j = 0; j < count; j++) {
        if (im->joint_parent[j] >= 0) continue;
        DMat4 bind = dmat4_identity();
        dmat4_inverse_affine(im->inverse_binds[j], &bind);
        DMat4 f = dmat4_mul(dmat4_mul(im->to_model, im->skeleton_place), bind);
        if (dquat_angle(dmat4_rotation(f), DQuat{0, 0, 0, 1}) > 0.01) return false;
        if (first) at = dmat4_translation(f);
        together = together && dvec3_length(dvec3_sub(dmat4_translation(f), at)) <= 0.5;
        first = false;
    }
    if (!together) return false;
    if (dvec3_length(at) > 0.5) {
        DMat4 shift = dmat4_trs(dvec3_scale(at, -1), DQuat{0, 0, 0, 1}, DVec3{1, 1, 1});
        im->to_model = dmat4_mul(shift, im->to_model);
        dmat4_inverse_affine(im->to_model, &im->from_model);
        char line[256];
        snprintf(line, sizeof line,
                 "skeleton: its root stands at %.0f, %.0f, %.0f (model units): the model is moved so that it stands at "
                 "the origin, where the viewer's root limbs stay",
                 at.x, at.y, at.z);
        im->result->report.notes.push_back(line);
    }
    return true;
}

// The joints as limbs, parents first, keeping the node order where it
// allows. When every root joint sits at the origin, unturned, in model
// space, the joints map onto limbs one for one; otherwise a limb at the
// origin holds them (the viewer's root limbs never leave it).
static void limbs_order(Importer *im)
{
    size_t count = im->joints.size();
    bool roots_at_origin = roots_place(im);
    im->limb_of_joint.assign(count, -1);
    if (!roots_at_origin || count == 0) {
        im->joint_of_limb.push_back(-1);
        im->limb_parent.push_back(-1);
        im->result->report.synthetic_root = count > 0;
    }
    std::vector<int> chain;
    for (size_t j = 0; j < count; j++) {
        chain.clear();
        for (int k = (int)j; k >= 0 && im->limb_of_joint[k] < 0; k = im->joint_parent[k]) chain.push_back(k);
        for (size_t c = chain.size(); c-- > 0;) {
            int jj = chain[c];
            im->limb_of_joint[jj] = (int)im->joint_of_limb.size();
            im->joint_of_limb.push_back(jj);
            int p = im->joint_parent[jj];
            im->limb_parent.push_back(p >= 0 ? im->limb_of_joint[p] : (roots_at_origin ? -1 : 0));
        }
    }
}

void skeleton_read(Importer *im)
{
    const Model &model = *im->model;
    int n = (int)model.g.nodes.size();
    im->node_rest.clear();
    for (int i = 0; i < n; i++) im->node_rest.push_back(node_rest(model.g.nodes[i], i));
    std::vector<DMat4> world = world_matrices(model, im->node_rest);
    im->skin_part_of.assign(model.g.skins.size(), -1);
    if (im->skin_index >= 0) skins_gather(im);
    rigid_nodes_find(im);
    joints_number(im);
    bind_spaces_merge(im, world);
    bind_space_place(im, world);

    // Model space: glTF's +y up becomes +z, and units are divided by the scale.
    DMat4 k = gltf_axis_unturn_matrix(im->options->scale);
    im->to_model = k;
    im->from_model = dmat4_identity();
    dmat4_inverse_affine(k, &im->from_model);
    limbs_order(im);
    im->result->report.skins = (int)im->skins.size();
}

// Model-space frame of a joint in the bind pose.
static DMat4 joint_bind_frame(const Importer *im, int joint)
{
    DMat4 bind = dmat4_identity();
    dmat4_inverse_affine(im->inverse_binds[joint], &bind);
    return dmat4_mul(dmat4_mul(im->to_model, im->skeleton_place), bind);
}

// A joint's skinning transform in model space for the given node world
// matrices: model rest position -> model posed position.
DMat4 joint_skinning(const Importer *im, const std::vector<DMat4> &world, int joint)
{
    DMat4 place_inv = dmat4_identity();
    dmat4_inverse_affine(im->skeleton_place, &place_inv);
    return dmat4_mul(
        dmat4_mul(dmat4_mul(dmat4_mul(im->to_model, world[im->joints[joint]]), im->inverse_binds[joint]), place_inv),
        im->from_model);
}

// ---------------------------------------------------------------------------
// Limbs: rest rotations quantised to angle bytes one limb after the other,
// each against its parent as written, so that errors do not add up; offsets
// and lengths against the quantised frames.

// The length a joint node records for its limb ("extras": {"talvo_length":
// N}, in model units, as the exporter writes it; flat, since a nested object
// in a node's extras trips other programs), or -1.
static double recorded_length(const tinygltf::Node &node)
{
    if (!node.extras.IsObject() || !node.extras.Has(GLTF_EXTRAS_LENGTH)) return -1;
    const tinygltf::Value &length = node.extras.Get(GLTF_EXTRAS_LENGTH);
    if (!length.IsNumber()) return -1;
    double value = length.GetNumberAsDouble();
    return value >= 0 && value <= 2e9 ? value : -1;
}

// A limb's length: as its joint node records it; else up to a child on the
// limb's own +Y axis (0 when no child lies on it); a limb without children
// reaches the farthest of its vertices.
static double limb_length(const Importer *im, size_t i, const std::vector<int> &children,
                          const std::vector<DVec3> &target_start)
{
    int j = im->joint_of_limb[i];
    double recorded = recorded_length(im->model->g.nodes[im->joints[j]]);
    if (recorded >= 0) return recorded;
    for (int c : children) {
        DVec3 d = dquat_rotate(dquat_conj(im->rest_rotation[i]), dvec3_sub(target_start[c], im->rest_start[i]));
        if (lround(d.x) == 0 && lround(d.z) == 0 && lround(d.y) > 0) return d.y;
    }
    if (!children.empty()) return 0;
    const ImportResult *result = im->result;
    DVec3 axis = dquat_rotate(im->rest_rotation[i], DVec3{0, 1, 0});
    double length = 0;
    for (size_t v = 0; v < result->shape.vertices.size(); v++) {
        if (result->skin[v] != (int)i) continue;
        const Vertex &pv = result->shape.vertices[v];
        DVec3 at = {(double)pv.x, (double)pv.y, (double)pv.z};
        length = std::max(length, dvec3_dot(dvec3_sub(at, im->rest_start[i]), axis));
    }
    return length;
}

// A limb below a parent: its rest angle bytes against the parent as
// written, its offset from the parent's end, and its length.
static void limb_place(Importer *im, size_t i, const std::vector<int> &children,
                       const std::vector<DQuat> &target_rotation, const std::vector<DVec3> &target_start,
                       std::vector<DVec3> *rest_end, Limb *limb)
{
    ImportReport *report = &im->result->report;
    int p = im->limb_parent[i], j = im->joint_of_limb[i];
    double error;
    AngleBytes b = rotation_angle_bytes(dquat_mul(dquat_conj(im->rest_rotation[p]), target_rotation[i]), &error);
    limb_skel_angle(limb, b.x, b.y, b.z);
    im->rest_local[i] = dskel_angle_rotation(b.x, b.y, b.z);
    im->rest_rotation[i] = dquat_mul(im->rest_rotation[p], im->rest_local[i]);
    report->rest_angle_error =
        std::max(report->rest_angle_error, dquat_angle(im->rest_rotation[i], target_rotation[i]));
    DVec3 off = dquat_rotate(dquat_conj(im->rest_rotation[p]), dvec3_sub(target_start[i], (*rest_end)[p]));
    if (!(fabs(off.x) < 2e9 && fabs(off.y) < 2e9 && fabs(off.z) < 2e9))
        import_fail("joint %d lies outside the model units", j);
    limb->Offset.x = (int32_t)lround(off.x);
    limb->Offset.y = (int32_t)lround(off.y);
    limb->Offset.z = (int32_t)lround(off.z);
    DVec3 offset = {(double)limb->Offset.x, (double)limb->Offset.y, (double)limb->Offset.z};
    im->rest_start[i] = dvec3_add((*rest_end)[p], dquat_rotate(im->rest_rotation[p], offset));
    double length = limb_length(im, i, children, target_start);
    if (length > 2e9) import_fail("limb %zu is longer than the model units hold", i);
    limb->Length = (int32_t)lround(length);
    DVec3 axis = dquat_rotate(im->rest_rotation[i], DVec3{0, 1, 0});
    (*rest_end)[i] = dvec3_add(im->rest_start[i], dvec3_scale(axis, limb->Length));
}

void skeleton_build(Importer *im)
{
    const tinygltf::Model &g = im->model->g;
    ImportResult *result = im->result;
    ImportReport *report = &result->report;
    size_t count = im->joint_of_limb.size();
    std::vector<std::vector<int>> children(count);
    for (size_t i = 0; i < count; i++)
        if (im->limb_parent[i] >= 0) children[im->limb_parent[i]].push_back((int)i);
    std::vector<DQuat> target_rotation(count, DQuat{0, 0, 0, 1});
    std::vector<DVec3> target_start(count, DVec3{0, 0, 0});
    std::vector<DMat4> world = world_matrices(*im->model, im->node_rest);
    for (size_t i = 0; i < count; i++) {
        int j = im->joint_of_limb[i];
        if (j < 0) continue;
        DMat4 f = joint_bind_frame(im, j);
        if (dmat4_det3(f) < 0) {
            // A joint mirrored in its stored pose as in its bind pose (a
            // left side made from a right one) skins without a mirror: its
            // limb takes the bind frame with the joint's own x axis turned
            // about, which keeps the axis along the limb.
            if (dmat4_det3(joint_skinning(im, world, j)) < 0)
                import_fail("joint %d's bind pose is mirrored, which limbs cannot be", j);
            f = dmat4_mul(f, dmat4_trs(DVec3{0, 0, 0}, DQuat{0, 0, 0, 1}, DVec3{-1, 1, 1}));
        }
        target_rotation[i] = dmat4_rotation(f);
        target_start[i] = dmat4_translation(f);
    }
    im->rest_rotation.assign(count, DQuat{0, 0, 0, 1});
    im->rest_local.assign(count, DQuat{0, 0, 0, 1});
    im->rest_start.assign(count, DVec3{0, 0, 0});
    std::vector<DVec3> rest_end(count, DVec3{0, 0, 0});
    result->limbs.clear();
    std::set<std::string> names;
    for (size_t i = 0; i < count; i++) {
        int p = im->limb_parent[i], j = im->joint_of_limb[i];
        Limb limb = make_limb(p, 0);
        std::string name = j < 0 ? "root" : g.nodes[im->joints[j]].name;
        // Cut to the file's width and made unique: a name cut to one
        // already taken ends in a number instead.
        const size_t width = sizeof limb.Unused - 1;
        std::string cut = name.substr(0, width);
        for (int k = 2; !cut.empty() && names.count(cut); k++) {
            std::string number = std::to_string(k);
            cut = name.substr(0, width - number.size()) + number;
        }
        names.insert(cut);
        snprintf((char *)limb.Unused, sizeof limb.Unused, "%s", cut.c_str());
        if (p < 0) {
            // A root limb's rest rotation is the identity in the viewer.
            report->rest_angle_error =
                std::max(report->rest_angle_error, dquat_angle(target_rotation[i], DQuat{0, 0, 0, 1}));
        } else {
            limb_place(im, i, children[i], target_rotation, target_start, &rest_end, &limb);
        }
        result->limbs.push_back(limb);
    }
}
