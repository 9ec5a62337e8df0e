// The motions: the animations' samplers checked once and sampled every
// pose_seconds, each pose solved into the limbs' angle bytes and measured
// against the model's own skinning.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <set>

#include "tools/import/import_stages.h"

// ---------------------------------------------------------------------------
// Animations: samplers checked once, then evaluated at any time.

struct Channel {
    int node;
    int path;          // 0 translation, 1 rotation, 2 scale
    int interpolation; // 0 linear, 1 step, 2 cubic spline
    std::vector<double> times, values;
    int width;
};

struct Animation {
    std::string name;
    std::vector<Channel> channels;
    double start, end;
};

static Animation animation_read(const Model &model, int index)
{
    const tinygltf::Animation &a = model.g.animations[index];
    Animation out;
    out.name = a.name;
    out.start = INFINITY;
    out.end = -INFINITY;
    for (size_t c = 0; c < a.channels.size(); c++) {
        const tinygltf::AnimationChannel &ch = a.channels[c];
        int path = ch.target_path == "translation" ? 0
                   : ch.target_path == "rotation"  ? 1
                   : ch.target_path == "scale"     ? 2
                                                   : -1;
        if (path < 0) continue; // morph target weights do not move the skeleton
        if (ch.target_node < 0 || ch.target_node >= (int)model.g.nodes.size())
            import_fail("animation %d, channel %zu: the target node %d does not exist", index, c, ch.target_node);
        if (ch.sampler < 0 || ch.sampler >= (int)a.samplers.size())
            import_fail("animation %d, channel %zu: the sampler %d does not exist", index, c, ch.sampler);
        const tinygltf::AnimationSampler &s = a.samplers[ch.sampler];
        Channel out_ch;
        out_ch.node = ch.target_node;
        out_ch.path = path;
        out_ch.interpolation = s.interpolation == "STEP" ? 1 : s.interpolation == "CUBICSPLINE" ? 2 : 0;
        out_ch.width = path == 1 ? 4 : 3;
        std::string what = "animation " + std::to_string(index) + " times";
        out_ch.times = accessor_read_as(model, s.input, what.c_str(), 1);
        what = "animation " + std::to_string(index) + " values";
        out_ch.values = accessor_read_as(model, s.output, what.c_str(), out_ch.width);
        size_t keys = out_ch.times.size(), per_key = out_ch.interpolation == 2 ? 3 : 1;
        if (keys == 0) import_fail("animation %d, channel %zu has no keys", index, c);
        if (out_ch.values.size() != keys * per_key * out_ch.width)
            import_fail("animation %d, channel %zu: %zu keys but %zu values", index, c, keys,
                        out_ch.values.size() / out_ch.width);
        for (size_t k = 1; k < keys; k++)
            if (!(out_ch.times[k] > out_ch.times[k - 1]))
                import_fail("animation %d, channel %zu: its times do not increase", index, c);
        out.start = std::min(out.start, out_ch.times.front());
        out.end = std::max(out.end, out_ch.times.back());
        out.channels.push_back(out_ch);
    }
    if (out.channels.empty()) out.start = out.end = 0;
    return out;
}

