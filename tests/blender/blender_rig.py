# What the scripts the tests run inside Blender build alike: the rig, a
# column of three bones skinned by automatic weights and keyed with two
# actions (tests/blender/blender_check.py exports it through the add-on,
# tests/import/blender_models.py through Blender's own glTF exporter), and
# the numpy alias Blender's glTF add-on needs. A script finds it beside
# itself or in tests/blender:
#
#   sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blender"))
import math

import bpy

# The bones, bottom to top: name, and where head and tail stand up the
# column (metres).
BONES = (("base", 0.0, 0.4), ("middle", 0.4, 0.7), ("top", 0.7, 1.0))

# The actions: euler keys at frames 0, 12 and 24, a share 0, 1, 0 of the
# turn; per bone the axis turned about and the turn in degrees.
ACTIONS = (("bend", {"middle": (0, 40), "top": (0, 30)}),
           ("twist", {"base": (2, 60), "top": (1, -35)}))


def numpy_bool_alias():
    """Debian's Blender 3.4 glTF add-on still reads numpy.bool, which
    Debian 12's numpy no longer has. Only a script that runs the glTF add-on
    itself calls this: the character add-on sets the alias of its own, and a
    test of that add-on must not set it in its stead."""
    import numpy
    numpy.bool = bool


def column_mesh(unit=1.0):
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


def rig_build(scene, name, mesh, unit=1.0):
    """The armature (object and data named name) and the object "column"
    of mesh, parented to it with automatic weights; returns both."""
    armature = bpy.data.objects.new(name, bpy.data.armatures.new(name))
    scene.collection.objects.link(armature)
    bpy.context.view_layer.objects.active = armature
    bpy.ops.object.mode_set(mode='EDIT')
    parent = None
    for bone_name, low, high in BONES:
        bone = armature.data.edit_bones.new(bone_name)
        bone.head, bone.tail = (0, 0, low / unit), (0, 0, high / unit)
        bone.parent, bone.use_connect = parent, parent is not None
        parent = bone
    bpy.ops.object.mode_set(mode='OBJECT')
    column = bpy.data.objects.new("column", mesh)
    scene.collection.objects.link(column)
    column.select_set(True)
    armature.select_set(True)
    bpy.ops.object.parent_set(type='ARMATURE_AUTO')
    return armature, column


def rig_actions(armature, on_tracks):
    """Keys the actions; those named in on_tracks each go on a track of
    their own, and the last one left off stays the active action."""
    armature.animation_data_create()
    for name, bones in ACTIONS:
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
        if name in on_tracks:
            track = armature.animation_data.nla_tracks.new()
            track.name = name
            track.strips.new(name, 0, action)
            armature.animation_data.action = None
