# File > Import > Character (.bed): talvo_export writes the character into a
# temporary .glb, and Blender's own glTF importer reads it (armature, skinned
# mesh, lines as meshes under their bones, textures packed into the .blend,
# one action per motion on NLA tracks).
import bpy
from bpy.props import StringProperty
from bpy_extras.io_utils import ImportHelper

from .commands import CommandError, command_run, number_text, operator_run, pose_time_property, scale_property


def numpy_bool_alias():
    # The glTF importer of Blender 3.4 still names numpy.bool, which numpy
    # 1.24 (Debian 12's) no longer has: without the alias every mesh import
    # fails. bool is what the alias always stood for.
    try:
        import numpy
    except ImportError:
        return
    if "bool" not in vars(numpy):
        numpy.bool = bool


def gltf_import(path):
    numpy_bool_alias()
    names = set(bpy.data.objects.keys())
    try:
        # The bind pose is the joints' own rest: guessed from the inverse
        # bind matrices instead, it would count the root node's move onto
        # the floor twice and leave the rest pose floating above it.
        bpy.ops.import_scene.gltf(filepath=path, guess_original_bind_pose=False)
    except (AttributeError, RuntimeError) as error:
        raise CommandError(f"Blender's glTF importer: {error}") from None
    return [o for o in bpy.data.objects if o.name not in names]


def character_settle(objects, name):
    """Names the armature and its actions as the character and its motions,
    and makes the scene's frame range the active motion's."""
    armature = next((o for o in objects if o.type == 'ARMATURE'), None)
    if armature is None:
        raise CommandError("Blender's glTF importer made no armature of the export")
    armature.name = name
    armature.data.name = name
    animation = armature.animation_data
    if animation is None:
        return armature
    # The importer names each action MOTION_object and each track MOTION; the
    # motion's own name is what the viewer and talvo_import use.
    for track in animation.nla_tracks:
        for strip in track.strips:
            if strip.action:
                strip.action.name = track.name
    if animation.action:
        start, end = animation.action.frame_range
        scene = bpy.context.scene
        scene.frame_start, scene.frame_end = int(round(start)), int(round(end))
        scene.frame_set(scene.frame_start)
    return armature


class ImportCharacter(bpy.types.Operator, ImportHelper):
    """Import a character description and its four files"""
    bl_idname = "import_scene.talvo_character"
    bl_label = "Import Character"
    bl_options = {'REGISTER', 'UNDO', 'PRESET'}

    filename_ext = ".bed"
    filter_glob: StringProperty(default="*.bed", options={'HIDDEN'})
    scale: scale_property("talvo_export")
    pose_time: pose_time_property("Seconds from one pose to the next (talvo_export -t)")
    motion: StringProperty(
        name="Motion", description="The motion made the active action; empty: the one the "
        "viewer starts with (talvo_export -m)", default="")

    def execute(self, context):
        arguments = ["--scale", number_text(self.scale), "-t", number_text(self.pose_time)]
        if self.motion:
            arguments += ["-m", self.motion]

        def work(bed, name, glb):
            command_run(context, "talvo_export", [bed, glb] + arguments)
            armature = character_settle(gltf_import(glb), name)
            actions = len(armature.animation_data.nla_tracks) if armature.animation_data else 0
            self.report({'INFO'}, f"imported {bed}: {len(armature.data.bones)} bones, "
                        f"{actions} actions")
            return armature

        if operator_run(self, "talvo_import_", work) is None:
            return {'CANCELLED'}
        return {'FINISHED'}
