// The report of an import: what was written, and what was approximated.
#include <stdio.h>

#include <algorithm>

#include "tools/import/gltf_import.h"

// Prints the summary of a finished import to the given stream as plain text. It opens with what
// was written and which nodes it came from, then lists under "approximated:" where the result
// departs from the model. The figures come from the report that earlier stages such as
// motions_build filled in, so it must run after them; it only reads the result. Most lines depend
// on a counter and are left out when it is zero, while weights, angles and vertices are reported
// every time.
void import_report_print(const ImportResult &result, const char *bed_path, FILE *out)
{
    const ImportReport &r = result.report;
    const ShapeRecords &s = result.shape;
    // The pose count is the sum over the motions: two motions of 10 and 20 poses print as "2
    // motions (30 poses)".
    fprintf(
        out,
        "wrote %s: %zu vertices, %zu triangles, %zu quads, %zu lines, %zu textures, %zu limbs, %d motions (%d poses)\n",
        bed_path, s.vertices.size(), s.tris.size(), s.quads.size(), s.lines.size(), s.textures.size(),
        result.limbs.size(), r.motions, r.poses);
    if (r.static_model)
        fprintf(out, "from %d mesh node(s) of a static model, held by one limb\n", r.rigid_nodes);
    else if (r.skins == 0)
        fprintf(out, "from %d mesh node(s) without skins, each following its node as a limb\n", r.rigid_nodes);
    else
        fprintf(out,
                "from %d skinned mesh node(s) of %d skin(s) on one skeleton and %d mesh node(s) following a joint\n",
                r.skinned_nodes, r.skins, r.rigid_nodes);
    // A figure size of zero would make the percentage below divide by zero, so 1 stands in for it
    // there; the size printed is still the real one.
    double size = r.figure_size > 0 ? r.figure_size : 1;
    fprintf(out, "approximated:\n");
    if (r.shared_weights)
        fprintf(out,
                "  weights: %d of %d vertices had weight on more than one joint; each follows its heaviest, "
                "the largest weight dropped is %.3f\n",
                r.shared_weights, r.gltf_vertices, r.dropped_weight);
    else
        fprintf(out, "  weights: every vertex follows a single joint\n");
    // motion_sample records an error and its place only above 5e-4, so smaller ones leave the
    // place empty and no bracket is printed. The joined string is a temporary that lives until
    // fprintf returns, which keeps its c_str() valid.
    fprintf(out, "  angles: rest rotations within %.3f degrees, pose rotations within %.3f degrees%s%s\n",
            r.rest_angle_error, r.pose_angle_error, r.pose_angle_where.empty() ? "" : " (",
            r.pose_angle_where.empty() ? "" : (r.pose_angle_where + ")").c_str());
    // An error of 0.5 on a figure of size 200 prints as 0.250%. motion_sample clears measured_all
    // when it skips measuring a pose, and the figure then covers only the measured ones.
    fprintf(out,
            "  vertices: posed within %.2f model units of the model's own skinning, %.3f%% of the figure's size "
            "%.0f%s%s%s\n",
            r.vertex_error, 100 * r.vertex_error / size, r.figure_size, r.vertex_error_where.empty() ? "" : " (",
            r.vertex_error_where.empty() ? "" : (r.vertex_error_where + ")").c_str(),
            r.measured_all ? "" : "; not every pose was measured");
    if (r.ribbon_lines)
        fprintf(out, "  faces: %d pairs of crossed ribbons became the lines they stand for\n", r.ribbon_lines);
    // Turned quads are counted as part of the merged ones, so they are mentioned only alongside
    // them.
    if (r.quads_merged && r.quads_turned)
        fprintf(out,
                "  faces: %d triangle pairs became quads (the same two triangles); %d of them, which the other diagonal "
                "would draw otherwise, start at their second corner so that the viewer splits them along their own\n",
                r.quads_merged, r.quads_turned);
    else if (r.quads_merged)
        fprintf(out, "  faces: %d triangle pairs became quads (the same two triangles)\n", r.quads_merged);
    if (r.faces_recorded)
        fprintf(out, "  faces: in the order and with the first corners the exporter recorded (talvo_faces)\n");
    if (r.texcoords_clamped) fprintf(out, "  faces: %d texture coordinates clamped to 16 bits\n", r.texcoords_clamped);
    if (r.faces_unmapped)
        fprintf(out, "  faces: %d textured faces past the maps' face number %d are drawn untextured\n",
                r.faces_unmapped, FORMAT_MAX_MAPPED_FACES - 1);
    if (r.points_dropped) fprintf(out, "  faces: %d point primitives dropped\n", r.points_dropped);
    // The average divides the summed distance by the texel count, held to at least 1 against a
    // zero divisor.
    if (r.texel_colours_moved)
        fprintf(out,
                "  textures: %d texels moved to a palette colour, at most %.3f and on average %.4f apart in OKLab\n",
                r.texel_colours_moved, r.texel_colour_distance,
                r.texel_colour_error / (double)std::max(1L, r.texel_colour_texels));
    // Both averages run over every fitted image, not just the dithered ones. palette_fit gives an
    // undithered image equal errors, which narrows the gap: 0.02 against 0.04 and 0.03 against
    // 0.03 average 0.025 against 0.035.
    if (r.textures_dithered)
        fprintf(out,
                "  textures: %d of %d images dithered, which brings their colour seen over 3 x 3 texels nearer: "
                "%.4f apart in OKLab on average, against %.4f with the nearest colours alone\n",
                r.textures_dithered, r.textures_fitted, r.seen_error_sum / r.textures_fitted,
                r.seen_error_nearest_sum / r.textures_fitted);
    if (!r.texel_colours_moved)
        fprintf(out, "  textures: every texel is a palette colour\n");
    if (r.texels_transparent)
        fprintf(out, "  textures: %d texels below half alpha made transparent\n", r.texels_transparent);
    if (r.vertex_coloured_faces)
        fprintf(out,
                "  colours: %d faces took the mean of their vertices' colours (COLOR_0), as %d palette textures "
                "(at most %.3f apart in OKLab)\n",
                r.vertex_coloured_faces, r.vertex_colour_textures, r.vertex_colour_distance);
    if (r.vertex_colours_ignored)
        fprintf(out, "  colours: the vertex colours (COLOR_0) of %d textured primitive(s) were not imported\n",
                r.vertex_colours_ignored);
    if (r.colour_textures) fprintf(out, "  textures: %d made from untextured materials' colours\n", r.colour_textures);
    if (r.synthetic_root)
        fprintf(
            out,
            "  skeleton: a root limb at the origin was added above the root joints, which stand elsewhere or turned\n");
    // Notes keep the order they were added in. They can hold names from the model, so they go
    // through "%s", where a percent sign prints as itself.
    for (const std::string &note : r.notes) fprintf(out, "  %s\n", note.c_str());
}
