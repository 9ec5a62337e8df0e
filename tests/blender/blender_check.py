# What Blender makes of the add-on and of the characters it brings in and
# out, written as JSON for tests/blender/blender_test.cpp to hold against the
# viewer. Runs inside Blender:
#
#   blender -b --factory-startup --python-exit-code 1 --python blender_check.py -- \
#       ADDON MODE OUT.json [ARGUMENTS]
#
# ADDON is the add-on's zip, installed as Blender's preferences install it,
# or a scripts folder holding addons/talvo_character, set as the
# preferences' scripts folder (the installed tree). Positions are world
# coordinates in metres, Blender's z up, three numbers a vertex.
import json
import math
import os
import sys

import bpy
import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blender_rig  # noqa: E402

ADDON = "talvo_character"


def addon_enable(source):
    if source.endswith(".zip"):
        bpy.ops.preferences.addon_install(filepath=source)
    else:
        bpy.context.preferences.filepaths.script_directory = source
        bpy.utils.refresh_script_paths()
    bpy.ops.preferences.addon_enable(module=ADDON)


def operator_error(operator, **arguments):
    """The operator's error report, or None when it finished."""
    try:
        result = operator(**arguments)
    except RuntimeError as error:
        return str(error)
    return None if result == {'FINISHED'} else f"ended {sorted(result)} without a report"


def world_positions(objects):
    depsgraph = bpy.context.evaluated_depsgraph_get()
    out = []
    for o in objects:
        evaluated = o.evaluated_get(depsgraph)
        mesh = evaluated.to_mesh()
        co = numpy.empty(3 * len(mesh.vertices), dtype=numpy.float32)
        mesh.vertices.foreach_get("co", co)
        matrix = numpy.array(evaluated.matrix_world, dtype=numpy.float64)
        points = co.reshape(-1, 3).astype(numpy.float64) @ matrix[:3, :3].T + matrix[:3, 3]
        out += points.ravel().round(8).tolist()
        evaluated.to_mesh_clear()
    return out


def vertex_bones(o):
    """Per vertex the bone it moves with most."""
    if o.parent_type == 'BONE':
        return [o.parent_bone] * len(o.data.vertices)
    names = [g.name for g in o.vertex_groups]
    return [names[max(v.groups, key=lambda g: g.weight).group] if v.groups else "" for v in o.data.vertices]


def armature_meshes(armature):
    return sorted((o for o in bpy.data.objects if o.type == 'MESH' and o.parent == armature),
                  key=lambda o: o.name)


def action_keys(armature, meshes, action, pose_time):
    """The positions at every key of the action: one every pose_time seconds."""
    fps = bpy.context.scene.render.fps / bpy.context.scene.render.fps_base
    start, end = action.frame_range
    keys = round((end - start) / (pose_time * fps))
    # The action alone, not mixed with the tracks.
    for track in armature.animation_data.nla_tracks:
        track.mute = True
    armature.animation_data.action = action
    positions = []
    for k in range(keys + 1):
        frame = start + k * pose_time * fps
        bpy.context.scene.frame_set(int(math.floor(frame)), subframe=frame - math.floor(frame))
        positions.append(world_positions(meshes))
    return {"name": action.name, "frame_range": [start, end], "positions": positions}


def rest_positions(armature, meshes):
    armature.data.pose_position = 'REST'
    rest = world_positions(meshes)
    armature.data.pose_position = 'POSE'
    return rest


def mode_register(out, arguments):
    class Layout:
        def __init__(self):
            self.entries = []

        def operator(self, idname, text=""):
            self.entries.append([idname, text])

    menus = {}
    for menu in ("TOPBAR_MT_file_import", "TOPBAR_MT_file_export"):
        layout = Layout()
        holder = type("Menu", (), {"layout": layout})()
        for draw in getattr(bpy.types, menu)._dyn_ui_initialize():
            if draw.__module__.startswith(ADDON):
                draw(holder, bpy.context)
        menus[menu] = layout.entries
    operators = [idname for idname in ("import_scene.talvo_character", "export_scene.talvo_character")
                 if hasattr(bpy.types, idname.split(".")[0].upper() + "_OT_" + idname.split(".")[1])]
    preferences = bpy.context.preferences.addons[ADDON].preferences
    json.dump({"operators": operators, "menus": menus,
               "preferences": [p for p in ("talvo_export", "talvo_import") if hasattr(preferences, p)]}, out)


