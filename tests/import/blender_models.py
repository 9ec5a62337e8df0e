# Models as a Blender user makes them, written by Blender's own glTF
# exporter, for tests/import/blender_models_test.cpp to import. Runs inside
# Blender:
#
#   blender -b --factory-startup --python-exit-code 1 --python blender_models.py -- FOLDER
#
# Writes FOLDER/rig.glb (a column of three bones skinned by automatic
# weights, two actions), robot.glb (two cubes, the child turning),
# static.glb (one mesh, nothing moving), centimetres.glb (the rig in
# centimetres under an armature scaled 0.01) and stretched.glb (the rig
# under an armature scaled 1.5 along its height).
import math
import os
import sys

import bpy

# The rig is built as the add-on's tests build it.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blender"))
import blender_rig  # noqa: E402

blender_rig.numpy_bool_alias()


def scene_empty():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    return bpy.context.scene


def rig_build(unit=1.0, scale=(1, 1, 1)):
    """The rig in unit metres a Blender unit under an armature of the given
    scale, both actions on tracks of their own."""
    scene = scene_empty()
    armature, _ = blender_rig.rig_build(scene, "Armature", blender_rig.column_mesh(unit), unit)
    armature.scale = scale
    blender_rig.rig_actions(armature, on_tracks=("bend", "twist"))


def robot_build():
    """A body cube and, on top of it, a head cube parented to it that turns
    a quarter about the vertical and back."""
    scene = scene_empty()
    bpy.ops.mesh.primitive_cube_add(size=0.4, location=(0, 0, 0.2))
    body = bpy.context.object
    body.name = "body"
    bpy.ops.mesh.primitive_cube_add(size=0.2, location=(0, 0, 0.5))
    head = bpy.context.object
    head.name = "head"
    head.parent = body
    head.location = (0.1, 0, 0.3)  # off the body's axis, so turning moves it
    head.animation_data_create()
    head.animation_data.action = bpy.data.actions.new("look")
    head.rotation_mode = 'XYZ'
    for frame, degrees in ((0, 0), (12, 90), (24, 0)):
        head.rotation_euler = (0, 0, math.radians(degrees))
        head.keyframe_insert("rotation_euler", frame=frame)
    scene.frame_end = 24


def static_build():
    scene_empty()
    bpy.ops.mesh.primitive_uv_sphere_add(segments=12, ring_count=6, radius=0.3, location=(0, 0, 0.3))
    bpy.context.object.name = "ball"


def gltf_write(path):
    bpy.ops.export_scene.gltf(filepath=path, export_format='GLB', export_animations=True)


def main():
    folder = sys.argv[sys.argv.index("--") + 1]
    builds = {
        "rig": lambda: rig_build(),
        "robot": robot_build,
        "static": static_build,
        "centimetres": lambda: rig_build(unit=0.01, scale=(0.01, 0.01, 0.01)),
        "stretched": lambda: rig_build(scale=(1, 1, 1.5)),
    }
    for name, build in builds.items():
        build()
        gltf_write(os.path.join(folder, name + ".glb"))


main()
