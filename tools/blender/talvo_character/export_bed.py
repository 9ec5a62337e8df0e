# File > Export > Character (.bed): Blender's own glTF exporter writes the
# selected armature and meshes into a temporary .glb, and talvo_import makes
# the description and its four files of it. What talvo_import approximated
# (weights dropped, angle and vertex errors) is its report, shown line by
# line in Blender's info area.
import contextlib

import bpy
from bpy.props import StringProperty
from bpy_extras.io_utils import ExportHelper

from .commands import CommandError, command_run, number_text, operator_run, pose_time_property, scale_property


@contextlib.contextmanager
def armatures_at_rest(objects):
    """Each armature in its rest pose for the moment, its active action kept
    on a track of its own meanwhile."""
    # Blender's glTF exporter places an object parented to a bone from the
    # pose of the moment, but its joints' rest from the bind pose: only at
    # rest do the two agree (else the demo's laces come back 22 mm off).
    saved = []
    for armature in (o for o in objects if o.type == 'ARMATURE'):
        animation = armature.animation_data
        action, track = animation.action if animation else None, None
        if action and not any(s.action == action for t in animation.nla_tracks for s in t.strips):
            track = animation.nla_tracks.new()
            track.name = action.name
            track.strips.new(action.name, int(action.frame_range[0]), action)
        if animation:
            animation.action = None
        pose = [(b, b.matrix_basis.copy()) for b in armature.pose.bones]
        for b, _ in pose:
            b.matrix_basis.identity()
        saved.append((animation, action, track, pose))
    bpy.context.view_layer.update()
    try:
        yield
    finally:
        for animation, action, track, pose in saved:
            for b, matrix in pose:
                b.matrix_basis = matrix
            if track:
                animation.nla_tracks.remove(track)
            if animation:
                animation.action = action
        bpy.context.view_layer.update()


def gltf_export(context, path, objects):
    """Writes the objects (and nothing else) with Blender's glTF exporter."""
    # The objects are told apart by hiding the others for the moment rather
    # than by the exporter's selection option: with that option it also
    # bakes an animation for every object parented to a bone (in case its
    # armature were left out), which talvo_import would take for motions.
    others = [o for o in context.view_layer.objects if o not in objects and o.visible_get()]
    for o in others:
        o.hide_set(True)
    try:
        with armatures_at_rest(objects):
            bpy.ops.export_scene.gltf(
                filepath=path, export_format='GLB', use_visible=True,
                export_skins=True, export_animations=True, export_yup=True,
                # Every action over its own frames, not cut to the scene's range.
                export_frame_range=False, export_nla_strips=True,
                # Loose edges are the lines; the joints' extras (the limb
                # lengths an export records) go back out with them.
                use_mesh_edges=True, export_extras=True, export_cameras=False, export_lights=False)
    except (AttributeError, RuntimeError) as error:
        raise CommandError(f"Blender's glTF exporter: {error}") from None
    finally:
        for o in others:
            o.hide_set(False)


class ExportCharacter(bpy.types.Operator, ExportHelper):
    """Export the selected armature and meshes as a character description and its four files"""
    bl_idname = "export_scene.talvo_character"
    bl_label = "Export Character"
    bl_options = {'PRESET'}

    filename_ext = ".bed"
    filter_glob: StringProperty(default="*.bed", options={'HIDDEN'})
    scale: scale_property("talvo_import")
    pose_time: pose_time_property("Seconds from one pose to the next when sampling the actions (talvo_import -t)")

    def execute(self, context):
        objects = list(context.selected_objects)
        if not any(o.type == 'ARMATURE' for o in objects):
            self.report({'ERROR'}, "select the armature and the meshes it deforms")
            return {'CANCELLED'}

        def work(bed, name, glb):
            gltf_export(context, glb, objects)
            return command_run(context, "talvo_import", [
                glb, bed, "--scale", number_text(self.scale), "-t", number_text(self.pose_time)])

        report = operator_run(self, "talvo_export_", work)
        if report is None:
            return {'CANCELLED'}
        for line in report.splitlines():
            if line.strip():
                self.report({'INFO'}, line.strip())
        return {'FINISHED'}
