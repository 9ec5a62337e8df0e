# Finding and running the talvo commands for the import and export operators,
# and the operators' options that stand for the commands' own.
#
# The add-on holds no copy of the exporter or the importer: it runs the
# installed talvo_export and talvo_import, so that a character comes into
# Blender exactly as the commands write it. A command's failure becomes a
# CommandError carrying the command's own message, which the operators show
# as a Blender report.
import os
import shutil
import struct
import subprocess
import tempfile

import bpy
from bpy.props import FloatProperty

from . import conventions


class CommandError(Exception):
    pass


def addon_preferences(context):
    addon = context.preferences.addons.get(__package__)
    return addon.preferences if addon else None


def command_path(context, name):
    """The command's path: the one set in the preferences, else PATH's."""
    preferences = addon_preferences(context)
    configured = getattr(preferences, name, "") if preferences else ""
    if configured:
        path = bpy.path.abspath(configured)
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            raise CommandError(f"{name}: {path} is not an executable file "
                               "(see the add-on's preferences)")
        return path
    path = shutil.which(name)
    if not path:
        raise CommandError(f"{name} is not on PATH: install talvo, or set the "
                           "command's path in the add-on's preferences")
    return path


def single(value, toward):
    """The single-precision float nearest value on toward's side (or value's
    own when exact): Blender keeps float properties in single precision, and
    a bound rounded outwards would pass the commands a value they refuse."""
    bits = struct.unpack("<i", struct.pack("<f", value))[0]
    while (struct.unpack("<f", struct.pack("<i", bits))[0] - value) * (toward - value) < 0:
        bits += 1 if (toward > value) == (value > 0) else -1
    return struct.unpack("<f", struct.pack("<i", bits))[0]


def scale_property(command):
    """The operators' Scale, the command's --scale: its default and its range
    are the commands' own (conventions.py, written from their header)."""
    return FloatProperty(
        name="Scale", description=f"Metres per model unit ({command} --scale)",
        default=conventions.DEFAULT_SCALE, min=single(conventions.SCALE_MIN, conventions.SCALE_MAX),
        max=single(conventions.SCALE_MAX, conventions.SCALE_MIN), precision=6)


def pose_time_property(description):
    """The operators' Pose Time, the command's -t: by default the viewer's 5
    steps at 30 a second, as the commands' own default."""
    return FloatProperty(
        name="Pose Time", description=description, default=conventions.POSE_SECONDS, min=1e-6, max=3600,
        precision=4)


def number_text(value):
    # Blender keeps float properties in single precision: nine digits give
    # the value back exactly without printing 0.0010000000474974513.
    return "%.9g" % value


def command_run(context, name, arguments):
    """Runs the command; its standard output, or CommandError with its message."""
    argv = [command_path(context, name)] + list(arguments)
    try:
        run = subprocess.run(argv, capture_output=True, text=True)
    except OSError as error:
        raise CommandError(f"{name}: {error.strerror}") from None
    if run.returncode != 0:
        message = run.stderr.strip() or f"ended with status {run.returncode}"
        raise CommandError(message if message.startswith(name) else f"{name}: {message}")
    return run.stdout


def operator_run(operator, prefix, work):
    """Runs work(bed, name, glb) for the operator's description bed, name
    the character's (the file's without .bed), glb a path in a temporary
    folder (prefix names it) that is gone once work returns. Gives work's
    result, or None once a CommandError has become the operator's report."""
    bed = bpy.path.abspath(operator.filepath)
    name = os.path.splitext(os.path.basename(bed))[0]
    try:
        with tempfile.TemporaryDirectory(prefix=prefix) as folder:
            return work(bed, name, os.path.join(folder, name + ".glb"))
    except CommandError as error:
        operator.report({'ERROR'}, str(error))
        return None