// The channel's value at time t: clamped to its first and last keys.
static void channel_value(const Channel &ch, double t, double *v)
{
    const std::vector<double> &times = ch.times;
    size_t keys = times.size(), w = ch.width;
    // Cubic spline keys hold in-tangent, value, out-tangent.
    auto value = [&](size_t k) { return &ch.values[(ch.interpolation == 2 ? 3 * k + 1 : k) * w]; };
    if (t <= times.front() || keys == 1) {
        memcpy(v, value(0), w * sizeof(double));
        return;
    }
    if (t >= times.back()) {
        memcpy(v, value(keys - 1), w * sizeof(double));
        return;
    }
    size_t k = (size_t)(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
    double span = times[k + 1] - times[k], u = (t - times[k]) / span;
    const double *a = value(k), *b = value(k + 1);
    if (ch.interpolation == 1) {
        memcpy(v, a, w * sizeof(double));
        return;
    }
    if (ch.interpolation == 2) {
        const double *out_tangent = &ch.values[(3 * k + 2) * w], *in_tangent = &ch.values[(3 * (k + 1)) * w];
        double u2 = u * u, u3 = u2 * u;
        for (size_t i = 0; i < w; i++)
            v[i] = (2 * u3 - 3 * u2 + 1) * a[i] + (u3 - 2 * u2 + u) * span * out_tangent[i] +
                   (-2 * u3 + 3 * u2) * b[i] + (u3 - u2) * span * in_tangent[i];
        if (w == 4) {
            DQuat q = dquat_unit(DQuat{v[0], v[1], v[2], v[3]});
            v[0] = q.x, v[1] = q.y, v[2] = q.z, v[3] = q.w;
        }
        return;
    }
    if (w == 4) {
        DQuat q = dquat_slerp(dquat_unit(DQuat{a[0], a[1], a[2], a[3]}), dquat_unit(DQuat{b[0], b[1], b[2], b[3]}), u);
        v[0] = q.x, v[1] = q.y, v[2] = q.z, v[3] = q.w;
        return;
    }
    for (size_t i = 0; i < w; i++) v[i] = a[i] + (b[i] - a[i]) * u;
}

static std::vector<NodePose> animation_pose(const std::vector<NodePose> &rest, const Animation *anim, double t)
{
    std::vector<NodePose> poses = rest;
    if (!anim) return poses;
    for (const Channel &ch : anim->channels) {
        NodePose &p = poses[ch.node];
        if (p.has_matrix) continue; // a node given by a matrix cannot be animated
        double v[4] = {0, 0, 0, 1};
        channel_value(ch, t, v);
        if (ch.path == 0)
            p.t = DVec3{v[0], v[1], v[2]};
        else if (ch.path == 1)
            p.r = dquat_unit(DQuat{v[0], v[1], v[2], v[3]});
        else
            p.s = DVec3{v[0], v[1], v[2]};
    }
    return poses;
}

// ---------------------------------------------------------------------------
// Poses: the angle bytes of every limb, and how near they come.

struct LimbPose {
    std::vector<DQuat> rotation; // T'_i
    std::vector<DVec3> start;    // S'_i
    std::vector<AngleBytes> angles;
};

// The angle bytes of every limb that pose the skeleton as the glTF's node
// world matrices do; each limb against its parent as posed by the bytes.
static LimbPose pose_solve(const Importer *im, const std::vector<DMat4> &world, double *angle_error, int *worst_limb)
{
    const std::vector<Limb> &limbs = im->result->limbs;
    size_t count = limbs.size();
    LimbPose pose;
    pose.rotation.assign(count, DQuat{0, 0, 0, 1});
    pose.angles.assign(count, AngleBytes{0, 0, 0});
    std::vector<DQuat> turn(count);
    *angle_error = 0;
    *worst_limb = -1;
    for (size_t i = 0; i < count; i++) {
        int p = limbs[i].Parent, j = im->joint_of_limb[i];
        DQuat parent = p >= 0 ? pose.rotation[p] : DQuat{0, 0, 0, 1};
        DQuat base = dquat_mul(parent, im->rest_local[i]);
        turn[i] = im->rest_local[i];
        pose.rotation[i] = base;
        if (j < 0) continue;
        // The rotation of the skinning as it moves the limb's rest frame: a
        // skinning that stretches or shears (a non-uniform scale above the
        // skeleton) then turns the limb where its own axis goes.
        DMat4 rest_frame = dmat4_trs(DVec3{0, 0, 0}, im->rest_rotation[i], DVec3{1, 1, 1});
        DQuat target = dmat4_rotation(dmat4_mul(joint_skinning(im, world, j), rest_frame));
        double error;
        AngleBytes b = rotation_angle_bytes(dquat_mul(dquat_conj(base), target), &error);
        pose.angles[i] = b;
        turn[i] = dquat_mul(im->rest_local[i], dskel_angle_rotation(b.x, b.y, b.z));
        pose.rotation[i] = dquat_mul(parent, turn[i]);
        double e = dquat_angle(pose.rotation[i], target);
        if (e > *angle_error) *angle_error = e, *worst_limb = (int)i;
    }
    // The limbs placed from those turns, as the viewer places them.
    std::vector<DSkelFrame> frames(count);
    dskel_place(limbs.data(), (int32_t)count, turn.data(), frames.data());
    pose.start.resize(count);
    for (size_t i = 0; i < count; i++) pose.rotation[i] = frames[i].rotation, pose.start[i] = frames[i].start;
    return pose;
}

// Largest distance between the viewer's posed vertices and the glTF's own
// skinning (every weight, each skin with its own inverse bind matrices; a
// mesh node under a joint as its node moves) at these node world matrices.
static double pose_vertex_error(Importer *im, const std::vector<DMat4> &world, const LimbPose &pose, long *budget)
{
    std::vector<std::vector<DMat4>> skinning(im->skins.size());
    for (size_t s = 0; s < im->skins.size(); s++) {
        const SkinPart &part = im->skins[s];
        for (size_t j = 0; j < part.joint.size(); j++)
            skinning[s].push_back(
                dmat4_mul(im->to_model, dmat4_mul(world[im->joints[part.joint[j]]], part.inverse_binds[j])));
    }
    std::map<int, DMat4> rigid;
    const ImportResult *result = im->result;
    double worst = 0;
    for (const GltfVertex &gv : im->vertices) {
        DVec3 want = {0, 0, 0};
        if (gv.skin >= 0) {
            for (int k = 0; k < gv.influences; k++)
                want =
                    dvec3_add(want, dvec3_scale(dmat4_point(skinning[gv.skin][gv.joints[k]], gv.bind), gv.weights[k]));
        } else {
            auto found = rigid.find(gv.node);
            if (found == rigid.end()) found = rigid.emplace(gv.node, dmat4_mul(im->to_model, world[gv.node])).first;
            want = dmat4_point(found->second, gv.bind);
        }
        const Vertex &iv = result->shape.vertices[gv.shape_vertex];
        int limb = result->skin[gv.shape_vertex];
        DVec3 local = dquat_rotate(dquat_conj(im->rest_rotation[limb]),
                                   dvec3_sub(DVec3{(double)iv.x, (double)iv.y, (double)iv.z}, im->rest_start[limb]));
        DVec3 got = dvec3_add(pose.start[limb], dquat_rotate(pose.rotation[limb], local));
        worst = std::max(worst, dvec3_length(dvec3_sub(got, want)));
    }
    if (*budget >= 0) *budget -= (long)im->vertices.size() + 1;
    return worst;
}

// What sampling an animation cannot keep: joints that move (limbs only
// turn), keys that do not start at 0 or end off the poses' step.
static void animation_notes(Importer *im, const Animation &anim, const std::string &name)
{
    ImportReport *report = &im->result->report;
    const tinygltf::Model &g = im->model->g;
    // Nodes that are no joint but lead to one (above the skeleton, or
    // between joints): their turns reach the limbs below through the
    // joints' skinning, their moves do not.
    std::vector<char> above(g.nodes.size(), 0);
    for (int node : im->joints)
        for (int p = im->model->parent[node]; p >= 0 && !above[p]; p = im->model->parent[p])
            if (im->joint_of_node[p] < 0) above[p] = 1;
    for (const Channel &ch : anim.channels) {
        if (ch.path != 0 || (im->joint_of_node[ch.node] < 0 && !above[ch.node])) continue;
        const DVec3 rest = im->node_rest[ch.node].t;
        double most = 0;
        for (size_t k = 0; k < ch.times.size(); k++) {
            const double *v = &ch.values[(ch.interpolation == 2 ? 3 * k + 1 : k) * 3];
            most = std::max(most, dvec3_length(dvec3_sub(DVec3{v[0], v[1], v[2]}, rest)));
        }
        // Half a model unit is the least a vertex can move.
        if (most < 0.5 * im->options->scale) continue;
        char line[512];
        snprintf(line, sizeof line,
                 "%s %s moves (translation up to %.3g in %s): limbs only turn, so the motion keeps its turns and "
                 "loses the move",
                 above[ch.node] ? "node" : "joint", g.nodes[ch.node].name.c_str(), most, name.c_str());
        report->notes.push_back(line);
    }
    double step = im->options->pose_seconds, span = anim.end - anim.start;
    bool whole = fabs(span / step - round(span / step)) < 1e-3;
    if (anim.channels.empty() || (fabs(anim.start) < 1e-6 && whole)) return;
    char line[512];
    snprintf(line, sizeof line, "%s's keys run %.2f-%.2f s, sampled from %.2f s every %.4g s%s", name.c_str(),
             anim.start, anim.end, anim.start, step, whole ? "" : ", the last pose short of the end");
    report->notes.push_back(line);
}

// The step every key of every animation falls on, from its animation's
// first key, when there is one other than the sampling's: the poses of
// these files are evenly spaced, so that step keeps every key.
static void common_step_note(Importer *im, const std::vector<Animation> &animations)
{
    std::vector<double> times;
    for (const Animation &a : animations)
        for (const Channel &ch : a.channels)
            for (double t : ch.times)
                if (t - a.start > 1e-6) times.push_back(t - a.start);
    if (times.empty()) return;
    double smallest = *std::min_element(times.begin(), times.end());
    for (int divisor = 1; divisor <= 8; divisor++) {
        double h = smallest / divisor;
        bool all = true;
        for (double t : times) all = all && fabs(t / h - round(t / h)) < 1e-3;
        if (!all) continue;
        if (fabs(h - im->options->pose_seconds) > 1e-4 * h) {
            char line[256];
            snprintf(line, sizeof line, "every key falls on a step of %.4g s: -t %.4g would keep each one as a pose", h,
                     h);
            im->result->report.notes.push_back(line);
        }
        return;
    }
}

// A motion's name: the animation's, cut to the header's 76 characters and
// told apart from the names before it.
static std::string motion_name(const Animation *anim, size_t index, std::set<std::string> *names)
{
    std::string base = anim ? anim->name : "REST";
    if (base.empty()) base = "ANIM_" + std::to_string(index);
    base = base.substr(0, 76);
    std::string name = base;
    for (int k = 2; names->count(name); k++) {
        std::string suffix = "_" + std::to_string(k);
        name = base.substr(0, 76 - suffix.size()) + suffix;
    }
    names->insert(name);
    return name;
}

// The number of poses that sample the animation (at least one).
static int motion_poses(const Importer *im, const Animation *anim, size_t index)
{
    double span = anim ? anim->end - anim->start : 0;
    // Key times are floats: an end a thousandth of a pose past a whole
    // number of poses is that number.
    double steps = ceil(span / im->options->pose_seconds - 1e-3);
    if (steps > FORMAT_MAX_POSES)
        import_fail("animation %zu lasts %g s: %g poses at %g s each, over the limit of %d", index, span, steps,
                    im->options->pose_seconds, FORMAT_MAX_POSES);
    int poses = std::max(1, (int)steps);
    size_t limbs = im->result->limbs.size();
    if ((double)poses * limbs > (double)(1 << 24))
        import_fail("animation %zu has %d poses of %zu limbs, over %d angles a plane", index, poses, limbs, 1 << 24);
    return poses;
}

// Every pose of the motion solved and measured, the worst kept in the report.
static void motion_sample(Importer *im, const Animation *anim, MotionRecord *m, long *budget)
{
    ImportReport *report = &im->result->report;
    size_t limbs = im->result->limbs.size();
    for (int p = 0; p < m->poses; p++) {
        double t = (anim ? anim->start : 0) + p * im->options->pose_seconds, error;
        int worst;
        std::vector<DMat4> w = world_matrices(*im->model, animation_pose(im->node_rest, anim, t));
        LimbPose pose = pose_solve(im, w, &error, &worst);
        for (size_t i = 0; i < limbs; i++) {
            motion_angle(*m, 0, (int)i, p) = pose.angles[i].x;
            motion_angle(*m, 1, (int)i, p) = pose.angles[i].y;
            motion_angle(*m, 2, (int)i, p) = pose.angles[i].z;
        }
        // Where the worst one is, once it is worth a look.
        if (error > report->pose_angle_error && error > 5e-4) {
            report->pose_angle_error = error;
            report->pose_angle_where =
                "motion " + m->name + " pose " + std::to_string(p) + " limb " + std::to_string(worst);
        }
        if (*budget < 0 || *budget > 0) {
            double v = pose_vertex_error(im, w, pose, budget);
            if (v > report->vertex_error && v > 5e-3) {
                report->vertex_error = v;
                report->vertex_error_where = "motion " + m->name + " pose " + std::to_string(p);
            }
        } else {
            report->measured_all = false;
        }
    }
}

// The animations that move a joint (or a node above one); the others are
// left out, each with a line in the report.
static std::vector<Animation> animations_kept(Importer *im)
{
    const Model &model = *im->model;
    int n = (int)model.g.nodes.size();
    std::vector<char> moves(n, 0);
    for (int j : im->joints)
        for (int p = j; p >= 0 && !moves[p]; p = model.parent[p]) moves[p] = 1;
    std::vector<Animation> kept;
    for (size_t a = 0; a < model.g.animations.size(); a++) {
        Animation anim = animation_read(model, (int)a);
        bool moving = false;
        for (const Channel &ch : anim.channels) moving = moving || moves[ch.node];
        if (moving) {
            kept.push_back(anim);
            continue;
        }
        std::string name = anim.name.empty() ? "ANIM_" + std::to_string(a) : anim.name;
        im->result->report.notes.push_back("animation " + name + " moves no node of the imported meshes: left out");
    }
    return kept;
}

void motions_build(Importer *im)
{
    const Model &model = *im->model;
    ImportResult *result = im->result;
    ImportReport *report = &result->report;
    size_t limbs = result->limbs.size();
    long budget = im->options->measure_budget;

    // The skeleton file's stored pose: the nodes as the model leaves them.
    std::vector<DMat4> world = world_matrices(model, im->node_rest);
    double error;
    int worst;
    LimbPose stored = pose_solve(im, world, &error, &worst);
    for (size_t i = 0; i < limbs; i++)
        limb_pose_angle(&result->limbs[i], stored.angles[i].x, stored.angles[i].y, stored.angles[i].z);

    std::vector<Animation> animations = animations_kept(im);
    std::set<std::string> names;
    std::vector<MotionRecord> motions;
    double animation_work = 0;
    size_t count = animations.empty() ? 1 : animations.size();
    for (size_t a = 0; a < count; a++) {
        const Animation *anim = animations.empty() ? nullptr : &animations[a];
        int poses = motion_poses(im, anim, a);
        std::string name = motion_name(anim, a, &names);
        if (im->options->animation_budget >= 0) {
            animation_work += (double)poses * (model.g.nodes.size() + 64 * limbs);
            if (animation_work > im->options->animation_budget)
                import_fail("the animations need more work than allowed here");
        }
        MotionRecord m = motion_record(name, (int)limbs, poses);
        if (anim) animation_notes(im, *anim, name);
        motion_sample(im, anim, &m, &budget);
        report->poses += poses;
        motions.push_back(m);
    }
    common_step_note(im, animations);
    report->motions = (int)motions.size();
    if (model.g.animations.empty())
        report->notes.push_back("the model has no animation: one motion REST holds its pose");
    // The viewer lists the motions from the file's last to its first: the
    // glTF's first animation is written last, so that it leads the list.
    result->motions.assign(motions.rbegin(), motions.rend());
}
