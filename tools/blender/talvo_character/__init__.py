# Characters of the talvo viewer in Blender, both ways: File > Import and
# File > Export > Character (.bed), through the installed talvo_export and
# talvo_import and Blender's own glTF importer and exporter.
bl_info = {
    "name": "talvo Character (.bed)",
    "description": "Import and export animated, skinned characters of the talvo viewer",
    "author": "TALVO developers",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "File > Import > Character (.bed), File > Export > Character (.bed)",
    "category": "Import-Export",
}

import bpy
from bpy.props import StringProperty

from .export_bed import ExportCharacter
from .import_bed import ImportCharacter


class TalvoPreferences(bpy.types.AddonPreferences):
    bl_idname = __package__

    talvo_export: StringProperty(
        name="talvo_export", subtype='FILE_PATH',
        description="The exporter the import runs; empty: the one on PATH")
    talvo_import: StringProperty(
        name="talvo_import", subtype='FILE_PATH',
        description="The importer the export runs; empty: the one on PATH")

    def draw(self, context):
        self.layout.label(text="Commands (empty: found on PATH)")
        self.layout.prop(self, "talvo_export")
        self.layout.prop(self, "talvo_import")


def menu_import(self, context):
    self.layout.operator(ImportCharacter.bl_idname, text="Character (.bed)")


def menu_export(self, context):
    self.layout.operator(ExportCharacter.bl_idname, text="Character (.bed)")


CLASSES = (TalvoPreferences, ImportCharacter, ExportCharacter)


def register():
    for c in CLASSES:
        bpy.utils.register_class(c)
    bpy.types.TOPBAR_MT_file_import.append(menu_import)
    bpy.types.TOPBAR_MT_file_export.append(menu_export)


def unregister():
    bpy.types.TOPBAR_MT_file_export.remove(menu_export)
    bpy.types.TOPBAR_MT_file_import.remove(menu_import)
    for c in reversed(CLASSES):
        bpy.utils.unregister_class(c)
