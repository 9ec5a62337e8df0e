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

import numpy

# Debian's Blender 3.4 glTF add-on still reads numpy.bool.
numpy.bool = bool

import bpy


def scene_empty():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    return bpy.context.scene


def column_mesh(unit):
    """Rings of 8 vertices every tenth of the height up to 1 m (in unit
    metres a Blender unit), quads between them, capped."""
    sides, rings = 8, 10
    verts = [(0.1 * math.cos(2 * math.pi * i / sides) / unit, 0.1 * math.sin(2 * math.pi * i / sides) / unit,
              j / rings / unit) for j in range(rings + 1) for i in range(sides)]
    faces = [(j * sides + i, j * sides + (i + 1) % sides, (j + 1) * sides + (i + 1) % sides,
              (j + 1) * sides + i) for j in range(rings) for i in range(sides)]
    faces += [tuple(range(sides - 1, -1, -1)), tuple(rings * sides + i for i in range(sides))]
    mesh = bpy.data.meshes.new("column")
    mesh.from_pydata(verts, [], faces)
    return mesh


def rig_build(unit=1.0, scale=(1, 1, 1)):
    scene = scene_empty()
    armature = bpy.data.objects.new("Armature", bpy.data.armatures.new("Armature"))
    scene.collection.objects.link(armature)
    bpy.context.view_layer.objects.active = armature
    bpy.ops.object.mode_set(mode='EDIT')
    parent = None
    for name, low, high in (("base", 0.0, 0.4), ("middle", 0.4, 0.7), ("top", 0.7, 1.0)):
        bone = armature.data.edit_bones.new(name)
        bone.head, bone.tail = (0, 0, low / unit), (0, 0, high / unit)
        bone.parent, bone.use_connect = parent, parent is not None
        parent = bone
    bpy.ops.object.mode_set(mode='OBJECT')
    column = bpy.data.objects.new("column", column_mesh(unit))
    scene.collection.objects.link(column)
    column.select_set(True)
    armature.select_set(True)
    bpy.ops.object.parent_set(type='ARMATURE_AUTO')
    armature.scale = scale

    # Two actions of euler keys at frames 0, 12 and 24, each on a track of
    # its own.
    armature.animation_data_create()
    for name, bones in (("bend", {"middle": (0, 40), "top": (0, 30)}),
                        ("twist", {"base": (2, 60), "top": (1, -35)})):
        action = bpy.data.actions.new(name)
        armature.animation_data.action = action
        for frame, share in ((0, 0), (12, 1), (24, 0)):
            for bone, (axis, degrees) in bones.items():
                pose_bone = armature.pose.bones[bone]
                pose_bone.rotation_mode = 'XYZ'
                angles = [0.0, 0.0, 0.0]
                angles[axis] = math.radians(degrees * share)
                pose_bone.rotation_euler = angles
                pose_bone.keyframe_insert("rotation_euler", frame=frame)
        track = armature.animation_data.nla_tracks.new()
        track.name = name
        track.strips.new(name, 0, action)
        armature.animation_data.action = None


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
