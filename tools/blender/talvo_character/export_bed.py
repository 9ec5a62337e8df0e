# File > Export > Character (.bed): Blender's own glTF exporter writes the
# selected armature and meshes into a temporary .glb, and talvo_import makes
# the description and its four files of it. What talvo_import approximated
# (weights dropped, angle and vertex errors) is its report, shown line by
# line in Blender's info area.
import os
import tempfile

import bpy
from bpy.props import FloatProperty, StringProperty
from bpy_extras.io_utils import ExportHelper

from .commands import CommandError, command_run, number_text


def gltf_export(path):
    try:
        bpy.ops.export_scene.gltf(
            filepath=path, export_format='GLB', use_selection=True,
            export_skins=True, export_animations=True, export_yup=True,
            # Every action over its own frames, not cut to the scene's range.
            export_frame_range=False, export_nla_strips=True,
            export_cameras=False, export_lights=False)
    except (AttributeError, RuntimeError) as error:
        raise CommandError(f"Blender's glTF exporter: {error}") from None


class ExportCharacter(bpy.types.Operator, ExportHelper):
    """Export the selected armature and meshes as a character description and its four files"""
    bl_idname = "export_scene.talvo_character"
    bl_label = "Export Character"
    bl_options = {'PRESET'}

    filename_ext = ".bed"
    filter_glob: StringProperty(default="*.bed", options={'HIDDEN'})
    scale: FloatProperty(
        name="Scale", description="Metres per model unit (talvo_import --scale)",
        default=0.001, min=1e-6, max=1e6, precision=6)
    pose_time: FloatProperty(
        name="Pose Time", description="Seconds from one pose to the next when sampling "
        "the actions (talvo_import -t)",
        default=5.0 / 30.0, min=1e-6, max=3600, precision=4)

    def execute(self, context):
        if not any(o.type == 'ARMATURE' for o in context.selected_objects):
            self.report({'ERROR'}, "select the armature and the meshes it deforms")
            return {'CANCELLED'}
        name = os.path.splitext(os.path.basename(self.filepath))[0]
        try:
            with tempfile.TemporaryDirectory(prefix="talvo_export_") as folder:
                glb = os.path.join(folder, name + ".glb")
                gltf_export(glb)
                report = command_run(context, "talvo_import", [
                    glb, self.filepath, "--scale", number_text(self.scale),
                    "-t", number_text(self.pose_time)])
        except CommandError as error:
            self.report({'ERROR'}, str(error))
            return {'CANCELLED'}
        for line in report.splitlines():
            if line.strip():
                self.report({'INFO'}, line.strip())
        return {'FINISHED'}