def picture_render(armature, path):
    """A workbench picture of the character, from the front and a little to its left."""
    scene = bpy.context.scene
    meshes = armature_meshes(armature)
    points = numpy.array(world_positions(meshes)).reshape(-1, 3)
    low, high = points.min(axis=0), points.max(axis=0)
    floor_z = low[2]
    bpy.ops.mesh.primitive_plane_add(size=3, location=(0, 0, floor_z))
    world = bpy.data.worlds.new("world")
    world.color = (0.08, 0.11, 0.16)
    scene.world = world
    camera = bpy.data.objects.new("camera", bpy.data.cameras.new("camera"))
    scene.collection.objects.link(camera)
    from mathutils import Vector
    aim = Vector(((low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2))
    camera.location = aim + Vector((1.5, -4.4, 0.3))
    camera.rotation_euler = (aim - camera.location).to_track_quat('-Z', 'Y').to_euler()
    scene.camera = camera
    scene.render.engine = 'BLENDER_WORKBENCH'
    scene.display.shading.color_type = 'TEXTURE'
    scene.display.shading.light = 'STUDIO'
    scene.display.shading.show_shadows = True
    scene.render.resolution_x, scene.render.resolution_y = 480, 360
    scene.render.resolution_percentage = 100
    # Eight-bit RGB without dither noise: a small PNG for the README.
    scene.render.dither_intensity = 0
    scene.render.image_settings.color_mode = 'RGB'
    scene.render.image_settings.color_depth = '8'
    scene.render.image_settings.compression = 100
    scene.render.filepath = path
    bpy.ops.render.render(write_still=True)


def mode_import(out, arguments):
    """Imports BED through the add-on; with PICTURE also renders its WAVE motion."""
    bed, pose_time = arguments[0], float(arguments[1])
    error = operator_error(bpy.ops.import_scene.talvo_character, filepath=bed)
    if error:
        raise SystemExit(f"the import failed: {error}")
    armature = next(o for o in bpy.data.objects if o.type == 'ARMATURE')
    meshes = armature_meshes(armature)
    animation = armature.animation_data
    result = {
        "armature": armature.name,
        "bones": [b.name for b in armature.data.bones],
        "active": animation.action.name if animation.action else "",
        "tracks": [t.name for t in animation.nla_tracks],
        "frame_range": [bpy.context.scene.frame_start, bpy.context.scene.frame_end],
        "images": sorted(i.name for i in bpy.data.images if i.packed_file),
        "meshes": [{"name": o.name, "bone_parent": o.parent_type == 'BONE'} for o in meshes],
        "vertex_bones": sum((vertex_bones(o) for o in meshes), []),
        "rest": rest_positions(armature, meshes),
    }
    result["actions"] = [action_keys(armature, meshes, s.action, pose_time)
                         for t in animation.nla_tracks for s in t.strips]
    if len(arguments) > 2:
        armature.animation_data.action = bpy.data.actions["WAVE"]
        bpy.context.scene.frame_set(40)
        picture_render(armature, arguments[2])
    json.dump(result, out)


# ---- the rig of the tests (blender_rig.py), its column textured

def rig_build():
    """The rig (tests/blender/blender_rig.py) with a texture on its column:
    the bend action on a track of its own, the twist action the active one,
    as a user leaves them."""
    mesh = blender_rig.column_mesh()
    uv = mesh.uv_layers.new()
    for polygon in mesh.polygons:
        for loop in polygon.loop_indices:
            co = mesh.vertices[mesh.loops[loop].vertex_index].co
            uv.data[loop].uv = ((math.atan2(co.y, co.x) / (2 * math.pi)) % 1.0, co.z)
    image = bpy.data.images.new("grid", 16, 16)
    image.generated_type = 'COLOR_GRID'
    image.pack()
    material = bpy.data.materials.new("grid")
    material.use_nodes = True
    texture = material.node_tree.nodes.new("ShaderNodeTexImage")
    texture.image = image
    material.node_tree.links.new(texture.outputs["Color"],
                                 material.node_tree.nodes["Principled BSDF"].inputs["Base Color"])
    mesh.materials.append(material)
    armature, column = blender_rig.rig_build(bpy.context.scene, "rig", mesh)
    blender_rig.rig_actions(armature, on_tracks=("bend",))
    return armature, column


def mode_export(out, arguments):
    """Exports the rig through the add-on as FOLDER/rig.bed, sampling every
    POSE_TIME, SCALE metres a model unit."""
    folder, pose_time, scale = arguments[0], float(arguments[1]), float(arguments[2])
    armature, column = rig_build()
    bpy.ops.object.select_all(action='DESELECT')
    armature.select_set(True)
    column.select_set(True)
    error = operator_error(bpy.ops.export_scene.talvo_character, filepath=os.path.join(folder, "rig.bed"),
                           pose_time=pose_time, scale=scale)
    if error:
        raise SystemExit(f"the export failed: {error}")
    animation = armature.animation_data
    result = {"left": {"active": animation.action.name if animation.action else "",
                       "tracks": [t.name for t in animation.nla_tracks]},
              "rest": rest_positions(armature, [column]),
              "actions": [action_keys(armature, [column], bpy.data.actions[name], pose_time)
                          for name in ("bend", "twist")]}
    json.dump(result, out)


def mode_round_trip(out, arguments):
    """Imports BED through the add-on and exports all of it again as FOLDER/NAME
    (NAME the description's own unless given)."""
    bed, folder = arguments[:2]
    name = arguments[2] if len(arguments) > 2 else os.path.basename(bed)
    error = operator_error(bpy.ops.import_scene.talvo_character, filepath=bed)
    if error:
        raise SystemExit(f"the import failed: {error}")
    for o in bpy.data.objects:
        o.select_set(True)
    error = operator_error(bpy.ops.export_scene.talvo_character,
                           filepath=os.path.join(folder, name))
    if error:
        raise SystemExit(f"the export failed: {error}")
    json.dump({}, out)


def mode_errors(out, arguments):
    """Every case's error report (None where the operator finished)."""
    folder, bed = arguments
    importer, exporter = bpy.ops.import_scene.talvo_character, bpy.ops.export_scene.talvo_character
    preferences = bpy.context.preferences.addons[ADDON].preferences
    reports = {}
    reports["missing description"] = operator_error(importer, filepath=os.path.join(folder, "none.bed"))
    reports["unknown motion"] = operator_error(importer, filepath=bed, motion="NO_SUCH")
    damaged = os.path.join(folder, "damaged.bed")
    with open(damaged, "w") as f:
        f.write("REAL = damaged.iff\nSKIN = damaged.iff\nSKEL = damaged.iff\nMOTN = damaged.iff\n")
    with open(os.path.join(folder, "damaged.iff"), "wb") as f:
        f.write(b"FORM\0\0\0\4SKIN")
    reports["damaged file"] = operator_error(importer, filepath=damaged)
    preferences.talvo_export = os.path.join(folder, "no_such_command")
    reports["command set but missing"] = operator_error(importer, filepath=bed)
    preferences.talvo_export = ""
    path = os.environ["PATH"]
    os.environ["PATH"] = "/usr/bin:/bin"
    reports["command not on PATH"] = operator_error(importer, filepath=bed)
    os.environ["PATH"] = path

    bpy.ops.object.select_all(action='DESELECT')
    reports["nothing selected"] = operator_error(exporter, filepath=os.path.join(folder, "out.bed"))
    armature, column = rig_build()
    bpy.ops.object.select_all(action='DESELECT')
    armature.select_set(True)
    reports["armature without its mesh"] = operator_error(exporter, filepath=os.path.join(folder, "bare.bed"))
    column.select_set(True)
    blocker = os.path.join(folder, "blocker")
    open(blocker, "w").close()
    reports["folder is a file"] = operator_error(exporter, filepath=os.path.join(blocker, "rig.bed"))
    json.dump(reports, out)


def mode_scale(out, arguments):
    """Per SCALE given: the demo BED imported and exported again as
    FOLDER/N.bed through the add-on at that Scale, with the --scale the
    operators gave the commands and their error reports (None where they
    finished)."""
    bed, folder, scales = arguments[0], arguments[1], arguments[2:]
    import_module = sys.modules[ADDON + ".import_bed"]
    export_module = sys.modules[ADDON + ".export_bed"]
    passed = {}

    def recording(module, key):
        run = module.command_run

        def command_run(context, name, arguments):
            passed[key] = arguments[list(arguments).index("--scale") + 1]
            return run(context, name, arguments)
        module.command_run = command_run
    recording(import_module, "import scale")
    recording(export_module, "export scale")
    rows = []
    for n, scale in enumerate(scales):
        for collection in (bpy.data.objects, bpy.data.actions):
            for item in list(collection):
                collection.remove(item)
        passed.clear()
        row = {"import": operator_error(bpy.ops.import_scene.talvo_character, filepath=bed, scale=float(scale))}
        for o in bpy.data.objects:
            o.select_set(True)
        row["export"] = operator_error(bpy.ops.export_scene.talvo_character,
                                       filepath=os.path.join(folder, f"{n}.bed"), scale=float(scale))
        row.update(passed)
        rows.append(row)
    json.dump(rows, out)


MODES = {"register": mode_register, "scale": mode_scale, "import": mode_import, "export": mode_export, "round-trip": mode_round_trip,
         "errors": mode_errors}


def main():
    arguments = sys.argv[sys.argv.index("--") + 1:]
    source, mode, path = arguments[:3]
    bpy.ops.wm.read_factory_settings(use_empty=True)
    addon_enable(source)
    with open(path, "w") as out:
        MODES[mode](out, arguments[3:])


main()
