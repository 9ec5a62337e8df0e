// The limits of the character files, which every writer of them keeps (the
// importer, the demo figure): faces name vertices and texture maps name
// faces with signed 16-bit numbers, and limbs, poses and textures are
// counted by them. A face past the maps' numbers is drawn untextured, as the
// viewer draws it. The face lists themselves are bounded only by their
// chunks' 32-bit sizes.
#pragma once

constexpr int FORMAT_MAX_VERTICES = 32768;     // a face names vertices 0 to 32767
constexpr int FORMAT_MAX_MAPPED_FACES = 32768; // a map names faces 0 to 32767
constexpr int FORMAT_MAX_LIMBS = 32767;
constexpr int FORMAT_MAX_POSES = 32767;
constexpr int FORMAT_MAX_TEXTURES = 32767;
